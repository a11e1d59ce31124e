#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace platform {

// A window-message timer on top of a precise QTimer.
//
// QTimer restarts on start() and even on setInterval() with the same value;
// this wrapper keeps the classic semantics the program relies on:
// - enabling a timer that already runs does not restart it,
// - assigning the interval it already has does not restart it,
// - a new interval restarts a running timer,
// - an interval of 0 means no ticks at all (the timer stays "enabled").
class TTimer : public QObject {
  Q_OBJECT
 public:
  explicit TTimer(QObject* owner = nullptr, int intervalMs = 1000);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  int Interval() const { return interval_; }
  void SetInterval(int intervalMs);

  // True while the underlying timer is counting (enabled, interval > 0 and
  // not asleep).
  bool IsRunning() const { return timer_.isActive(); }
  // Milliseconds to the next tick, or -1 when the timer is not running.
  int RemainingMs() const { return timer_.remainingTime(); }

  // An asleep timer stays enabled but does not tick, so the program need not
  // wake up for ticks that would change nothing. It keeps its cadence all the
  // same: the ticks it skips are counted on the platform tick count, and once
  // woken it ticks again when the cadence it would have kept comes round.
  bool Asleep() const { return asleep_; }
  void SetAsleep(bool asleep);
  // The ticks skipped while asleep (and enabled) since the last call.
  int64_t TakeSkippedTicks();

  // Fired on every tick, only when bound.
  std::function<void()> OnTimer;

 private:
  void Update(bool restart);
  void CountSkippedTicks();

  QTimer timer_;
  bool enabled_ = false;
  bool asleep_ = false;
  int interval_;
  // When the cadence last came round: the last tick, or the (re)start.
  uint32_t cadenceTick_ = 0;
  int64_t skippedTicks_ = 0;
};

}  // namespace platform
