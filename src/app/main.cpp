#include <cstdio>
#include <cstdlib>

#include "app/startup.h"
#include "platform/gui/desktop_notification.h"

int main(int argc, char** argv) {
  const int status = RunVimble(argc, argv);
  // Everything of the program's own is saved and closed by now. A bus that
  // accepts and never answers still holds the toolkit's bus thread, and the
  // toolkit's clean-up at exit would wait for it without end: leave without it.
  if (platform::NotificationBusConnecting()) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
