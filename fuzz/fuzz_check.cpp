/*
 * Names a failed property on stderr, then aborts the process.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz_targets.h"

namespace fuzz {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz property failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz
