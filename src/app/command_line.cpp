/*
 * Parses the program's arguments into a TCommandLine without any application object. Each argument
 * is tried first against the program's own double-dash options, then against the toolkit's
 * options, which are skipped; anything else is a usage error. The loop returns as soon as it meets
 * --help, --version or a fault, so later arguments are never examined. --headless and --count are
 * only recorded in the loop, and their combination is checked after it. When --headless is not
 * given, the result's Action is Window.
 */
#include "app/command_line.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#ifndef VIMBLE_VERSION
#error "VIMBLE_VERSION must name the program's version (set by CMake)"
#endif

namespace {

using TAction = TCommandLine::TAction;

// The toolkit's own options: those of its core, GUI and widget layers and
// the X11 ones (older and platform-plugin options included), written with one
// dash. The toolkit accepts each with one dash or two.
constexpr std::string_view kToolkitOptionsWithValue[] = {"-platform",
                                                         "-platformpluginpath",
                                                         "-platformtheme",
                                                         "-plugin",
                                                         "-qmljsdebugger",
                                                         "-qwindowgeometry",
                                                         "-qwindowicon",
                                                         "-qwindowtitle",
                                                         "-session",
                                                         "-display",
                                                         "-style",
                                                         "-stylesheet",
                                                         "-geometry",
                                                         "-title",
                                                         "-icon",
                                                         "-name",
                                                         "-visual",
                                                         "-ncols",
                                                         "-im",
                                                         "-inputstyle",
                                                         "-fn",
                                                         "-font",
                                                         "-bg",
                                                         "-background",
                                                         "-fg",
                                                         "-foreground",
                                                         "-btn",
                                                         "-button",
                                                         "-graphicssystem"};
constexpr std::string_view kToolkitFlags[] = {"-reverse", "-widgetcount", "-nograb",     "-dograb",
                                              "-sync",    "-cmap",        "-testability"};

// The options the toolkit also reads as "-name=value".
constexpr std::string_view kToolkitJoinedValues[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

// One dash for the lookup, as the toolkit does.
std::string_view OneDash(std::string_view arg) {
  // Only one dash is removed, so "--style" becomes "-style", while "-style" stays as it is.
  if (arg.starts_with("--")) arg.remove_prefix(1);
  return arg;
}

// An exact match on the one-dash form: "--reverse" and "-reverse" both match, "-reversed" does
// not.
bool IsAmong(std::string_view arg, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), OneDash(arg)) != names.end();
}

// A prefix match, so "--style=fusion" and a bare "-style=" are both taken; the value after '=' is
// never looked at.
bool IsJoinedToolkitOption(std::string_view arg) {
  for (std::string_view prefix : kToolkitJoinedValues) {
    if (OneDash(arg).starts_with(prefix)) return true;
  }
  return false;
}

TCommandLine UsageError(std::string line) {
  TCommandLine result;
  result.Action = TAction::UsageError;
  result.Error = "vimble: " + std::move(line);
  return result;
}

// A whole number from 1 to kMaxCount, digits only; 0 when text is none.
int ParseCount(std::string_view text) {
  // Nine digits at most keep the value below 10^9, inside int, before the range test. "0", "" and
  // "+5" all give 0, which the caller reads as invalid.
  if (text.empty() || text.size() > 9) return 0;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  // "9999999" passes; "10000000" has only eight digits, so it is parsed in full and then refused
  // here.
  return value <= TCommandLine::kMaxCount ? value : 0;
}

}  // namespace

