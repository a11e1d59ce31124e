// The history file over a generated year (1,576,800 pings, one every 20 s,
// 20 sites, 1 % failures in outages), read as the History window reads it:
//  (a) the file's size (goal: at most 60 MB) and the WAL's after writing
//      (goal: at most 8 MB), the time to write the pings and to build the
//      per-hour figures, and a later update with nothing to do;
//  (b) the summary of the year (goal: 200 ms), the chart's 600 columns
//      (goal: 50 ms), the table's page at its end (goal: 100 ms), at its
//      start and in the middle, the count and the run spans;
//  (c) how far the year's median and 95th percentile from the per-hour
//      histograms are from the exact ones (goal: 1 % or 1 ms).
// Run with ./vimble.sh bench (or build-dir/bench/bench_history_year_bench
// [file], which keeps the file).

#include <time.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "history_year.h"
#include "store/disk_history_source.h"
#include "store/history_rollups.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The processor time of this thread, ms: on a machine shared with other
// work the wall-clock figures vary, this much less.
double CpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The first call (a new connection, a cold cache) and the median of the
// next five.
struct TTimes {
  double First = 0;
  double FirstCpu = 0;
  double Median = 0;
};

TTimes Time(const std::function<void()>& call) {
  TTimes times;
  auto t = Clock::now();
  const double cpu = CpuMs();
  call();
  times.First = Ms(Clock::now() - t);
  times.FirstCpu = CpuMs() - cpu;
  std::vector<double> next;
  for (int i = 0; i < 5; ++i) {
    t = Clock::now();
    call();
    next.push_back(Ms(Clock::now() - t));
  }
  std::sort(next.begin(), next.end());
  times.Median = next[2];
  return times;
}

const char* Goal(bool met) {
  return met ? "met" : "MISSED";
}

void Report(const char* what, const TTimes& t, double goalMs) {
  std::printf("  %-26s first %6.1f ms (processor %6.1f ms), then %6.1f ms", what, t.First,
              t.FirstCpu, t.Median);
  if (goalMs > 0) std::printf("  (goal %.0f ms: %s)", goalMs, Goal(t.First <= goalMs));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("history.sqlite"));

  history_year::TYearFile year;
  QString error;
  if (!history_year::WriteYear(path, {}, &year, &error)) {
    std::fprintf(stderr, "writing the year failed: %s\n", qPrintable(error));
    return 1;
  }
  const double fileMb = QFileInfo(path).size() / 1e6;
  const double walMb = year.WalBytes / 1e6;
  std::printf("(a) a year of %lld pings\n", static_cast<long long>(year.Pings));
  std::printf("  file %.1f MB (goal 60 MB: %s), WAL after writing %.1f MB (goal 8 MB: %s)\n",
              fileMb, Goal(fileMb <= 60), walMb, Goal(walMb <= 8));
  std::printf("  writing %.0f ms, per-hour figures %.0f ms\n", year.WriteMs, year.RollupMs);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("u"));
    db.setDatabaseName(path);
    db.open();
    QSqlQuery size(db);
    if (size.exec(QStringLiteral("SELECT count(*), sum(length(data)) FROM hour_rollups")) &&
        size.next())
      std::printf("  figures of %d hours: %.2f MB\n", size.value(0).toInt(),
                  size.value(1).toLongLong() / 1e6);
    size.finish();
    const auto t = Clock::now();
    history_rollups::Update(db, year.LastMs, &error);
    std::printf("  updating the figures with nothing to do: %.1f ms\n", Ms(Clock::now() - t));
  }
  QSqlDatabase::removeDatabase(QStringLiteral("u"));

  std::printf("(b) reading the year\n");
  const THistoryRange range{year.LastMs + 1000 - 365LL * 86400000, year.LastMs + 1000};
  TDiskHistorySource source(path);
  qint64 count = 0;
  Report("count", Time([&] { count = source.Count(range); }), 0);
  TPingSummary summary;
  Report("summary", Time([&] { summary = source.Summarize(range); }), 200);
  Report("600 columns", Time([&] { source.Columns(range, 600); }), 50);
  Report("page of 100 at the end", Time([&] { source.Page(range, count - 100, 100); }), 100);
  Report("page of 100 at the start", Time([&] { source.Page(range, 0, 100); }), 100);
  Report("page of 100 in the middle", Time([&] { source.Page(range, count / 2, 100); }), 100);
  Report("run spans", Time([&] { source.RunSpans(range); }), 0);

  TDiskHistorySource exact(path, std::numeric_limits<qint64>::max());
  const auto t = Clock::now();
  const TPingSummary want = exact.Summarize(range);
  const double exactMs = Ms(Clock::now() - t);
  const auto off = [](double a, double b) { return std::abs(a - b) * 1000; };
  const auto within = [&](double a, double b) {
    return off(a, b) <= std::max(1.0, 0.01 * a * 1000);
  };
  std::printf("(c) %lld pings, %d failures, longest outage %lld s\n", static_cast<long long>(count),
              summary.Failures,
              summary.LongestOutage ? summary.LongestOutage->LengthMs() / 1000 : 0LL);
  std::printf("  median %.4f s (exact %.4f s, %.2f ms off: %s)\n", summary.MedianSeconds,
              want.MedianSeconds, off(want.MedianSeconds, summary.MedianSeconds),
              Goal(within(want.MedianSeconds, summary.MedianSeconds)));
  std::printf("  95th percentile %.4f s (exact %.4f s, %.2f ms off: %s)\n",
              summary.Percentile95Seconds, want.Percentile95Seconds,
              off(want.Percentile95Seconds, summary.Percentile95Seconds),
              Goal(within(want.Percentile95Seconds, summary.Percentile95Seconds)));
  std::printf("  the exact summary, reading every ping: %.0f ms\n", exactMs);
  return 0;
}
