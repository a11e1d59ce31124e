#pragma once

#include <QObject>
#include <QTimer>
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

  // True while the underlying timer is counting (enabled and interval > 0).
  bool IsRunning() const { return timer_.isActive(); }

  // Fired on every tick, only when bound.
  std::function<void()> OnTimer;

 private:
  void Update(bool restart);

  QTimer timer_;
  bool enabled_ = false;
  int interval_;
};

}  // namespace platform
