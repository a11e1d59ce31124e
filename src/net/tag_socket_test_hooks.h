#pragma once

// What the tests may reach inside the socket client; the program never
// includes this header.

#include "net/tag_socket.h"
#include "platform/core/timer.h"

struct TagSocketTestHooks {
  // The one-second timer of the time-out countdown: tests shorten its
  // interval to run time-outs quickly.
  static platform::TTimer* TimeOutTimer(const TagSocket& socket) { return socket.timeOutTimer_; }
};
