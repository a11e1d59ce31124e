#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/core/message_pump.h"
#include "platform/core/timer.h"
#include "support/fake_desktop.h"

namespace {

// Runs the message loop for the given wall-clock time.
void PumpFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) platform::WaitMessage();
}

TEST(TimerTest, EnablingARunningTimerDoesNotRestartIt) {
  platform::TTimer timer(nullptr, 100);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetEnabled(true);
  QElapsedTimer t;
  t.start();
  // Re-enable and re-assign the same interval every few ms: a restarting timer
  // would never tick.
  while (t.elapsed() < 350) {
    timer.SetEnabled(true);
    timer.SetInterval(100);
    platform::ProcessMessages();
  }
  EXPECT_GE(ticks, 2);
}

TEST(TimerTest, NewIntervalRestartsAndZeroMeansOff) {
  platform::TTimer timer(nullptr, 1000);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetEnabled(true);
  timer.SetInterval(30);
  PumpFor(150);
  EXPECT_GE(ticks, 2);
  timer.SetInterval(0);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_FALSE(timer.IsRunning());
  const int before = ticks;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 100) platform::ProcessMessages();
  EXPECT_EQ(ticks, before);
}

TEST(TimerTest, DisabledTimerDoesNotTick) {
  platform::TTimer timer(nullptr, 20);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetEnabled(true);
  timer.SetEnabled(false);
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 80) platform::ProcessMessages();
  EXPECT_EQ(ticks, 0);
}

// Asleep, an enabled timer stays enabled and silent, counts the ticks it
// skips on the platform clock, and woken goes on with its old cadence.
TEST(TimerTest, AnAsleepTimerCountsItsSkippedTicksAndKeepsItsCadence) {
  testsupport::TFakeClock clock;
  platform::TTimer timer(nullptr, 200);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetEnabled(true);  // the cadence starts now
  timer.SetAsleep(true);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_FALSE(timer.IsRunning());
  clock.Advance(1050);
  EXPECT_EQ(timer.TakeSkippedTicks(), 5);
  EXPECT_EQ(timer.TakeSkippedTicks(), 0);  // taken once
  clock.Advance(100);                      // 1150: the sixth tick is due at 1200
  EXPECT_EQ(timer.TakeSkippedTicks(), 0);
  clock.Advance(60);
  EXPECT_EQ(timer.TakeSkippedTicks(), 1);
  // Disabled while asleep, it counts up to then and no further; enabled again,
  // a new cadence starts.
  clock.Advance(390);  // 1600: two more
  timer.SetEnabled(false);
  clock.Advance(5000);
  EXPECT_EQ(timer.TakeSkippedTicks(), 2);
  timer.SetEnabled(true);
  EXPECT_FALSE(timer.IsRunning());
  clock.Advance(450);
  // Woken 50 ms after its second skipped tick, the next tick is 150 ms away.
  timer.SetAsleep(false);
  ASSERT_TRUE(timer.IsRunning());
  EXPECT_EQ(timer.TakeSkippedTicks(), 2);
  EXPECT_LE(timer.RemainingMs(), 150);
  EXPECT_GT(timer.RemainingMs(), 100);
  // Awake, it skips nothing, whatever the clock says.
  clock.Advance(1000);
  EXPECT_EQ(timer.TakeSkippedTicks(), 0);
  EXPECT_EQ(ticks, 0);
}

TEST(TimerTest, AWokenTimerTicksAgainAtItsFullInterval) {
  platform::TTimer timer(nullptr, 60);
  int ticks = 0;
  timer.OnTimer = [&] { ++ticks; };
  timer.SetEnabled(true);
  timer.SetAsleep(true);
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 100) platform::ProcessMessages();
  EXPECT_EQ(ticks, 0);
  timer.SetAsleep(false);
  PumpFor(300);
  // The first tick comes early to keep the cadence, the rest every 60 ms
  // (an interval left short would give about ten).
  EXPECT_GE(ticks, 2);
  EXPECT_LE(ticks, 6);
}

}  // namespace

namespace {

// A wait must not block once the event it waits for has been posted, with
// either event dispatcher.
TEST(MessagePumpTest, WaitReturnsOnceAPostedEventWasDelivered) {
  bool flag = false;
  QElapsedTimer t;
  t.start();
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { flag = true; },
                            Qt::QueuedConnection);
  while (!flag && t.elapsed() < 3000) platform::WaitMessage();
  EXPECT_TRUE(flag);
  EXPECT_LT(t.elapsed(), 1000);
}

}  // namespace
