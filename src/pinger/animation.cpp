#include "pinger/animation.h"

#include "pinger/ping_model.h"
#include "platform/core/random.h"
#include "platform/core/timer.h"

namespace {
// The still picture of each state.
TPingModel::TPicture StillPicture(int state) {
  switch (state) {
    case 1:
      return TPingModel::TPicture::Sleep;
    case 2:
      return TPingModel::TPicture::Connect;
    case 4:
      return TPingModel::TPicture::Failed;
    default:
      return TPingModel::TPicture::Idle;
  }
}
}  // namespace

void TAnimation::ShowStill(int state) {
  // The ticks skipped so far belong to the state that is ending.
  CatchUp();
  M.ShowPicture(StillPicture(state), 0);
  M.S.AnimState = state;
  SleepWhileStill();
}

void TAnimation::SetHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  if (!hidden_ && CatchUp()) ShowFrame();
  SleepWhileStill();
}

void TAnimation::AnimationTick() {
  TPingerState& s = M.S;
  // Failed and idle are still pictures.
  if (s.AnimState > 3) return;
  ++s.AnimFrame;
  if (s.AnimFrame > 3) s.AnimFrame = 1;
  ShowFrame();
}

bool TAnimation::CatchUp() {
  TPingerState& s = M.S;
  const int64_t skipped = M.AnimationTimer().TakeSkippedTicks();
  // A tick in a still state leaves the frame number alone.
  if (skipped <= 0 || s.AnimState > 3) return false;
  s.AnimFrame = static_cast<int32_t>((s.AnimFrame + (skipped - 1) % 3) % 3) + 1;
  return true;
}

void TAnimation::SleepWhileStill() {
  // Failed and idle are stills, and nobody sees the frames of a window in the
  // tray: the timer need not wake the program for them.
  M.AnimationTimer().SetAsleep(hidden_ || M.S.AnimState > 3);
}

void TAnimation::ShowFrame() {
  // The frame number is shared by both states, so a state switch goes on
  // from the frame after the one shown last.
  const TPingerState& s = M.S;
  if (s.AnimState == 1 || s.AnimState == 2)
    M.ShowPicture(StillPicture(s.AnimState), s.AnimFrame - 1);
}

void TAnimation::CommentTick() {
  if (!M.Option(TSetting::RudeComments)) return;
  if (M.Comments.isEmpty()) return;
  // Drawn without re-seeding: only the interval and site draws re-seed.
  const int index = platform::Random(static_cast<int>(M.Comments.size()));
  M.ShowSiteLine(M.S.CurrentSite + QStringLiteral(" <- ") + M.Comments.at(index));
}

QStringList TAnimation::CommentTexts() {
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
