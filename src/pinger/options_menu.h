#pragma once

#include <QString>
#include <memory>

#include "pinger/pinger.h"

class QAction;
struct TSystemProxy;

namespace platform {
class TTimer;
class TWindowMessage;
}  // namespace platform

// The options and commands of the popup menu, and the main window's start-up
// and shut-down steps around them.
class TOptionsMenu {
 public:
  explicit TOptionsMenu(TPinger& p);
  ~TOptionsMenu();

  // The command number of the About item in the window's system menu.
  static constexpr uint32_t kAboutCommand = 9999;
  // Menu item tags that mean something.
  static constexpr int kTagRandomInterval = 99;
  static constexpr int kTagRandomSite = 101;

  static QString AboutText();
  static const QString& HelpFileName();

  void SwapMenuCheck(QAction* sender);
  void SetIntervalControlsEnabled(bool enabled);
  void AboutKestrova951Click();
  void Hlep1Click();
  void ExittheVimble1Click();
  void AppMessageHook(platform::TWindowMessage& msg, bool& handled);

  void FormCreate();
  void TempClick();
  // Sends the pings through the environment's proxy (TempClick reads it once).
  // An unusable proxy is said in the first panel, after the site-list notice
  // when there is one.
  void UseSystemProxy(const TSystemProxy& proxy);
  void FormClose();
  void FormDestroy();

  platform::TTimer* StartupTimer() const { return startupTimer_.get(); }

 private:
  TPinger& P;
  std::unique_ptr<platform::TTimer> startupTimer_;
};
