#include "app/platform_choice.h"

#include <cstring>

namespace {

bool IsSet(const char* value) {
  return value != nullptr && value[0] != '\0';
}

// Whether the command line holds the toolkit option "-<option>" or
// "--<option>" (the toolkit reads both, for example "-platform NAME").
bool HasOption(int argc, const char* const* argv, const char* option) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr || arg[0] != '-') continue;
    if (arg[1] == '-') ++arg;
    if (std::strcmp(arg + 1, option) == 0) return true;
  }
  return false;
}

bool NamesPlatform(int argc, const char* const* argv) {
  return HasOption(argc, argv, "platform");
}

}  // namespace

std::string ChoosePlatform(const std::function<const char*(const char*)>& getEnv, int argc,
                           const char* const* argv) {
  if (IsSet(getEnv("QT_QPA_PLATFORM")) || NamesPlatform(argc, argv)) return std::string();
  if (IsSet(getEnv("WAYLAND_DISPLAY")) && IsSet(getEnv("DISPLAY"))) return "xcb";
  return std::string();
}

bool MayHaveDisplay(const std::function<const char*(const char*)>& getEnv, int argc,
                    const char* const* argv) {
  return IsSet(getEnv("QT_QPA_PLATFORM")) || NamesPlatform(argc, argv) ||
         HasOption(argc, argv, "display") || IsSet(getEnv("DISPLAY")) ||
         IsSet(getEnv("WAYLAND_DISPLAY"));
}

std::vector<char*> ArgumentsWithPlatform(int argc, char** argv, const std::string& platform) {
  // Through the arguments, not the environment: a process the program starts
  // (the help viewer, a browser) must not inherit the choice.
  static std::string option = "-platform";
  static std::string name;
  std::vector<char*> arguments;
  if (argc > 0) arguments.push_back(argv[0]);
  if (!platform.empty()) {
    name = platform;
    arguments.push_back(option.data());
    arguments.push_back(name.data());
  }
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);
  return arguments;
}
