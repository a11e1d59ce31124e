// The command line, read before any application object exists.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TAction = TCommandLine::TAction;

// One row of the table: the arguments after the program name, and the action, count and error text
// that ParseCommandLine must give for them.
struct TArgsCase {
  std::vector<const char*> Args;  // after the program name
  TAction Action;
  // Zero unless the action is Headless with a --count; when the option is repeated the last one
  // wins, so 3 then 4 gives 4, and 007 reads as 7.
  int Count;
  // Empty for every action but UsageError, which carries the one line to print, beginning with the
  // program name.
  std::string Error;  // for a usage error
};

// Brackets each argument in the trace so an empty or spaced one stays visible: the --count= case
// reads vimble [--headless] [--count=].
std::string Describe(const std::vector<const char*>& args) {
  std::string text = "vimble";
  for (const char* arg : args) text += std::string(" [") + arg + "]";
  return text;
}

// The value is quoted as given, so an empty value after --count= shows as ''.
std::string InvalidCount(const std::string& value) {
  return "vimble: invalid count '" + value + "': give a whole number from 1 to 9999999";
}

// The cases pin the order: --help or --version ends the scan, so later faults go unreported, while
// a fault before them wins; --count takes the next argument whatever it looks like, so --headless
// --count --help is an invalid count; the count must be plain digits from 1 to 9999999, with no
// sign or suffix.
const TArgsCase kCases[] = {
    // The program's own options.
    {{}, TAction::Window, 0, ""},
    {{"--headless"}, TAction::Headless, 0, ""},
    {{"--headless", "--count", "5"}, TAction::Headless, 5, ""},
    {{"--count", "1", "--headless"}, TAction::Headless, 1, ""},
    {{"--headless", "--count=9999999"}, TAction::Headless, 9999999, ""},
    {{"--headless", "--count", "007"}, TAction::Headless, 7, ""},
    {{"--headless", "--count", "3", "--count", "4"}, TAction::Headless, 4, ""},
    {{"--help"}, TAction::Help, 0, ""},
    {{"--version"}, TAction::Version, 0, ""},
    {{"--headless", "--help", "--bogus"}, TAction::Help, 0, ""},
    {{"--version", "--count", "0"}, TAction::Version, 0, ""},
    // Faults: the first one found is the line printed.
    {{"--bogus"}, TAction::UsageError, 0, "vimble: unrecognized option '--bogus'"},
    {{"-x"}, TAction::UsageError, 0, "vimble: unrecognized option '-x'"},
    {{"-headless"}, TAction::UsageError, 0, "vimble: unrecognized option '-headless'"},
    {{"--head"}, TAction::UsageError, 0, "vimble: unrecognized option '--head'"},
    {{"--"}, TAction::UsageError, 0, "vimble: unrecognized option '--'"},
    {{"--bogus", "--help"}, TAction::UsageError, 0, "vimble: unrecognized option '--bogus'"},
    {{"sites.txt"}, TAction::UsageError, 0, "vimble: unexpected argument 'sites.txt'"},
    {{"-"}, TAction::UsageError, 0, "vimble: unexpected argument '-'"},
    {{"--headless=yes"},
     TAction::UsageError,
     0,
     "vimble: option '--headless' doesn't allow an argument"},
    {{"--help=all"}, TAction::UsageError, 0, "vimble: option '--help' doesn't allow an argument"},
    {{"--headless", "--count"},
     TAction::UsageError,
     0,
     "vimble: option '--count' requires an argument"},
    {{"--count", "5"}, TAction::UsageError, 0, "vimble: option '--count' needs '--headless'"},
    {{"--headless", "--count", "0"}, TAction::UsageError, 0, InvalidCount("0")},
    {{"--headless", "--count", "-3"}, TAction::UsageError, 0, InvalidCount("-3")},
    {{"--headless", "--count", "10000000"}, TAction::UsageError, 0, InvalidCount("10000000")},
    {{"--headless", "--count", "99999999999999999999"},
     TAction::UsageError,
     0,
     InvalidCount("99999999999999999999")},
    {{"--headless", "--count", "five"}, TAction::UsageError, 0, InvalidCount("five")},
    {{"--headless", "--count", "5s"}, TAction::UsageError, 0, InvalidCount("5s")},
    {{"--headless", "--count", "+5"}, TAction::UsageError, 0, InvalidCount("+5")},
    {{"--headless", "--count="}, TAction::UsageError, 0, InvalidCount("")},
    {{"--headless", "--count", "--help"}, TAction::UsageError, 0, InvalidCount("--help")},
    // The toolkit's options pass; the value of one that takes a value is
    // skipped even where it looks like an option.
    {{"-platform", "offscreen"}, TAction::Window, 0, ""},
    {{"--platform", "offscreen", "--headless"}, TAction::Headless, 0, ""},
    {{"-qwindowtitle", "--bogus", "-session", "--help", "-display", ":1"}, TAction::Window, 0, ""},
    {{"-style=fusion", "--stylesheet", "a.qss", "-qmljsdebugger=port:1234"},
     TAction::Window,
     0,
     ""},
    {{"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync", "-cmap", "-testability"},
     TAction::Window,
     0,
     ""},
    // clang-format off
    {{"-platformpluginpath", "p", "-platformtheme", "t", "-plugin", "x", "-qwindowgeometry",
      "100x100", "-qwindowicon", "i", "-geometry", "g", "-title", "t", "-name", "n", "-visual",
      "TrueColor", "-ncols", "16", "-im", "s", "-inputstyle", "s", "-fn", "f", "-font", "f", "-bg",
      "red", "-fg", "red", "-btn", "red", "-button", "red", "-graphicssystem", "raster"},
     TAction::Window, 0, ""},
    // clang-format on
    {{"--headless", "-platform"},
     TAction::UsageError,
     0,
     "vimble: option '-platform' requires an argument"},
    {{"-platform=xcb"}, TAction::UsageError, 0, "vimble: unrecognized option '-platform=xcb'"},
};

// Builds argv as main receives it, with the program name first and then the case's arguments.
TEST(CommandLineTest, ArgumentsInActionCountAndErrorOut) {
  for (const TArgsCase& c : kCases) {
    SCOPED_TRACE(Describe(c.Args));
    std::vector<const char*> argv = {"vimble"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    const int argc = static_cast<int>(argv.size());
    // Appended after argc is taken, so argv[argc] is the null pointer C requires while argc still
    // counts only the strings.
    argv.push_back(nullptr);
    // One call per case, and all three fields are compared, so a stray count or error on a
    // successful parse fails as well.
    const TCommandLine parsed = ParseCommandLine(argc, argv.data());
    EXPECT_EQ(parsed.Action, c.Action);
    EXPECT_EQ(parsed.Count, c.Count);
    EXPECT_EQ(parsed.Error, c.Error);
  }
}

// Searches for substrings only, so the order and wording around each option are free; --count must
// appear together with its N placeholder.
TEST(CommandLineTest, UsageNamesEveryOption) {
  const std::string usage = UsageText();
  for (const char* option : {"--headless", "--count N", "--version", "--help", "-platform"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
