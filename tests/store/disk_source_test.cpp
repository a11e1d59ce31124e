/*
 * Checks the disk history source against the in-memory ping history on streams of generated pings.
 * Generate makes the same records for a scenario on every run; Reference replays them through
 * TPingHistory, starting a run wherever the run number changes. The tests read counts, summaries,
 * run spans, columns and pages from a TTestHistoryFile, before and after history_rollups::Update
 * adds figures for every complete hour. Figures read from hour histograms may differ a little from
 * those read from every ping; counts, outages and availability may not.
 */
#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

#include "pinger/ping_history.h"
#include "store/disk_history_source.h"
#include "store/disk_source_file.h"
#include "store/history_figures.h"
#include "store/history_rollups.h"

namespace {

using history_figures::kHourMs;

// Pings of a made-up connection: outages of several pings, now and then a
// new run, a cancelled ping, https phases or none.
struct TScenario {
  const char* Name;
  uint32_t Seed;
  // The number of pings and the spacing between their nominal start times.
  int Pings;
  int StepMs;
  // The two chances form a two-state chain: with 0.03 and 0.9, outages start rarely and last about
  // ten pings.
  double FailStart;  // a success is followed by a failure
  double FailStay;   // a failure is followed by another
  // The chance, checked before every ping, that a new run starts.
  double NewRun;
  // A cancelled ping keeps the chain's state, so an outage can continue through it.
  double Cancel;
  // Whether successful pings carry https phase times.
  bool Phases;
};

// Used by googletest to print the scenario by name in failure messages.
void PrintTo(const TScenario& s, std::ostream* os) {
  *os << s.Name;
}

// 2026-03-01 00:00 UTC, minus a little so that the pings start mid-hour.
constexpr qint64 kStartMs = 1772323200000LL - 17 * 60 * 1000;

std::vector<TPingRecord> Generate(const TScenario& s) {
  // A fixed seed per scenario makes the records the same on every run.
  std::mt19937 random(s.Seed);
  std::uniform_real_distribution<double> chance(0, 1);
  std::lognormal_distribution<double> millis(4.5, 0.6);
  std::vector<TPingRecord> records;
  uint32_t run = 1;
  bool failing = false;
  for (int i = 0; i < s.Pings; ++i) {
    if (chance(random) < s.NewRun) ++run;
    TPingRecord r;
    r.Run = run;
    // The jitter is under a third of a step, so times strictly increase: ping i is before start +
    // i*step + step/3, ping i+1 at or after start + (i+1)*step.
    r.TimeMs = kStartMs + qint64(i) * s.StepMs + static_cast<qint64>(chance(random) * s.StepMs / 3);
    r.Site = QStringLiteral("site%1.example").arg(i % 5);
    failing = chance(random) < (failing ? s.FailStay : s.FailStart);
    // The lognormal has a median of about 90 ms (e to the 4.5), and the cap keeps rare draws at
    // 20000 ms.
    r.Millis = std::min(20000, static_cast<int32_t>(millis(random)));
    if (chance(random) < s.Cancel) {
      r.Outcome = TPingOutcome::Canceled;
    } else if (failing) {
      r.Outcome = TPingOutcome::Failure;
      // Odd and even pings alternate between two messages, so the texts table gets both.
      r.Error =
          i % 2 ? QStringLiteral("Operation timed out") : QStringLiteral("Connection refused");
    }
    // For Millis 100: lookup 12 (or none three times in ten), connect 25, TLS 50 except on every
    // third ping, first byte 75.
    if (s.Phases && r.Outcome == TPingOutcome::Success) {
      // A lookup from the cache now and then leaves no lookup phase.
      r.Times.LookupMs = chance(random) < 0.3 ? -1 : r.Millis / 8;
      r.Times.ConnectMs = r.Millis / 4;
      r.Times.TlsMs = i % 3 ? r.Millis / 2 : -1;
      r.Times.FirstByteMs = r.Millis * 3 / 4;
    }
    records.push_back(r);
  }
  return records;
}

// Exact medians of each phase, as the summary gives them.
std::optional<double> PhaseMedianSeconds(const std::vector<TPingRecord>& records,
                                         TProbeTimes::TPhase phase) {
  std::vector<int32_t> v;
  for (const TPingRecord& r : records)
    if (r.Outcome == TPingOutcome::Success && r.Times.PhaseMs(phase) >= 0)
      v.push_back(r.Times.PhaseMs(phase));
  // No value when no ping has the phase, as in the scenarios without phases.
  if (v.empty()) return std::nullopt;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return (n % 2 ? v[n / 2] : (v[n / 2] + v[n / 2 - 1]) / 2.0) / 1000.0;
}

// Half-open like the source's ranges: FromMs is included, ToMs is not.
std::vector<TPingRecord> In(const std::vector<TPingRecord>& records, const THistoryRange& range) {
  std::vector<TPingRecord> in;
  for (const TPingRecord& r : records)
    if (r.TimeMs >= range.FromMs && r.TimeMs < range.ToMs) in.push_back(r);
  return in;
}

// What the memory of one program run says about the same pings.
TPingSummary Reference(const std::vector<TPingRecord>& records) {
  TPingHistory history(static_cast<int>(records.size()) + 1);
  // Generated runs start at 1, so starting from 0 makes the first record start a run.
  uint32_t run = 0;
  for (const TPingRecord& r : records) {
    if (r.Run != run) history.StartRun();
    run = r.Run;
    history.Add(r);
  }
  return history.Summarize();
}

void ExpectNear(double exact, double got, const char* what) {
  // Allowed difference is 1 % of the exact value or 0.001, whichever is larger: 0.25 s may be off
  // by 0.0025, 0.05 s by 0.001.
  EXPECT_LE(std::abs(exact - got), std::max(0.001, 0.01 * exact)) << what;
}

// Outages must agree in both presence and every field.
void ExpectSameOutage(const std::optional<TOutage>& a, const std::optional<TOutage>& b) {
  ASSERT_EQ(a.has_value(), b.has_value());
  if (!a) return;
  EXPECT_EQ(a->StartMs, b->StartMs);
  EXPECT_EQ(a->EndMs, b->EndMs);
  EXPECT_EQ(a->FailedPings, b->FailedPings);
  EXPECT_EQ(a->Ended, b->Ended);
}

// Exact: the figures must be the same; else the percentiles within 1 % or
// 1 ms, everything else the same.
void ExpectSummary(const std::vector<TPingRecord>& records, const TPingSummary& got, bool exact) {
  // Counts, availability and the longest outage are compared exactly whichever way the figures
  // were read.
  const TPingSummary want = Reference(records);
  EXPECT_EQ(want.Successes, got.Successes);
  EXPECT_EQ(want.Failures, got.Failures);
  EXPECT_EQ(want.Canceled, got.Canceled);
  EXPECT_DOUBLE_EQ(want.AvailabilityPercent, got.AvailabilityPercent);
  ExpectSameOutage(want.LongestOutage, got.LongestOutage);
  const std::optional<double> gotPhases[] = {got.LookupMedianSeconds, got.ConnectMedianSeconds,
                                             got.TlsMedianSeconds, got.FirstByteMedianSeconds};
  for (int p = 0; p < TProbeTimes::kPhaseCount; ++p) {
    const auto wantPhase = PhaseMedianSeconds(records, static_cast<TProbeTimes::TPhase>(p));
    ASSERT_EQ(wantPhase.has_value(), gotPhases[p].has_value()) << "phase " << p;
    if (!wantPhase) continue;
    if (exact)
      EXPECT_DOUBLE_EQ(*wantPhase, *gotPhases[p]) << "phase " << p;
    else
      ExpectNear(*wantPhase, *gotPhases[p], "phase median");
  }
  if (exact) {
    EXPECT_DOUBLE_EQ(want.MedianSeconds, got.MedianSeconds);
    EXPECT_DOUBLE_EQ(want.Percentile95Seconds, got.Percentile95Seconds);
  } else {
    ExpectNear(want.MedianSeconds, got.MedianSeconds, "median");
    ExpectNear(want.Percentile95Seconds, got.Percentile95Seconds, "95th percentile");
  }
}

// The spans of consecutive pings of one run, as the chart shows them.
std::vector<THistoryRunSpan> Spans(const std::vector<TPingRecord>& records) {
  std::vector<THistoryRunSpan> spans;
  uint32_t run = 0;
  for (const TPingRecord& r : records) {
    const qint64 end = r.TimeMs + r.Millis;
    if (spans.empty() || r.Run != run)
      spans.push_back({r.TimeMs, end});
    else
      spans.back().EndMs = std::max(spans.back().EndMs, end);
    run = r.Run;
  }
  return spans;
}

// The scenario's pings in the file, with the figures of every hour.
std::vector<TPingRecord> FillWithHours(TTestHistoryFile& file, const TScenario& scenario) {
  const std::vector<TPingRecord> records = Generate(scenario);
  file.Insert(records);
  // Updating two hours past the last ping makes every hour of the pings count as complete.
  EXPECT_TRUE(history_rollups::Update(file.Db(), records.back().TimeMs + 2 * kHourMs, nullptr));
  return records;
}

class DiskSourceTest : public ::testing::TestWithParam<TScenario> {};

TEST_P(DiskSourceTest, FiguresMatchTheMemoryHistoryWithAndWithoutHourFigures) {
  const std::vector<TPingRecord> records = Generate(GetParam());
  TTestHistoryFile file;
  file.Insert(records);
  const qint64 first = records.front().TimeMs;
  const qint64 last = records.back().TimeMs;
  // The first range covers exactly all pings, so last + 1 includes the last; the third covers
  // everything.
  const THistoryRange ranges[] = {{first, last + 1},
                                  // Cut in the middle of hours at both ends.
                                  {first + 37 * 60 * 1000, last - 53 * 60 * 1000},
                                  {0, std::numeric_limits<qint64>::max()}};
  // Rollups: none yet, then every complete hour; the largest figures read
  // from the hours' histograms (exactUpTo 0) or from every ping.
  for (const bool rollups : {false, true}) {
    if (rollups) {
      ASSERT_TRUE(history_rollups::Update(file.Db(), last + 2 * kHourMs, nullptr));
      ASSERT_GT(file.RollupRows(), 0);
    }
    // With kExactUpTo the largest figures are read from every ping; with 0 they come from hour
    // histograms once rollups exist, which is the only case where nearness is accepted.
    for (const qint64 exactUpTo : {TDiskHistorySource::kExactUpTo, qint64(0)}) {
      TDiskHistorySource source(file.Path(), exactUpTo);
      for (const THistoryRange& range : ranges) {
        SCOPED_TRACE(testing::Message() << "rollups " << rollups << " exactUpTo " << exactUpTo
                                        << " range " << range.FromMs - first);
        const std::vector<TPingRecord> in = In(records, range);
        EXPECT_EQ(qint64(in.size()), source.Count(range));
        ExpectSummary(in, source.Summarize(range), exactUpTo > 0 || !rollups);
        const std::vector<THistoryRunSpan> spans = source.RunSpans(range);
        const std::vector<THistoryRunSpan> want = Spans(in);
        ASSERT_EQ(want.size(), spans.size());
        for (size_t i = 0; i < want.size(); ++i) {
          EXPECT_EQ(want[i].StartMs, spans[i].StartMs);
          EXPECT_EQ(want[i].EndMs, spans[i].EndMs);
        }
      }
    }
  }
}

TEST_P(DiskSourceTest, ColumnsFromHourFiguresMatchTheExactOnes) {
  const std::vector<TPingRecord> records = Generate(GetParam());
  TTestHistoryFile file;
  file.Insert(records);
  const THistoryRange range{records.front().TimeMs - 5000, records.back().TimeMs + 7000};
  TDiskHistorySource exact(file.Path());
  ASSERT_TRUE(history_rollups::Update(file.Db(), range.ToMs + 2 * kHourMs, nullptr));
  // The second source reads from hour figures once Update has run; the first was opened before it,
  // reading every ping.
  TDiskHistorySource fromHours(file.Path(), 0);
  // Some columns hold whole hours, some only parts.
  for (const int n : {3, 7, 200}) {
    SCOPED_TRACE(n);
    const std::vector<THistoryColumn> want = exact.Columns(range, n);
    const std::vector<THistoryColumn> got = fromHours.Columns(range, n);
    ASSERT_EQ(size_t(n), want.size());
    ASSERT_EQ(want.size(), got.size());
    int pings = 0;
    for (size_t c = 0; c < want.size(); ++c) {
      EXPECT_EQ(want[c].FromMs, got[c].FromMs);
      EXPECT_EQ(want[c].ToMs, got[c].ToMs);
      EXPECT_EQ(want[c].Successes, got[c].Successes);
      EXPECT_EQ(want[c].Failures, got[c].Failures);
      EXPECT_EQ(want[c].MinMs, got[c].MinMs);
      EXPECT_EQ(want[c].MaxMs, got[c].MaxMs);
      ExpectNear(want[c].MedianMs, got[c].MedianMs, "column median");
      ExpectNear(want[c].MedianTimes.ConnectMs, got[c].MedianTimes.ConnectMs, "connect");
      pings += want[c].Successes + want[c].Failures;
    }
    // Columns count only successes and failures, so their sum must equal the non-cancelled pings
    // in the range.
    const std::vector<TPingRecord> in = In(records, range);
    EXPECT_EQ(
        std::count_if(in.begin(), in.end(),
                      [](const TPingRecord& r) { return r.Outcome != TPingOutcome::Canceled; }),
        pings);
  }
}

// Each instance is named after its scenario's Name, which googletest requires to be letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, DiskSourceTest,
    ::testing::Values(TScenario{"OutagesAcrossHours", 1, 1500, 60000, 0.03, 0.9, 0.002, 0.01, true},
                      TScenario{"NewRunsEndOutages", 2, 1500, 45000, 0.2, 0.7, 0.08, 0.0, true},
                      TScenario{"CancelledInOutages", 3, 1500, 30000, 0.1, 0.8, 0.01, 0.25, true},
                      TScenario{"NoPhases", 4, 1200, 50000, 0.05, 0.6, 0.01, 0.02, false},
                      TScenario{"OnePingASecond", 5, 6000, 1000, 0.01, 0.95, 0.001, 0.01, true},
                      TScenario{"NothingButFailures", 6, 400, 40000, 1.0, 1.0, 0.02, 0.05, false}),
    [](const testing::TestParamInfo<TScenario>& info) { return std::string(info.param.Name); });

