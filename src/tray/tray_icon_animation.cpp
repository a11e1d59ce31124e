#include "tray/tray_icon_animation.h"

#include "tray/tray_icon.h"

bool TPGTrayIconAnimation::Running() const {
  return trayIcon_->State() == tsAnimated && trayIcon_->Active();
}

void TPGTrayIconAnimation::SetInterval(int intervalMs) {
  if (intervalMs == interval_) return;
  interval_ = intervalMs;
  if (Running()) {
    trayIcon_->StopAnimation();
    trayIcon_->StartAnimation();
  }
}

void TPGTrayIconAnimation::SetIcons(const QStringList& icons) {
  icons_ = icons;
  // The next tick shows the first new entry; nothing changes on screen now.
  if (Running()) frame_ = 0;
}
