#pragma once

// Lets a test see how often a profile file is read. The program never
// includes this header.

#include "platform/core/private_profile.h"

namespace platform {

// How many times any profile object has read a file in this process.
int PrivateProfileFileReads();

}  // namespace platform
