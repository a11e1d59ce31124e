// The headless mode of the real program (`vimble --headless`), started as a
// service starts it: no display of any kind in its environment.
//  (a) resident memory (VmRSS) 23 s into a run against a loopback web server,
//      after its first ping (goal: at most 20 MB);
//  (b) wake-ups a second between two pings (30 s apart), over 20 s: the
//      once-a-second tick of a run and nothing else (goal: at most 1.1);
//  (c) SIGTERM to the end of the process, three times during a wait and three
//      times during a ping that a silent server holds (goal: under 0.3 s),
//      and whether the exit status was 0.
// A wake-up is a context switch of any thread of the program, voluntary or
// not, as /proc/PID/task/*/status counts them.
// Run with ./vimble.sh bench, or build-dir/bench/bench_headless_bench [program].
#include <cstdio>
#include <string>

// The test suite's scripted loopback server; the bench links only the
// program's libraries, so its source is compiled in here.
#include "../tests/support/loopback_server.cpp"
#include "bench_process.h"

namespace {

using namespace bench;
using testsupport::TLoopbackServer;

constexpr double kMemoryGoalMb = 20;
constexpr double kWakeupGoal = 1.1;
constexpr double kExitGoalSeconds = 0.3;

pid_t StartHeadless(const TProgramDir& dir) {
  const std::vector<std::string> env =
      Environment({{"DISPLAY", ""},
                   {"WAYLAND_DISPLAY", ""},
                   {"QT_QPA_PLATFORM", ""},
                   {"WINDIR", dir.Dir.string()}});
  return Spawn({(dir.Dir / "vimble").string(), "--headless"}, env,
               (dir.Dir / "vimble.log").string(), dir.Dir.string());
}

// The resident set of a process in MB, or -1.
double ResidentMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024.0;
  }
  return -1;
}

std::string Times(const std::vector<double>& seconds, bool* met) {
  std::string text;
  char one[32];
  for (double s : seconds) {
    std::snprintf(one, sizeof one, "%s%.3f s", text.empty() ? "" : ", ", s);
    text += one;
    if (s < 0 || s >= kExitGoalSeconds) *met = false;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path program = ProgramToMeasure(argc, argv);
  if (program.empty()) return 1;
  std::printf("The program %s --headless, no display; %d s per count\n", program.c_str(),
              kCountSeconds);
  TLoopbackServer site(
      testsupport::HttpReply(testsupport::HttpResponse("<html>vimble</html>\n")));
  TLoopbackServer silent({testsupport::TStep::ReadRequest(), testsupport::TStep::Silent()});
  const std::string answering = "127.0.0.1:" + std::to_string(site.Port()) + "\r\n";
  const std::string holding = "127.0.0.1:" + std::to_string(silent.Port()) + "\r\n";
  int failures = 0;

  // (b), then (a): one run, a ping at once and the next 31 s later; the
  // count runs from 3 s to 23 s.
  {
    TProgramDir dir(program, answering, "[Pinger]\r\nSeconds Ping=30\r\n");
    const pid_t pid = StartHeadless(dir);
    SleepMs(3000);  // the first ping is over
    const TWakeups w = CountWakeups(pid);
    const double rss = ResidentMb(pid);
    const int pings = site.ConnectionCount();
    const double exit = SecondsToExit(pid);
    if (pings != 1 || exit < 0 || rss < 0) ++failures;
    std::printf("(a) resident memory during a run: %.1f MB (goal <= %.0f MB: %s)\n", rss,
                kMemoryGoalMb, Verdict(rss >= 0 && rss <= kMemoryGoalMb));
    std::printf("(b) between pings: %.2f wake-ups/s (goal <= %.1f: %s); %s; threads %zu/%zu; "
                "%d ping(s) in the run\n",
                w.PerSecond, kWakeupGoal, Verdict(w.PerSecond <= kWakeupGoal), w.ByThread.c_str(),
                w.ThreadsBefore, w.ThreadsAfter, pings);
  }

  // (c) SIGTERM during a wait and during a ping held by a silent server.
  const struct {
    const char* What;
    const std::string& Sites;
    const char* Ini;
  } exits[] = {
      {"during a wait", answering, "[Pinger]\r\nSeconds Ping=30\r\n"},
      {"during a ping", holding, "[Pinger]\r\nTimeout=0\r\n"},
  };
  for (const auto& e : exits) {
    std::vector<double> seconds;
    for (int i = 0; i < 3; ++i) {
      TProgramDir dir(program, e.Sites, e.Ini);
      const pid_t pid = StartHeadless(dir);
      SleepMs(1500);
      seconds.push_back(SecondsToExit(pid));
      if (seconds.back() < 0) ++failures;
    }
    bool met = true;
    const std::string times = Times(seconds, &met);
    std::printf("(c) SIGTERM %s to exit: %s (goal < %.1f s, status 0: %s)\n", e.What,
                times.c_str(), kExitGoalSeconds, Verdict(met));
  }
  return failures == 0 ? 0 : 1;
}
