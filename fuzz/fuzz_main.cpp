// libFuzzer's entry point for the target named by VIMBLE_FUZZ_TARGET.
#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::VIMBLE_FUZZ_TARGET(data, size);
}
