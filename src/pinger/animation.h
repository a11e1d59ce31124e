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

  void tmAnimateTimer();
  void tmCommentTimer();

  // The comments as the program carries them.
  static QStringList Comments();

 private:
  TPinger& P;
};
