/*
 * Shares one 32-bit seed among Randomize, Random and SetRandSeed; each Random call steps it and
 * maps it to 0..n-1.
 */
#include "platform/core/random.h"

#include <QDateTime>
#include <QTime>

namespace platform {

namespace {
uint32_t g_seed = 0;
}  // namespace

void Randomize() {
  g_seed = static_cast<uint32_t>(QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay());
}

int Random(int n) {
  g_seed = g_seed * 134775813u + 1u;
  if (n <= 0) return 0;
  // Takes the high 32 bits of seed times n: a seed of 2^31 with n of 10 gives 5.
  return static_cast<int>((static_cast<uint64_t>(g_seed) * static_cast<uint32_t>(n)) >> 32);
}

// Declared in random_test_hooks.h, which only tests include.
void SetRandSeed(uint32_t seed) {
  g_seed = seed;
}

}  // namespace platform
