#include "pinger/animation.h"

#include <QAction>
#include <QLabel>

#include "platform/core/random.h"
#include "platform/core/timer.h"

void TAnimation::ShowStill(const QPixmap& picture, int state) {
  // The ticks skipped so far belong to the state that is ending.
  CatchUp();
  P.C.imgMain->setPixmap(picture);
  P.S.AnimState = state;
  SleepWhileStill();
}

void TAnimation::SetHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  if (!hidden_ && CatchUp()) ShowFrame();
  SleepWhileStill();
}

void TAnimation::tmAnimateTimer() {
  // Failed and idle are still pictures.
  if (P.S.AnimState > 3) return;
  ++P.S.AnimFrame;
  if (P.S.AnimFrame > 3) P.S.AnimFrame = 1;
  ShowFrame();
}

bool TAnimation::CatchUp() {
  const int64_t skipped = P.C.tmAnimate->TakeSkippedTicks();
  // A tick in a still state leaves the frame number alone.
  if (skipped <= 0 || P.S.AnimState > 3) return false;
  P.S.AnimFrame = static_cast<int32_t>((P.S.AnimFrame + (skipped - 1) % 3) % 3) + 1;
  return true;
}

void TAnimation::SleepWhileStill() {
  // Failed and idle are stills, and nobody sees the frames of a window in the
  // tray: the timer need not wake the program for them.
  P.C.tmAnimate->SetAsleep(hidden_ || P.S.AnimState > 3);
}

void TAnimation::ShowFrame() {
  // The frame number is shared by both states, so a state switch goes on
  // from the frame after the one shown last.
  if (P.S.AnimState == 1) P.C.imgMain->setPixmap(P.C.imgSleep[P.S.AnimFrame - 1]);
  if (P.S.AnimState == 2) P.C.imgMain->setPixmap(P.C.imgConnect[P.S.AnimFrame - 1]);
}

void TAnimation::tmCommentTimer() {
  if (!P.C.DisplayRudeComments->isChecked()) return;
  if (P.C.strComment.isEmpty()) return;
  // Drawn without re-seeding: only the interval and site draws re-seed.
  const int index = platform::Random(static_cast<int>(P.C.strComment.size()));
  P.C.lblSite->setText(P.S.CurrentSite + QStringLiteral(" <- ") + P.C.strComment.at(index));
}

QStringList TAnimation::Comments() {
  return {
      QStringLiteral("Slow server, huh?"),
      QStringLiteral("Is this a joke?"),
      QStringLiteral("Ha ha!"),
      QStringLiteral("Ha ha ha!"),
      QStringLiteral("Ha ha ha ha!"),
      QStringLiteral("Who's running this server?"),
      QStringLiteral("Anybody home here?"),
      QStringLiteral("Someone fall asleep?"),
      QStringLiteral("(Twiddling thumbs...)"),
      QStringLiteral("This server sucks!"),
      QStringLiteral("They must be running Microsoft"),
      QStringLiteral("Server's down.. call Unix 911"),
      QStringLiteral("Is Abraham Lincoln running this server?"),
      QStringLiteral("Is Winston Churchill running this server?"),
      QStringLiteral("Zzzzzzzzz..."),
      QStringLiteral("Is this your Internet Provider?  Haha!"),
      QStringLiteral("I'm getting bored"),
      QStringLiteral("Go wake these people up!"),
      QStringLiteral("Hello?  Anybody home?"),
      QStringLiteral("Is the friggin server down?"),
      QStringLiteral("Are they taking a coffee break?"),
      QStringLiteral("Power failure?"),
      QStringLiteral("Brain failure?"),
      QStringLiteral("The fat guy spill soda on the machine?"),
      QStringLiteral("Great Scott! What are these people doing?"),
      QStringLiteral("Anyone for a game of checkers?"),
      QStringLiteral("Anyone for a smoke break?"),
      QStringLiteral("Employees on smoke break?"),
      QStringLiteral("Someone fire all the employees?"),
      QStringLiteral("A demon turned off the machine!"),
      QStringLiteral("Holy shit this is a slow server!"),
  };
}
