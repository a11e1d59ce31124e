#pragma once

#include <QPixmap>

#include "pinger/pinger.h"

// The status picture (still pictures per state, frame cycle while waiting and
// while probing) and the comments shown while a slow server keeps a probe
// waiting.
class TAnimation {
 public:
  explicit TAnimation(TPinger& p) : P(p) {}

  // Shows a state's still picture at once and switches to that state.
  void ShowStill(const QPixmap& picture, int state);

  // The window went into the tray (hidden) or came back from it. While it is
  // hidden the frames are counted on the timer's cadence instead of drawn,
  // and the frame that cadence has reached is shown on the way back.
  void SetHidden(bool hidden);

  void tmAnimateTimer();
  void tmCommentTimer();

  // The comments as the program carries them.
  static QStringList Comments();

 private:
  // Moves the frame number on by the ticks the asleep timer skipped in the
  // current state; true when it moved.
  bool CatchUp();
  // Lets the timer sleep while its ticks would change nothing.
  void SleepWhileStill();
  void ShowFrame();

  TPinger& P;
  bool hidden_ = false;
};
