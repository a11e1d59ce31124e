#pragma once

#include <cstdint>

namespace platform {

// The program's one uniform random generator (a 32-bit linear congruential
// generator). Randomize() seeds it from the time of day; Random(n) draws an
// integer from 0 to n - 1 (0 when n <= 0).
void Randomize();
int Random(int n);

}  // namespace platform
