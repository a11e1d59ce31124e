#pragma once

// Lets a test start the random generator from a known seed. The program
// never includes this header.

#include <cstdint>

#include "platform/core/random.h"

namespace platform {

void SetRandSeed(uint32_t seed);

}  // namespace platform
