#pragma once

#include <cstdint>

namespace platform {

// Milliseconds from a monotonic clock, as a 32-bit count that wraps.
uint32_t GetTickCount();

// Blocks the calling thread for the given number of milliseconds. No message
// is processed meanwhile.
void SleepEx(uint32_t milliseconds, bool alertable = false);

// A descriptor that cuts every sleep short: SleepEx returns as soon as it is
// readable (it is not read). The program passes the one its exit signals
// write to, so that no pause holds up an exit. -1: none.
void SetSleepInterrupt(int fd);

}  // namespace platform
