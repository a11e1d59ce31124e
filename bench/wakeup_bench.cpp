// Wake-ups and exit time of the real program, started as a process of its own
// on a virtual X display (Xvfb) with a tray host (tint2), so that "minimized"
// means hidden in the tray as on a desktop:
//  (a) idle, window up, "Show animation" on: wake-ups a second over 20 s;
//  (b) a run minimized into the tray with a 5 s interval against a loopback
//      web server: wake-ups a second over 20 s;
//  (c) SIGTERM while idle: the time until the process has ended (three runs);
//      again with settings that cannot be saved (a folder in place of
//      BRIX.INI), where no message box may hold up the exit, and again right
//      after a ping, in the pause that follows it.
// A wake-up is a context switch of any thread of the program, voluntary or
// not, as /proc/PID/task/*/status counts them.
// Run with ./vimble.sh bench, or build-dir/bench/bench_wakeup_bench [program].

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The test suite's scripted loopback server; the bench links only the
// program's libraries, so its source is compiled in here.
#include "../tests/support/loopback_server.cpp"

#include "bench_process.h"

namespace {

using namespace bench;
using testsupport::TLoopbackServer;

// A virtual display with a tray host on it.
struct TDesktop {
  pid_t Xvfb = -1;
  pid_t Tray = -1;
  std::string Display;
  std::vector<std::string> Env;

  bool Start(const fs::path& work) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const auto env = Environment({});
    // Xvfb picks a free display number and writes it to the pipe.
    Xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp", "-noreset"},
                 env, (work / "xvfb.log").string());
    close(fds[1]);
    std::string number;
    char c;
    while (Xvfb > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    Display = ":" + number;
    // No session bus, so the toolkit docks its tray icon the X11 way.
    Env = Environment({{"DISPLAY", Display},
                       {"DBUS_SESSION_BUS_ADDRESS", ""},
                       {"QT_QPA_PLATFORM", "xcb"},
                       {"WAYLAND_DISPLAY", ""}});
    const std::string log = (work / "desktop.log").string();
    // Without these the panel waits 15 s for a window manager.
    Run({"xprop", "-root", "-f", "_NET_NUMBER_OF_DESKTOPS", "32c", "-set",
         "_NET_NUMBER_OF_DESKTOPS", "1"},
        Env, log);
    Run({"xprop", "-root", "-f", "_NET_CURRENT_DESKTOP", "32c", "-set", "_NET_CURRENT_DESKTOP",
         "0"},
        Env, log);
    std::ofstream(work / "tint2rc") << "panel_items = S\npanel_size = 100% 30\n"
                                       "panel_position = bottom center horizontal\n"
                                       "systray_icon_size = 22\n";
    Tray = Spawn({"tint2", "-c", (work / "tint2rc").string()}, Env, log);
    // The panel owns the tray once its window exists.
    for (int i = 0; i < 100; ++i) {
      if (Run({"xdotool", "search", "--classname", "tint2"}, Env, log)) {
        SleepMs(500);
        return true;
      }
      SleepMs(100);
    }
    return false;
  }

  // Whether a window titled "Internet Vimble..." is on the screen.
  bool ProgramWindowShown(const fs::path& work) const {
    return Run({"xdotool", "search", "--onlyvisible", "--name", "^Internet Vimble"}, Env,
               (work / "desktop.log").string());
  }

  ~TDesktop() {
    Stop(Tray);
    Stop(Xvfb);
  }
};

