#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// The program's one uniform random generator (a 32-bit linear congruential
// generator). Randomize() seeds it from the time of day; Random(n) draws an
// integer from 0 to n - 1 (0 when n <= 0).
void Randomize();
int Random(int n);

uint32_t RandSeed();
void SetRandSeed(uint32_t seed);

// Test hook: replaces the time-of-day source that Randomize() reads (UTC
// milliseconds since midnight). Pass an empty function for the real one.
void SetRandomizeHook(std::function<uint32_t()> hook);

}  // namespace platform
