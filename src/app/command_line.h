#pragma once

#include <string>

// The program's command line, read before any application object exists
// (so --help, --version and a usage error need no display, take no lock and
// read no file).
//
// The program's own options are --headless, --count N (also --count=N),
// --version and --help. The toolkit's own options (-platform NAME, -style
// NAME, -reverse, ... and their double-dash forms) are accepted and left for
// the toolkit; the value of one that takes a value is skipped, never read as
// an option. The program takes no other arguments: anything else is a usage
// error, so that a mistyped option never silently opens the window.
struct TCommandLine {
  enum class TAction { Window, Headless, Help, Version, UsageError };
  TAction Action = TAction::Window;
  // --count N: the run ends after N finished pings (1..kMaxCount); 0 when not given.
  int Count = 0;
  // For UsageError: the one line to print (without its newline), for example
  // "vimble: unrecognized option '--bogus'".
  std::string Error;

  static constexpr int kMaxCount = 9999999;
};

// Reads argv[1..argc-1]. --help and --version take effect where they stand:
// what follows them is not looked at; the first fault before them wins.
TCommandLine ParseCommandLine(int argc, const char* const* argv);

// The --help text.
std::string UsageText();
// "vimble <version>\n".
std::string VersionText();
// The line printed after a usage error's own line.
inline constexpr const char* kTryHelpLine = "Try 'vimble --help'.";
