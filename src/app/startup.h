#pragma once

// The whole start-up of the program: splash, main window, message loop and
// shutdown. Returns the process exit code.
int RunVimble(int argc, char** argv);