pid_t StartProgram(const TProgramDir& dir, const TDesktop& desktop) {
  std::vector<std::string> env = desktop.Env;
  env.push_back("WINDIR=" + dir.Dir.string());
  return Spawn({(dir.Dir / "vimble").string()}, env, (dir.Dir / "vimble.log").string(),
               dir.Dir.string());
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path program = ProgramToMeasure(argc, argv);
  if (program.empty()) return 1;
  for (const char* tool : {"Xvfb", "tint2", "xprop", "xdotool"}) {
    if (!OnPath(tool)) {
      std::fprintf(stderr,
                   "%s is missing: this benchmark runs the program on a virtual display with a "
                   "tray.\nInstall with: apt-get install -y xvfb tint2 x11-utils xdotool\n",
                   tool);
      return 1;
    }
  }
  char workName[] = "/tmp/vimble-bench-XXXXXX";
  const fs::path work = mkdtemp(workName);
  // Runs that could not be measured as meant (a missed goal is only reported).
  int failures = 0;
  {
    TDesktop desktop;
    if (!desktop.Start(work)) {
      std::fprintf(stderr, "The virtual display or its tray did not start (logs in %s).\n",
                   work.c_str());
      return 1;
    }
    std::printf("The program %s on display %s with a tray; %d s per count\n", program.c_str(),
                desktop.Display.c_str(), kCountSeconds);
    TLoopbackServer server(
        testsupport::HttpReply(testsupport::HttpResponse("<html>vimble</html>\n")));
    const std::string sites = "127.0.0.1:" + std::to_string(server.Port()) + "\r\n";

    // (a) Idle with the window up and the animation on (its default).
    {
      TProgramDir dir(program, sites, "[Pinger]\r\nAnimation=1\r\n");
      const pid_t pid = StartProgram(dir, desktop);
      SleepMs(3000);  // splash, delayed start-up, window shown
      const bool shown = desktop.ProgramWindowShown(work);
      const TWakeups w = CountWakeups(pid);
      std::printf(
          "(a) idle, window %s, animation on: %.2f wake-ups/s (goal <= 0.5: %s); "
          "threads %zu -> %zu (%s)\n",
          shown ? "shown" : "NOT shown", w.PerSecond, Verdict(w.PerSecond <= 0.5), w.ThreadsBefore,
          w.ThreadsAfter, w.ByThread.c_str());
      failures += !shown;
      Stop(pid);
    }

    // (b) A run that started with the program and went into the tray.
    {
      TProgramDir dir(program, sites, "[Pinger]\r\nStart and Minimize=1\r\nSeconds Ping=5\r\n");
      const int requestsBefore = server.ConnectionCount();
      const pid_t pid = StartProgram(dir, desktop);
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (server.ConnectionCount() == requestsBefore && Clock::now() < deadline) SleepMs(20);
      SleepMs(1500);  // the end of the first ping, then into the tray
      const bool hidden = !desktop.ProgramWindowShown(work);
      const int pingsBefore = server.ConnectionCount();
      const TWakeups w = CountWakeups(pid);
      const int pings = server.ConnectionCount() - pingsBefore;
      std::printf(
          "(b) run minimized %s, 5 s interval, %d pings counted in: %.2f wake-ups/s "
          "(goal <= 2: %s); threads %zu -> %zu (%s)\n",
          hidden ? "into the tray" : "but the window is STILL SHOWN", pings, w.PerSecond,
          Verdict(w.PerSecond <= 2), w.ThreadsBefore, w.ThreadsAfter, w.ByThread.c_str());
      failures += !hidden || pings < 3;
      Stop(pid);
    }

    // (c) SIGTERM while idle, the settings saved on the way out.
    {
      std::vector<double> times;
      bool saved = true;
      for (int i = 0; i < 3; ++i) {
        TProgramDir dir(program, sites, "[Pinger]\r\n");
        const pid_t pid = StartProgram(dir, desktop);
        SleepMs(2500);
        times.push_back(SecondsToExit(pid));
        saved = saved && dir.Ini().find("Diplay Rude Comments=") != std::string::npos;
      }
      const double worst = *std::max_element(times.begin(), times.end());
      std::printf(
          "(c) SIGTERM while idle to exit: %.3f s, %.3f s, %.3f s (goal < 0.3 s: %s); "
          "settings saved: %s\n",
          times[0], times[1], times[2], Verdict(worst < 0.3), saved ? "yes" : "NO");
      failures += !saved || *std::min_element(times.begin(), times.end()) < 0;
    }

    // (c) The same with settings that cannot be saved: the error goes to
    // stderr (the program's log here), no box waits for a click.
    {
      std::vector<double> times;
      bool said = true;
      for (int i = 0; i < 3; ++i) {
        TProgramDir dir(program, sites, "");
        fs::remove(dir.Dir / "BRIX.INI");
        fs::create_directory(dir.Dir / "BRIX.INI");
        const pid_t pid = StartProgram(dir, desktop);
        SleepMs(2500);
        times.push_back(SecondsToExit(pid));
        std::ifstream log(dir.Dir / "vimble.log");
        const std::string text{std::istreambuf_iterator<char>(log), {}};
        said = said && text.find("Unable to write to") != std::string::npos;
      }
      const double worst = *std::max_element(times.begin(), times.end());
      const bool ended = *std::min_element(times.begin(), times.end()) >= 0;
      std::printf(
          "(c) SIGTERM with settings that cannot be saved: %.3f s, %.3f s, %.3f s "
          "(goal < 0.5 s: %s); error on stderr: %s\n",
          times[0], times[1], times[2], Verdict(ended && worst < 0.5), said ? "yes" : "NO");
      failures += !said || !ended;
    }

    // (c) SIGTERM just after a ping was answered, in the pause that follows.
    {
      std::vector<double> times;
      for (int i = 0; i < 3; ++i) {
        TProgramDir dir(program, sites, "[Pinger]\r\nStart and Minimize=1\r\n");
        const int requestsBefore = server.ConnectionCount();
        const pid_t pid = StartProgram(dir, desktop);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (server.ConnectionCount() == requestsBefore && Clock::now() < deadline) SleepMs(5);
        SleepMs(50);
        times.push_back(SecondsToExit(pid));
      }
      const double worst = *std::max_element(times.begin(), times.end());
      const bool ended = *std::min_element(times.begin(), times.end()) >= 0;
      std::printf("(c) SIGTERM just after a ping: %.3f s, %.3f s, %.3f s (goal < 0.5 s: %s)\n",
                  times[0], times[1], times[2], Verdict(ended && worst < 0.5));
      failures += !ended;
    }
  }
  std::error_code error;
  if (failures == 0) {
    fs::remove_all(work, error);
    return 0;
  }
  std::fprintf(stderr, "Some runs went wrong; the display's logs are in %s\n", work.c_str());
  return 1;
}
