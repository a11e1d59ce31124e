#pragma once

#include <QString>

namespace platform {

// The directory that holds the program file (not the current directory).
QString ProgramDirectory();

// The folder where an installed program keeps its read-only files (the help
// text): share/vimble beside the folder that holds the program.
QString ProgramDataDirectory();

// Where a bare INI file name lives: $WINDIR when set, else $XDG_CONFIG_HOME,
// else ~/.config.
QString WindowsDirectory();

}  // namespace platform
