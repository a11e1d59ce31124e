// The windowing platform chosen before the application object exists.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/platform_choice.h"

namespace {

// A row of the table: the environment and the arguments go in, and the platform name that
// ChoosePlatform must return comes out. An empty Platform means no platform is forced.
struct TChoiceCase {
  const char* Name;
  std::map<std::string, std::string> Env;
  std::vector<const char*> Args;  // after the program name
  const char* Platform;
};

// Only a Wayland session that also has a non-empty DISPLAY expects "xcb", and only when neither
// QT_QPA_PLATFORM (an empty value names nothing) nor -platform or --platform names one. Every
// other row expects "".
const std::vector<TChoiceCase> kCases = {
    {"Wayland session with an X display",
     {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
     {},
     "xcb"},
    {"Wayland session without an X display", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, ""},
    {"X11 session", {{"DISPLAY", ":0"}}, {}, ""},
    {"no display at all", {}, {}, ""},
    {"the user names wayland",
     {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}},
     {},
     ""},
    {"the user names xcb",
     {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb"}},
     {},
     ""},
    {"an empty QT_QPA_PLATFORM names nothing",
     {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", ""}},
     {},
     "xcb"},
    {"empty WAYLAND_DISPLAY", {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, {}, ""},
    {"empty DISPLAY", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ""}}, {}, ""},
    {"-platform on the command line",
     {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
     {"-platform", "wayland"},
     ""},
    {"--platform on the command line",
     {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
     {"--platform", "wayland"},
     ""},
    {"other arguments name no platform",
     {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
     {"-style", "fusion", "platform"},
     "xcb"},
};

// The environment's getEnv over a table's variables.
std::function<const char*(const char*)> EnvOf(const std::map<std::string, std::string>& env) {
  // The lambda holds env by reference, so it must not outlive the table row it was built from. An
  // absent variable gives nullptr, while a set but empty one gives "", and the rows tell the two
  // apart.
  return [&env](const char* name) -> const char* {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

std::vector<const char*> CommandLine(const std::vector<const char*>& args) {
  // argv[0] is the program name, so {"-platform", "wayland"} becomes argc 3.
  std::vector<const char*> argv = {"vimble"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

TEST(PlatformChoiceTest, EnvironmentAndArgumentsInPlatformOut) {
  for (const TChoiceCase& c : kCases) {
    // All rows run inside one test, so the trace names the row that failed.
    SCOPED_TRACE(c.Name);
    const std::vector<const char*> argv = CommandLine(c.Args);
    EXPECT_EQ(ChoosePlatform(EnvOf(c.Env), static_cast<int>(argv.size()), argv.data()), c.Platform);
  }
}

struct TDisplayCase {
  const char* Name;
  std::map<std::string, std::string> Env;
  std::vector<const char*> Args;  // after the program name
  bool MayHaveDisplay;
};

TEST(PlatformChoiceTest, NoDisplayOnlyWhenNothingNamesOne) {
  // A display may exist if DISPLAY or WAYLAND_DISPLAY is non-empty, if QT_QPA_PLATFORM names
  // anything, or if -platform, --platform or -display appears. Empty values and bare words such as
  // "display" count for nothing.
  const TDisplayCase cases[] = {
      {"nothing set", {}, {}, false},
      {"all set but empty",
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
       {},
       false},
      {"other arguments name no display", {}, {"-style", "fusion", "display"}, false},
      {"X display", {{"DISPLAY", ":0"}}, {}, true},
      {"Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, true},
      {"platform named in the environment", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, true},
      {"-platform on the command line", {}, {"-platform", "offscreen"}, true},
      {"--platform on the command line", {}, {"--platform", "offscreen"}, true},
      {"-display on the command line", {}, {"-display", ":1"}, true},
  };
  for (const TDisplayCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<const char*> argv = CommandLine(c.Args);
    EXPECT_EQ(MayHaveDisplay(EnvOf(c.Env), static_cast<int>(argv.size()), argv.data()),
              c.MayHaveDisplay);
  }
}

TEST(PlatformChoiceTest, ChosenPlatformGoesRightAfterTheProgramName) {
  char program[] = "vimble";
  char style[] = "-style";
  char fusion[] = "fusion";
  // The array ends in nullptr like a real argv, while argc 3 leaves that terminator out.
  char* argv[] = {program, style, fusion, nullptr};

  std::vector<char*> chosen = ArgumentsWithPlatform(3, argv, "xcb");
  // "vimble", "-platform", "xcb", "-style", "fusion" and nullptr: the three arguments, plus the
  // two inserted after the program name, plus the terminator make 6.
  ASSERT_EQ(chosen.size(), 6u);
  EXPECT_STREQ(chosen[0], "vimble");
  EXPECT_STREQ(chosen[1], "-platform");
  EXPECT_STREQ(chosen[2], "xcb");
  EXPECT_STREQ(chosen[3], "-style");
  EXPECT_STREQ(chosen[4], "fusion");
  EXPECT_EQ(chosen[5], nullptr);

  // Nothing chosen: the command line as it was.
  std::vector<char*> unchanged = ArgumentsWithPlatform(3, argv, "");
  // An empty choice hands back the same pointers, not copies, followed by a terminating nullptr: 3
  // + 1 = 4.
  ASSERT_EQ(unchanged.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(unchanged[i], argv[i]);
  EXPECT_EQ(unchanged[3], nullptr);
}

}  // namespace