// A file of 2,000 pings, 20 s apart, with the figures of every hour.
class DiskSourceFileTest : public ::testing::Test {
 protected:
  // Members start in declaration order: the file exists before records_ fills it, and source_
  // opens it afterwards.
  TTestHistoryFile file_;
  const std::vector<TPingRecord> records_ =
      FillWithHours(file_, {"File", 7, 2000, 20000, 0.05, 0.7, 0.01, 0.05, true});
  TDiskHistorySource source_{file_.Path()};
  const THistoryRange all_{0, std::numeric_limits<qint64>::max()};
};

TEST_F(DiskSourceFileTest, PagesReadNewestFirstFromEitherEnd) {
  // The range starts at record 100 and stops before record 1900, so it holds indices 100 to 1899,
  // 1800 pings, as the times strictly increase.
  const THistoryRange range{records_[100].TimeMs, records_[1900].TimeMs};
  const qint64 total = 1800;
  ASSERT_EQ(total, source_.Count(range));
  struct TCase {
    qint64 Offset;
    int Count;
    int Expected;
  };
  for (const TCase& c :
       {TCase{0, 50, 50}, TCase{777, 40, 40}, TCase{total - 30, 50, 30}, TCase{total, 10, 0}}) {
    SCOPED_TRACE(c.Offset);
    const std::vector<TPingRecord> page = source_.Page(range, c.Offset, c.Count);
    ASSERT_EQ(size_t(c.Expected), page.size());
    for (size_t i = 0; i < page.size(); ++i) {
      // Pages go newest first, so offset o, item i is record 1899 - o - i: offset 777, item 0 is
      // record 1122.
      const TPingRecord& want = records_[1899 - c.Offset - i];
      EXPECT_EQ(want.TimeMs, page[i].TimeMs);
      EXPECT_EQ(want.Run, page[i].Run);
      EXPECT_EQ(want.Outcome, page[i].Outcome);
      EXPECT_EQ(want.Millis, page[i].Millis);
      EXPECT_EQ(want.Site, page[i].Site);
      EXPECT_EQ(want.Error, page[i].Error);
      EXPECT_EQ(want.Times.TlsMs, page[i].Times.TlsMs);
      EXPECT_EQ(want.Times.LookupMs, page[i].Times.LookupMs);
    }
  }
}

