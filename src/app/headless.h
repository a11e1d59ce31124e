#pragma once

#include "app/command_line.h"

// The ping run without a window or tray icon, under a core application
// object: the same run model, its log lines printed to stdout. Called from
// RunVimble for --headless, before anything else is set up. Returns the
// process exit code.
int RunHeadless(int argc, char** argv, const TCommandLine& commandLine);
