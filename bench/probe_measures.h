#pragma once

// What the probe benchmarks share: CPU time, medians, the outcome of one
// ping as a word, the child that runs n pings with one client, and running
// this same program as such a child under `strace -c -f`.
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/tag_http.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// "complete", or the failure's text.
inline const char* Result(TagHTTP& probe) {
  const TProbeOutcome outcome = probe.Get();
  if (outcome.Succeeded()) return "complete";
  static std::string text;
  text = outcome.Text.toStdString();
  return text.c_str();
}

// Medians of complete exchanges, the probe's and the blocking client's
// taking turns after 20 warm-up rounds; each function returns whether its
// exchange was whole.
struct TMedians {
  double ProbeMs = 0;
  double BlockingMs = 0;
  int Failures = 0;
};
template <class Probe, class Blocking>
TMedians TakeTurns(int runs, Probe probe, Blocking blocking) {
  std::vector<double> probeMs;
  std::vector<double> plainMs;
  TMedians medians;
  for (int i = -20; i < runs; ++i) {
    auto start = Clock::now();
    const bool probeOk = probe();
    const double probeTime = Ms(Clock::now() - start);
    start = Clock::now();
    const bool plainOk = blocking();
    const double plainTime = Ms(Clock::now() - start);
    if (!probeOk || !plainOk) ++medians.Failures;
    if (i >= 0) {
      probeMs.push_back(probeTime);
      plainMs.push_back(plainTime);
    }
  }
  medians.ProbeMs = Median(probeMs);
  medians.BlockingMs = Median(plainMs);
  return medians;
}

// The child that CountSystemCalls runs: `--client probe|blocking PORT N ...`
// makes N pings to url with the probe, or N fetches with the blocking client.
template <class Fetch>
int RunClient(int argc, char** argv, const QString& url, Fetch blockingFetch) {
  QCoreApplication app(argc, argv);
  const std::string kind = argv[2];
  const int n = std::atoi(argv[4]);
  TagHTTP probe;
  probe.SetURL(url);
  for (int i = 0; i < n; ++i) {
    if (kind == "probe") {
      Result(probe);
    } else {
      blockingFetch();
    }
  }
  return 0;
}

// The system calls of this program run with `--client` and arguments in a
// child under strace, or -1 when strace cannot run here.
inline long CountSystemCalls(const std::string& arguments) {
  const std::string out = "/tmp/vimble_bench_strace_" + std::to_string(::getpid());
  const std::string command = "strace -f -c -o " + out + " /proc/" + std::to_string(::getpid()) +
                              "/exe --client " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  long calls = -1;
  std::ifstream summary(out);
  for (std::string line; status == 0 && std::getline(summary, line);) {
    // "100.00    0.001234           3       345        12 total": the
    // fourth column is the number of calls.
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    if (words.size() >= 5 && words.back() == "total") calls = std::atol(words[3].c_str());
  }
  std::remove(out.c_str());
  return calls;
}

}  // namespace bench