TEST_F(DiskSourceFileTest, ClearEmptiesPingsAndHourFigures) {
  QString error;
  // Clear must empty both the pings and the hour figures.
  ASSERT_TRUE(source_.Clear(&error)) << error.toStdString();
  EXPECT_EQ(0, source_.Count(all_));
  EXPECT_EQ(0, source_.Summarize(all_).Successes);
  EXPECT_EQ(0, file_.RollupRows());
  // No file: nothing to read, and none made.
  TDiskHistorySource missing(file_.Path() + QStringLiteral(".none"));
  EXPECT_EQ(0, missing.Count(all_));
  // Clearing a missing file succeeds and leaves no file behind.
  EXPECT_TRUE(missing.Clear(&error));
  EXPECT_FALSE(QFile::exists(file_.Path() + QStringLiteral(".none")));
}

TEST_F(DiskSourceFileTest, EachThreadReadsThroughItsOwnConnection) {
  ASSERT_EQ(2000, source_.Count(all_));
  // A Qt SQL connection refuses a thread other than its own.
  qint64 counts[2] = {0, 0};
  for (qint64& count : counts) {
    // Each worker reads through the same source from a thread of its own; the threads run one
    // after the other.
    std::unique_ptr<QThread> worker(QThread::create([&] { count = source_.Count(all_); }));
    worker->start();
    ASSERT_TRUE(worker->wait(5000));
  }
  EXPECT_EQ(2000, counts[0]);
  EXPECT_EQ(2000, counts[1]);
}

