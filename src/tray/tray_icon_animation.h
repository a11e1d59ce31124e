#pragma once

#include <QStringList>

#include "tray/tray_icon_types.h"

namespace platform {
class TTimer;
}
class TPGTrayIcon95;

// The animation settings of a tray icon: which images to cycle through and how
// fast. Made by its tray icon and edited in place, never replaced. The frames
// are shown only while the tray icon is active and in the state tsAnimated.
class TPGTrayIconAnimation {
 public:
  explicit TPGTrayIconAnimation(TPGTrayIcon95* trayIcon) : trayIcon_(trayIcon) {}
  TPGTrayIconAnimation(const TPGTrayIconAnimation&) = delete;
  TPGTrayIconAnimation& operator=(const TPGTrayIconAnimation&) = delete;

  // Milliseconds between frames. A new value restarts a running animation at
  // its first frame.
  int Interval() const { return interval_; }
  void SetInterval(int intervalMs);

  // One entry per frame: an icon file name or an icon resource name. New
  // entries make a running animation show the first entry at its next tick.
  const QStringList& Icons() const { return icons_; }
  void SetIcons(const QStringList& icons);

  TPGTrayIconAnimationOptions Options() const { return options_; }
  void SetOptions(TPGTrayIconAnimationOptions options) { options_ = options; }

  // Index of the next frame to show.
  int Frame() const { return frame_; }
  // The frame timer; present only while the animation runs.
  platform::TTimer* Timer() const { return timer_; }

 private:
  friend class TPGTrayIcon95;

  bool Running() const;

  TPGTrayIcon95* trayIcon_;
  int interval_ = 1000;
  QStringList icons_;
  TPGTrayIconAnimationOptions options_ = aoIconsAreFiles;
  platform::TTimer* timer_ = nullptr;  // owned through the tray icon
  int frame_ = 0;
};