TCommandLine ParseCommandLine(int argc, const char* const* argv) {
  bool headless = false;
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    // A null entry within argc is passed over; it does not end the scan.
    if (argv[i] == nullptr) continue;
    const std::string_view arg = argv[i];
    // A lone "-" and any word without a leading dash are rejected; the program takes no positional
    // arguments.
    if (arg.size() < 2 || arg[0] != '-') {
      return UsageError("unexpected argument '" + std::string(arg) + "'");
    }

    // The program's own options: with two dashes, a value only for --count.
    const std::size_t equals = arg.find('=');
    // With no '=', find gives npos and substr keeps the whole argument, so name is the whole of
    // arg.
    const std::string_view name = arg.substr(0, equals);
    const bool joinedValue = equals != std::string_view::npos;
    if (name == "--help" || name == "--version" || name == "--headless") {
      if (joinedValue) {
        return UsageError("option '" + std::string(name) + "' doesn't allow an argument");
      }
      // Returns at once, so nothing after --help is checked; in "--bogus --help" the fault on
      // --bogus is reported first.
      if (name == "--help") return TCommandLine{TAction::Help, 0, {}};
      if (name == "--version") return TCommandLine{TAction::Version, 0, {}};
      // Repeating --headless does no harm; it only sets the flag again.
      headless = true;
      continue;
    }
    if (name == "--count") {
      std::string_view value;
      if (joinedValue) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < argc && argv[i + 1] != nullptr) {
        // The next argument is taken as the value even when it starts with a dash, so "--count
        // --headless" fails as an invalid count.
        value = argv[++i];
      } else {
        return UsageError("option '--count' requires an argument");
      }
      // A later --count replaces an earlier one, and an invalid one ends parsing at once.
      count = ParseCount(value);
      if (count == 0) {
        return UsageError("invalid count '" + std::string(value) +
                          "': give a whole number from 1 to " +
                          std::to_string(TCommandLine::kMaxCount));
      }
      continue;
    }

    // The toolkit's options: skip the value of one that takes one.
    if (IsJoinedToolkitOption(arg) || IsAmong(arg, kToolkitFlags)) continue;
    // The value is skipped unread, so in "-style --headless" the word --headless is the style and
    // headless mode stays off.
    if (IsAmong(arg, kToolkitOptionsWithValue)) {
      // An option that needs a value is an error when it is the last argument; it is not passed on
      // without one.
      if (i + 1 >= argc || argv[i + 1] == nullptr) {
        return UsageError("option '" + std::string(arg) + "' requires an argument");
      }
      ++i;
      continue;
    }
    return UsageError("unrecognized option '" + std::string(arg) + "'");
  }

  // Checked only after the loop, so --count may come before --headless.
  if (count != 0 && !headless) return UsageError("option '--count' needs '--headless'");
  TCommandLine result;
  result.Action = headless ? TAction::Headless : TAction::Window;
  result.Count = count;
  return result;
}

std::string UsageText() {
  // The count range in this text is written out, not taken from kMaxCount, so it needs changing
  // whenever that constant changes.
  return "Usage: vimble [--headless [--count N]] [TOOLKIT OPTION]...\n"
         "  or:  vimble --help | --version\n"
         "Keep an Internet connection in use: ping web servers at an interval and\n"
         "show the results in a small window with a tray icon.\n"
         "\n"
         "  --headless   ping without a window or tray icon, printing the log lines\n"
         "               to standard output\n"
         "  --count N    with --headless: end after N finished pings (1 to 9999999);\n"
         "               the exit status is 0 when at least one succeeded, else 1\n"
         "  --version    print the version and exit\n"
         "  --help       print this help and exit\n"
         "\n"
         "The toolkit's own options, such as -platform NAME, -display NAME,\n"
         "-style NAME or -reverse, are accepted and passed on to it.\n"
         "\n"
         "Exit status: 0 normally, 1 when the program fails (no display for the\n"
         "window, or no ping succeeded), 2 for a usage error.\n"
         "The sites come from SITES.TXT and the settings from BRIX.INI; see vimble(1).\n";
}

std::string VersionText() {
  // Relies on string-literal joining, so VIMBLE_VERSION must expand to a string literal; the
  // #error above stops the build when it is not defined.
  return "vimble " VIMBLE_VERSION "\n";
}