TEST(HourRollupsTest, OnlyCompleteHoursGetFiguresAndForeignOnesAreRebuilt) {
  const std::vector<TPingRecord> records =
      Generate({"Hours", 9, 300, 60000, 0.05, 0.7, 0.01, 0.05, true});
  TTestHistoryFile file;
  file.Insert(records);
  // lastHour is the index of the hour holding the last ping.
  const qint64 lastHour = records.back().TimeMs / kHourMs;
  // Ten minutes after the last ping's hour ended, it is not complete yet
  // (a long ping may still come).
  ASSERT_TRUE(history_rollups::Update(file.Db(), (lastHour + 1) * kHourMs + 5 * 60000, nullptr));
  // Every hour before the last ping's one gets figures: pings from hour 10 to hour 15 give 5 rows,
  // 10 to 14.
  const int hours = static_cast<int>(lastHour - records.front().TimeMs / kHourMs);
  EXPECT_EQ(hours, file.RollupRows());
  QSqlQuery query(file.Db());
  // The figures of the hour before the last are overwritten with bytes not in the current format.
  ASSERT_TRUE(query.exec(
      QStringLiteral("UPDATE hour_rollups SET data = X'7f00' WHERE hour = %1").arg(lastHour - 1)));
  // Two hours on, the last ping's hour is complete too, giving one row more, and the overwritten
  // row is rebuilt.
  ASSERT_TRUE(history_rollups::Update(file.Db(), (lastHour + 2) * kHourMs, nullptr));
  EXPECT_EQ(hours + 1, file.RollupRows());
  ASSERT_TRUE(query.exec(
      QStringLiteral("SELECT data FROM hour_rollups WHERE hour = %1").arg(lastHour - 1)));
  ASSERT_TRUE(query.next());
  // The first byte of the rebuilt data is the current format again.
  EXPECT_EQ(history_figures::TFigures::kFormat, uint8_t(query.value(0).toByteArray().at(0)));
}

}  // namespace
