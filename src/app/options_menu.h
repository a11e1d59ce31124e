#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class QWidget;
class THistoryFile;
class TPingModel;

namespace platform {
class TTimer;
class TWindowMessage;
}  // namespace platform

// The window's own commands of the options menu (About, Help, Exit) and its
// start-up and shut-down steps around the run model.
class TOptionsMenu {
 public:
  TOptionsMenu(QWidget& window, TPingModel& model);
  ~TOptionsMenu();

  // The command number of the About item in the window's system menu.
  static constexpr uint32_t kAboutCommand = 9999;
  // Menu item tags that mean something.
  static constexpr int kTagRandomInterval = 99;
  static constexpr int kTagRandomSite = 101;

  static QString AboutText();
  static const QString& HelpFileName();

  void ShowAbout();
  void ShowHelp();
  void Exit();
  void AppMessageHook(platform::TWindowMessage& msg, bool& handled);

  // When the window is built: the system menu's About item and the delayed
  // start-up.
  void FormCreate();
  // The delayed start-up, 500 ms after the window was built.
  void StartUp();
  void FormClose();
  // Saves the settings; says so in a box when the file cannot be written.
  bool SaveSettings();
  // Saves the settings (once they were loaded); says so in a box when the
  // file cannot be written.
  void FormDestroy();

  platform::TTimer* StartupTimer() const { return startupTimer_.get(); }
  THistoryFile& HistoryFile() { return *historyFile_; }

 private:
  QWidget& window_;
  TPingModel& model_;
  std::unique_ptr<platform::TTimer> startupTimer_;
  std::unique_ptr<THistoryFile> historyFile_;
};
