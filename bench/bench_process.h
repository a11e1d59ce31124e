#pragma once

// What the benchmarks that start the real program share: starting it as a
// process of its own, counting its wake-ups, timing its exit.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCountSeconds = 20;

inline double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

inline void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The environment of this process with the given names replaced or removed
// (an empty value removes the name).
inline std::vector<std::string> Environment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (changes.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) env.push_back(name + "=" + value);
  }
  return env;
}

// Starts a program with its output going to logFile; returns its process id
// or -1. Descriptors without close-on-exec stay open in it.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& logFile, const std::string& cwd = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs a short helper command to its end; true when it exits with 0.
inline bool Run(const std::vector<std::string>& args, const std::vector<std::string>& env,
         const std::string& logFile) {
  const pid_t pid = Spawn(args, env, logFile);
  if (pid < 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
}

inline bool OnPath(const char* tool) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (access((dir + "/" + tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

struct TThread {
  std::string Name;
  long Voluntary = 0;
  long Involuntary = 0;
};

// Context switches of every thread of a process, by thread id.
inline std::map<std::string, TThread> ContextSwitches(pid_t pid) {
  std::map<std::string, TThread> threads;
  std::error_code error;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::ifstream status(task.path() / "status");
    TThread thread;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:", 0) == 0) {
        thread.Name = line.substr(line.find_first_not_of(" \t", 5));
      } else if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        thread.Voluntary = std::atol(line.c_str() + line.find(':') + 1);
      } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        thread.Involuntary = std::atol(line.c_str() + line.find(':') + 1);
      }
    }
    threads[task.path().filename().string()] = thread;
  }
  return threads;
}

struct TWakeups {
  double PerSecond = 0;
  size_t ThreadsBefore = 0;
  size_t ThreadsAfter = 0;
  std::string ByThread;  // "name voluntary+involuntary, ..."
};

// Counts the wake-ups of a process over the given seconds. Threads that end in
// between are lost to the count (none does in these runs: the thread counts
// are printed).
inline TWakeups CountWakeups(pid_t pid, int seconds = kCountSeconds) {
  const auto before = ContextSwitches(pid);
  const auto start = Clock::now();
  SleepMs(seconds * 1000);
  const auto after = ContextSwitches(pid);
  const double elapsed = Seconds(Clock::now() - start);
  TWakeups w;
  long switches = 0;
  for (const auto& [tid, thread] : after) {
    const auto was = before.find(tid);
    const TThread start = was != before.end() ? was->second : TThread{};
    const long voluntary = thread.Voluntary - start.Voluntary;
    const long involuntary = thread.Involuntary - start.Involuntary;
    switches += voluntary + involuntary;
    w.ByThread += (w.ByThread.empty() ? "" : ", ") + thread.Name + " " + std::to_string(voluntary) +
                  "+" + std::to_string(involuntary);
  }
  w.PerSecond = switches / elapsed;
  w.ThreadsBefore = before.size();
  w.ThreadsAfter = after.size();
  return w;
}

// A folder with a copy of the program (SITES.TXT is read beside it) and
// BRIX.INI (WINDIR points there).
struct TProgramDir {
  fs::path Dir;

  TProgramDir(const fs::path& program, const std::string& sites, const std::string& ini) {
    char name[] = "/tmp/vimble-bench-XXXXXX";
    Dir = mkdtemp(name);
    fs::copy_file(program, Dir / "vimble");
    std::ofstream(Dir / "SITES.TXT") << sites;
    std::ofstream(Dir / "BRIX.INI") << ini;
  }
  ~TProgramDir() {
    std::error_code error;
    fs::remove_all(Dir, error);
  }
  std::string Ini() const {
    std::ifstream file(Dir / "BRIX.INI");
    return {std::istreambuf_iterator<char>(file), {}};
  }
};

// Sends SIGTERM and returns the seconds until the process ended, or -1 when it
// did not end with exit code 0 (or not within 10 s: then it is killed).
inline double SecondsToExit(pid_t pid) {
  const auto sent = Clock::now();
  kill(pid, SIGTERM);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() - sent > std::chrono::seconds(10)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    SleepMs(1);
  }
  const double seconds = Seconds(Clock::now() - sent);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

inline const char* Verdict(bool met) {
  return met ? "met" : "NOT met";
}

// The program a bench starts: the one named on its command line, else the
// one built beside it; empty (and said on stderr) when there is none.
inline fs::path ProgramToMeasure(int argc, char** argv) {
  const fs::path program = fs::absolute(
      argc > 1 ? fs::path(argv[1]) : fs::path(argv[0]).parent_path() / ".." / "vimble");
  if (fs::exists(program)) return program;
  std::fprintf(stderr, "The program %s has not been built.\n", program.c_str());
  return {};
}

}  // namespace bench
