/*
 * Supplies a millisecond tick and a sleep, each replaceable by a test function kept in a
 * function-local static; a set hook is used instead of the real clock or sleep. With an interrupt
 * descriptor set, the sleep waits in poll() on that descriptor, so the descriptor becoming
 * readable ends it early.
 */
#include "platform/core/clock.h"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace platform {

namespace {
std::function<uint32_t()>& TickHook() {
  static std::function<uint32_t()> hook;
  return hook;
}
std::function<void(uint32_t)>& SleepHook() {
  static std::function<void(uint32_t)> hook;
  return hook;
}
std::atomic<int> g_sleepInterrupt{-1};
}  // namespace

uint32_t GetTickCount() {
  if (TickHook()) return TickHook()();
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The steady_clock count is cut to 32 bits, so the tick wraps about every 49.7 days.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepEx(uint32_t milliseconds, bool /*alertable*/) {
  if (SleepHook()) {
    SleepHook()(milliseconds);
    return;
  }
  const int interrupt = g_sleepInterrupt;
  if (interrupt < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  // poll() may return early for a signal handled meanwhile: wait out the rest.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    // Rounding up keeps a remainder of, say, 0.4 ms a 1 ms wait instead of returning early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd wait = {interrupt, POLLIN, 0};
    // A timeout (0) or an error (-1) loops back to measure what is left; only a readable
    // descriptor ends the sleep early.
    if (::poll(&wait, 1, static_cast<int>(left.count())) > 0) return;
  }
}

void SetSleepInterrupt(int fd) {
  g_sleepInterrupt = fd;
}

// Declared in clock_test_hooks.h, which only tests include.
void SetTickCountHook(std::function<uint32_t()> hook) {
  TickHook() = std::move(hook);
}
void SetSleepHook(std::function<void(uint32_t)> hook) {
  SleepHook() = std::move(hook);
}

}  // namespace platform
