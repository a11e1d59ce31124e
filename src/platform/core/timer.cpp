#include "platform/core/timer.h"

namespace platform {

TTimer::TTimer(QObject* owner, int intervalMs) : QObject(owner), interval_(intervalMs) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setSingleShot(false);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (OnTimer) OnTimer();
  });
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Update(false);
}

void TTimer::SetInterval(int intervalMs) {
  if (intervalMs == interval_) return;
  interval_ = intervalMs;
  Update(true);
}

void TTimer::Update(bool restart) {
  const bool shouldRun = enabled_ && interval_ > 0;
  if (!shouldRun) {
    timer_.stop();
    return;
  }
  if (timer_.isActive() && !restart) return;
  timer_.start(interval_);
}

}  // namespace platform
