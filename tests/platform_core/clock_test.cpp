// Sleeps that a pending exit cuts short.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <thread>

#include "platform/core/clock.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsOfSleep(uint32_t ms) {
  const auto start = Clock::now();
  platform::SleepEx(ms);
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(SleepTest, AReadableInterruptEndsTheSleepAndOnlyThen) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  platform::SetSleepInterrupt(pair[0]);

  // Nothing to read: the whole sleep.
  EXPECT_GE(MillisecondsOfSleep(150), 150);

  // A byte written during the sleep ends it then.
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const char byte = 1;
    EXPECT_EQ(::write(pair[1], &byte, 1), 1);
  });
  const long long cut = MillisecondsOfSleep(5000);
  writer.join();
  EXPECT_GE(cut, 90);
  EXPECT_LT(cut, 2000);
  // While it stays unread, every sleep ends at once.
  EXPECT_LT(MillisecondsOfSleep(5000), 1000);

  platform::SetSleepInterrupt(-1);
  EXPECT_GE(MillisecondsOfSleep(150), 150);
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
