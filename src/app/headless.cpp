#include "app/headless.h"

#include <cstdio>

int RunHeadless(int /*argc*/, char** /*argv*/, const TCommandLine& /*commandLine*/) {
  std::fputs("vimble: headless mode is not built yet\n", stderr);
  return 1;
}
