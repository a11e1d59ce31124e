#pragma once

#include <functional>
#include <string>
#include <vector>

// Which windowing platform the program asks the toolkit for. Decided before
// the application object exists, from the environment and the command line.
//
// In a Wayland session that also offers an X display (XWayland), the program
// runs on X11: a Wayland client is never told that the compositor minimized
// its window, so there the title-bar minimize could not put the program into
// the tray, and a tray click or a second start could not bring it back.
// A platform the user names (QT_QPA_PLATFORM, or -platform / --platform on
// the command line) always wins; without an X display the program runs
// natively on Wayland (and so it does when the X display does not answer:
// the caller hands the toolkit "xcb;wayland", a list it tries in order).
//
// getEnv returns a variable's value, or nullptr when it is not set.
// Returns "xcb" when the program should choose X11 itself, else an empty
// string (the toolkit's own choice stands).
std::string ChoosePlatform(const std::function<const char*(const char*)>& getEnv, int argc,
                           const char* const* argv);

// False when the window cannot have a display and the toolkit would only
// abort: no platform named (QT_QPA_PLATFORM, -platform), no display named on
// the command line (-display) and neither DISPLAY nor WAYLAND_DISPLAY set.
// When a platform or display is named, the toolkit decides.
bool MayHaveDisplay(const std::function<const char*(const char*)>& getEnv, int argc,
                    const char* const* argv);

// The command line handed to the application object: argv with
// "-platform <platform>" after the program name when a platform was chosen.
// The strings point into argv or are static; the vector ends with nullptr.
std::vector<char*> ArgumentsWithPlatform(int argc, char** argv, const std::string& platform);
