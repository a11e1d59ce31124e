#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/core/message_pump.h"
#include "platform/core/timer.h"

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
