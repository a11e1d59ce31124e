#include "platform/core/clock.h"

#include <chrono>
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
}  // namespace

uint32_t GetTickCount() {
  if (TickHook()) return TickHook()();
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SleepEx(uint32_t milliseconds, bool /*alertable*/) {
  if (SleepHook()) {
    SleepHook()(milliseconds);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetTickCountHook(std::function<uint32_t()> hook) {
  TickHook() = std::move(hook);
}
void SetSleepHook(std::function<void(uint32_t)> hook) {
  SleepHook() = std::move(hook);
}

}  // namespace platform
