#pragma once

#include <QString>

namespace platform {

// The directory that holds the program file (not the current directory).
// Tests may point it elsewhere; an empty text goes back to the real one.
QString ProgramDirectory();
void SetProgramDirectory(const QString& directory);

// Where a bare INI file name lives: $WINDIR when set, else $XDG_CONFIG_HOME,
// else ~/.config.
QString WindowsDirectory();

}  // namespace platform
