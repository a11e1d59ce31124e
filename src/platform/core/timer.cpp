#include "platform/core/timer.h"

#include "platform/core/clock.h"

namespace platform {

TTimer::TTimer(QObject* owner, int intervalMs) : QObject(owner), interval_(intervalMs) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setSingleShot(false);
  connect(&timer_, &QTimer::timeout, this, [this] {
    cadenceTick_ = GetTickCount();
    // A first tick after a sleep may come early to keep the cadence; the
    // ones after it come at the full interval again.
    if (timer_.interval() != interval_) timer_.start(interval_);
    if (OnTimer) OnTimer();
  });
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  CountSkippedTicks();
  enabled_ = enabled;
  if (enabled_) cadenceTick_ = GetTickCount();
  Update(false);
}

void TTimer::SetInterval(int intervalMs) {
  if (intervalMs == interval_) return;
  CountSkippedTicks();
  interval_ = intervalMs;
  cadenceTick_ = GetTickCount();
  Update(true);
}

void TTimer::SetAsleep(bool asleep) {
  if (asleep == asleep_) return;
  CountSkippedTicks();
  asleep_ = asleep;
  Update(false);
}

int64_t TTimer::TakeSkippedTicks() {
  CountSkippedTicks();
  const int64_t skipped = skippedTicks_;
  skippedTicks_ = 0;
  return skipped;
}

void TTimer::CountSkippedTicks() {
  if (!asleep_ || !enabled_ || interval_ <= 0) return;
  const uint32_t ticks = (GetTickCount() - cadenceTick_) / static_cast<uint32_t>(interval_);
  skippedTicks_ += ticks;
  cadenceTick_ += ticks * static_cast<uint32_t>(interval_);
}

void TTimer::Update(bool restart) {
  const bool shouldRun = enabled_ && interval_ > 0 && !asleep_;
  if (!shouldRun) {
    timer_.stop();
    return;
  }
  if (timer_.isActive() && !restart) return;
  // Started afresh the cadence begins now; woken from a sleep it goes on
  // where it would have been.
  const uint32_t sinceCadence = GetTickCount() - cadenceTick_;
  timer_.start(interval_ - static_cast<int>(sinceCadence % static_cast<uint32_t>(interval_)));
}

}  // namespace platform
