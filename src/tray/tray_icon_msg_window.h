#pragma once

#include <QWidget>

#include "tray/tray_icon_types.h"

namespace platform {
class TTimer;
}
class TPGTrayIcon95;

// The hidden window that receives the shell's reports about the tray icon
// (WM_TRAYICON) and turns button-downs into click, double-click and popup
// decisions. The decision is taken one double-click time after the first
// button-down of a burst, when ClickTimer fires.
class TPGTrayIconMsgWindow : public QWidget {
  Q_OBJECT
 public:
  enum TClickButton { cbLeft, cbRight };

  // A zero-sized, hidden child of the tray icon's owner form (or a window of
  // its own when there is no owner).
  TPGTrayIconMsgWindow(TPGTrayIcon95* trayIcon, QWidget* parent);
  ~TPGTrayIconMsgWindow() override;

  TPGTrayIcon95* TrayIcon() const { return trayIcon_; }
  platform::TTimer* ClickTimer() const { return clickTimer_; }
  TClickButton ClickButton() const { return clickButton_; }
  bool DoubleClicked() const { return doubleClicked_; }

  // The handler of ClickTimer: decides what the burst of clicks was.
  void ClickTimerFired();

 protected:
  bool event(QEvent* event) override;

 private:
  void TrayCallback(intptr_t mouseMessage);
  void StartClickTimer();

  TPGTrayIcon95* trayIcon_;
  platform::TTimer* clickTimer_;
  TClickButton clickButton_ = cbLeft;
  bool doubleClicked_ = false;
};
