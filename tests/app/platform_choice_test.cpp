// The windowing platform chosen before the application object exists.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/platform_choice.h"

namespace {

struct TChoiceCase {
  const char* Name;
  std::map<std::string, std::string> Env;
  std::vector<const char*> Args;  // after the program name
  const char* Platform;
};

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

TEST(PlatformChoiceTest, EnvironmentAndArgumentsInPlatformOut) {
  for (const TChoiceCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    std::vector<const char*> argv = {"vimble"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    const auto getEnv = [&c](const char* name) -> const char* {
      const auto it = c.Env.find(name);
      return it == c.Env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(ChoosePlatform(getEnv, static_cast<int>(argv.size()), argv.data()), c.Platform);
  }
}

TEST(PlatformChoiceTest, ChosenPlatformGoesRightAfterTheProgramName) {
  char program[] = "vimble";
  char style[] = "-style";
  char fusion[] = "fusion";
  char* argv[] = {program, style, fusion, nullptr};

  std::vector<char*> chosen = ArgumentsWithPlatform(3, argv, "xcb");
  ASSERT_EQ(chosen.size(), 6u);
  EXPECT_STREQ(chosen[0], "vimble");
  EXPECT_STREQ(chosen[1], "-platform");
  EXPECT_STREQ(chosen[2], "xcb");
  EXPECT_STREQ(chosen[3], "-style");
  EXPECT_STREQ(chosen[4], "fusion");
  EXPECT_EQ(chosen[5], nullptr);

  // Nothing chosen: the command line as it was.
  std::vector<char*> unchanged = ArgumentsWithPlatform(3, argv, "");
  ASSERT_EQ(unchanged.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(unchanged[i], argv[i]);
  EXPECT_EQ(unchanged[3], nullptr);
}

}  // namespace
