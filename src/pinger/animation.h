#pragma once

#include <QStringList>

class TPingModel;

// The status picture (a still picture per state, a frame cycle while waiting
// and while probing) and the comments shown while a slow server keeps a
// probe waiting.
//
// States: 1 waiting between pings, 2 probing, 4 failed, 5 idle (no run).
class TAnimation {
 public:
  explicit TAnimation(TPingModel& model) : M(model) {}

  // Shows a state's still picture at once and switches to that state.
  void ShowStill(int state);

  // The front end went into the tray (hidden) or came back from it. While it
  // is hidden the frames are counted on the timer's cadence instead of
  // drawn, and the frame that cadence has reached is shown on the way back.
  void SetHidden(bool hidden);

  void AnimationTick();
  void CommentTick();

  // The comments as the program carries them.
  static QStringList CommentTexts();

 private:
  // Moves the frame number on by the ticks the asleep timer skipped in the
  // current state; true when it moved.
  bool CatchUp();
  // Lets the timer sleep while its ticks would change nothing.
  void SleepWhileStill();
  void ShowFrame();

  TPingModel& M;
  bool hidden_ = false;
};
