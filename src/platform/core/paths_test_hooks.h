#pragma once

// Lets a test point the program's own directory elsewhere. The program never
// includes this header.

#include <QString>

#include "platform/core/paths.h"

namespace platform {

// An empty text goes back to the real directory.
void SetProgramDirectory(const QString& directory);

}  // namespace platform
