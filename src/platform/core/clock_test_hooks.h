#pragma once

// Lets a test replace the tick source and the sleep (for example with a clock
// that a sleep advances). The program never includes this header.

#include <cstdint>
#include <functional>

#include "platform/core/clock.h"

namespace platform {

// Empty functions go back to the real ones.
void SetTickCountHook(std::function<uint32_t()> hook);
void SetSleepHook(std::function<void(uint32_t)> hook);

}  // namespace platform
