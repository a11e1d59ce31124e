/*
 * Replays scripted pings into TPingHistory and TConnectionNotice and checks what they report. Play
 * turns each TPing into a TPingRecord through Record and passes it to Add, or calls StartRun for
 * an 'R' step, so a new run closes any open outage. The table test compares each Summarize result
 * and its SummaryText with expected figures. Other tests cover the outage list, the capacity bound
 * with its signals, the bounded store of error texts, memory use, CSV export, FormatDuration, and
 * notices fed one ping at a time with EndRun between runs. The fixture sets the default locale to
 * US English so that number texts match, and restores the system locale afterwards.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <functional>
#include <optional>
#include <vector>

#include "pinger/connection_notice.h"
#include "pinger/ping_history.h"

namespace {

// 14:00 today, so that outage times carry no date.
qint64 At(int seconds) {
  // The base is static, so every call in the process shares one 14:00. The 1000LL keeps the
  // product 64-bit, so At(400000), used by the bound test, cannot overflow int.
  static const qint64 base = QDateTime(QDate::currentDate(), QTime(14, 0)).toMSecsSinceEpoch();
  return base + seconds * 1000LL;
}

// One ping of a script: its start (seconds after 14:00), how it ended
// ('S' success, 'F' failure, 'C' cancelled, 'R' starts a new ping run and is
// no ping) and how long it took.
struct TPing {
  int AtSeconds;
  char Kind;
  int Millis = 0;
  // Record copies this text only for 'F', so for other kinds it has no effect.
  const char* Error = "Operation timed out";
  const char* Site = "example.com";
  // Five marks in milliseconds, with -1 for a phase the ping never reached. The phase figures
  // below are differences between successive marks.
  TProbeTimes Times = {};
};

TPingRecord Record(const TPing& p) {
  TPingRecord r;
  r.TimeMs = At(p.AtSeconds);
  r.Millis = p.Millis;
  // Every kind other than 'S' or 'F' maps to Canceled. Play and the notice loop handle 'R'
  // themselves and never pass it here.
  r.Outcome = p.Kind == 'S'   ? TPingOutcome::Success
              : p.Kind == 'F' ? TPingOutcome::Failure
                              : TPingOutcome::Canceled;
  r.Site = QString::fromUtf8(p.Site);
  // Successes and cancellations keep the default Error of TPingRecord, so the Error field of a
  // script matters only for failures.
  if (p.Kind == 'F') r.Error = QString::fromUtf8(p.Error);
  r.Times = p.Times;
  return r;
}

// Steps run in script order, so a StartRun between two failures splits them into separate outages.
void Play(TPingHistory& history, const std::vector<TPing>& script) {
  for (const TPing& p : script) {
    if (p.Kind == 'R') {
      history.StartRun();
    } else {
      history.Add(Record(p));
    }
  }
}

// Twelve failures 35 s apart from 14:02, then a success at 14:09.
std::vector<TPing> SevenMinuteOutage() {
  std::vector<TPing> s{{0, 'S', 200}};
  // The failures start at 120, 155, … 505 s, that is 14:02:00 to 14:08:25. The success at 540 s
  // (14:09) ends the outage, giving 420 s = 7 min and 12 failed pings.
  for (int i = 0; i < 12; ++i) s.push_back({120 + 35 * i, 'F', 10000});
  s.push_back({540, 'S', 300});
  return s;
}

class PingHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

struct TFigures {
  const char* Name;
  std::vector<TPing> Script;
  int Successes, Failures, Canceled;
  double Availability, Median, P95;
  std::optional<TOutage> Longest;  // start and end as At() times
  // nullptr skips the SummaryText check for that row.
  const char* Summary;
};

TEST_F(PingHistoryTest, OutcomesGiveTheFigures) {
  // Cancelled pings count toward neither side of availability, so two successes out of four
  // counted pings give 50. An outage runs from its first failure to the next success. When its run
  // ends instead, or the pings stop, it runs to the last failure's start plus that failure's
  // duration: At(40) + 10 s gives At(50) with Ended false. The longest outage is picked by time,
  // so 100→800 s with two pings beats 0→40 s with four. With no successes, the median and the
  // percentile stay 0 and the summary omits them.
  const TFigures cases[] = {
      {"nothing yet", {}, 0, 0, 0, 0, 0, 0, std::nullopt, "No pings yet."},
      {"only cancelled pings count for nothing",
       {{0, 'C', 900}, {20, 'C'}},
       0,
       0,
       2,
       0,
       0,
       0,
       std::nullopt,
       "No pings yet."},
      {"all succeed",
       {{0, 'S', 300}, {15, 'S', 100}, {30, 'S', 200}},
       3,
       0,
       0,
       100,
       0.2,
       0.3,
       std::nullopt,
       "Successes: 3, failures: 0, availability: 100.00 %, median: 0.20 s, 95th percentile: "
       "0.30 s. No outage."},
      {"an even count takes the mean of the middle two",
       {{0, 'S', 400}, {15, 'S', 100}, {30, 'S', 300}, {45, 'S', 200}},
       4,
       0,
       0,
       100,
       0.25,
       0.4,
       std::nullopt,
       nullptr},
      {"the 95th percentile is the nearest rank",
       [] {
         std::vector<TPing> s;
         // Forty successes of 10…400 ms. The median of an even count is (200 + 210) / 2 = 205 ms.
         // The nearest rank for the 95th percentile is ceil(0.95 × 40) = 38, which is 380 ms.
         for (int i = 1; i <= 40; ++i) s.push_back({i * 15, 'S', i * 10});
         return s;
       }(),
       40, 0, 0, 100, 0.205, 0.38, std::nullopt, nullptr},
      {"a cancelled ping is left out and does not end an outage",
       {{0, 'S', 100}, {15, 'F', 2000}, {30, 'C', 5000}, {45, 'F', 1000}, {60, 'S', 300}},
       2,
       2,
       1,
       50,
       0.2,
       0.3,
       TOutage{At(15), At(60), 2, true},
       nullptr},
      {"the example outage", SevenMinuteOutage(), 2, 12, 0, 100.0 * 2 / 14, 0.25, 0.3,
       TOutage{At(120), At(540), 12, true},
       "Successes: 2, failures: 12, availability: 14.29 %, median: 0.25 s, 95th percentile: "
       "0.30 s. Longest outage: 14:02-14:09 (7 min, 12 failed pings)"},
      {"the longest outage is the longest in time, not in pings",
       {{0, 'F'},
        {10, 'F'},
        {20, 'F'},
        {30, 'F'},
        {40, 'S', 100},
        {100, 'F', 1000},
        {700, 'F', 1000},
        {800, 'S', 100}},
       2,
       6,
       0,
       25,
       0.1,
       0.1,
       TOutage{At(100), At(800), 2, true},
       nullptr},
      {"an outage ends with its ping run",
       {{0, 'S', 100}, {10, 'F', 5000}, {40, 'F', 10000}, {0, 'R'}, {3600, 'S', 100}},
       2,
       2,
       0,
       50,
       0.1,
       0.1,
       TOutage{At(10), At(50), 2, false},
       nullptr},
      {"only failures",
       {{0, 'F', 1000}, {30, 'F', 1000}, {60, 'F', 1000}},
       0,
       3,
       0,
       0,
       0,
       0,
       TOutage{At(0), At(61), 3, false},
       "Successes: 0, failures: 3, availability: 0.00 %. Longest outage: 14:00-14:01 (1 min, 3 "
       "failed pings)"},
      {"one failed ping",
       {{0, 'S', 100}, {30, 'F', 1000}, {75, 'S', 100}},
       2,
       1,
       0,
       100.0 * 2 / 3,
       0.1,
       0.1,
       TOutage{At(30), At(75), 1, true},
       "Successes: 2, failures: 1, availability: 66.67 %, median: 0.10 s, 95th percentile: 0.10 "
       "s. Longest outage: 14:00:30-14:01:15 (45 s, 1 failed ping)"},
      {"the phase medians over the successes that went through each phase",
       {{0, 'S', 200, "", "a", {10, 30, -1, 130, 200}},
        {15, 'S', 400, "", "a", {20, 50, 150, 350, 400}},
        {30, 'S', 300, "", "a", {30, 40, 100, 290, 300}},
        {45, 'F', 1000, "x", "a", {5, 900, -1, -1, 1000}}},
       3,
       1,
       0,
       75,
       0.3,
       0.4,
       TOutage{At(45), At(46), 1, false},
       "Successes: 3, failures: 1, availability: 75.00 %, median: 0.30 s, 95th percentile: 0.40 "
       "s, median lookup: 0.02 s, median connect: 0.02 s, median TLS: 0.08 s, median first byte: "
       "0.19 s. Longest outage: 14:00:45-14:00:46 (1 s, 1 failed ping)"},
  };
  for (const TFigures& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh history for each row, so no row sees the pings of another.
    TPingHistory history;
    Play(history, c.Script);
    const TPingSummary s = history.Summarize();
    EXPECT_EQ(s.Successes, c.Successes);
    EXPECT_EQ(s.Failures, c.Failures);
    EXPECT_EQ(s.Canceled, c.Canceled);
    EXPECT_NEAR(s.AvailabilityPercent, c.Availability, 1e-9);
    EXPECT_NEAR(s.MedianSeconds, c.Median, 1e-9);
    EXPECT_NEAR(s.Percentile95Seconds, c.P95, 1e-9);
    // ASSERT stops the whole test on a mismatch, so the optional below is never dereferenced while
    // empty.
    ASSERT_EQ(s.LongestOutage.has_value(), c.Longest.has_value());
    if (c.Longest) {
      EXPECT_EQ(s.LongestOutage->StartMs, c.Longest->StartMs);
      EXPECT_EQ(s.LongestOutage->EndMs, c.Longest->EndMs);
      EXPECT_EQ(s.LongestOutage->FailedPings, c.Longest->FailedPings);
      EXPECT_EQ(s.LongestOutage->Ended, c.Longest->Ended);
    }
    // Phase medians use only successes that reached each phase. Lookup is 10, 20, 30 → 20 ms.
    // Connect is 20, 30, 10 → 20 ms. TLS uses only the two successes with a TLS mark: 100 and 60 →
    // 80 ms. First byte is measured from TLS, or from connect where TLS is -1: 100, 200, 190 → 190
    // ms. In these rows, outages under a minute show seconds in their clock times.
    if (c.Summary != nullptr) {
      EXPECT_EQ(SummaryText(s), QString::fromUtf8(c.Summary));
    }
  }
}

TEST_F(PingHistoryTest, OutagesAreListedOldestFirstAndSplitByRuns) {
  TPingHistory history;
  Play(history, {{0, 'F', 1000},
                 {30, 'S', 100},
                 {60, 'F', 1000},
                 {90, 'F', 2000},
                 {0, 'R'},
                 {200, 'F', 500},
                 {230, 'S', 100}});
  // Failure at 0 ended by the success at 30. Failures at 60 and 90 cut off by StartRun end at 90 s
  // + 2000 ms = 92 s. The failure at 200 in the new run ends at the success at 230.
  const std::vector<TOutage> outages = history.Outages();
  ASSERT_EQ(outages.size(), 3u);
  const TOutage expected[] = {
      {At(0), At(30), 1, true}, {At(60), At(92), 2, false}, {At(200), At(230), 1, true}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(outages[i].StartMs, expected[i].StartMs);
    EXPECT_EQ(outages[i].EndMs, expected[i].EndMs);
    EXPECT_EQ(outages[i].FailedPings, expected[i].FailedPings);
    EXPECT_EQ(outages[i].Ended, expected[i].Ended);
  }
}

TEST_F(PingHistoryTest, OnlyTheLatestPingsAreKeptAndTheFiguresFollow) {
  // Capacity 5: from the sixth Add on, each Add drops the oldest ping.
  TPingHistory history(5);
  int added = 0;
  int dropping = 0;
  QObject::connect(&history, &TPingHistory::Added, [&] { ++added; });
  // AboutToAdd carries true only when the coming Add drops a ping, so summing it counts the drops:
  // 8 adds into 5 places give 3.
  QObject::connect(&history, &TPingHistory::AboutToAdd, [&](bool drops) { dropping += drops; });
  // Three failures, then five successes: the failures fall out.
  Play(history, {{0, 'F'},
                 {1, 'F'},
                 {2, 'F'},
                 {3, 'S', 100},
                 {4, 'S', 200},
                 {5, 'S', 300},
                 {6, 'S', 400},
                 {7, 'S', 500}});
  EXPECT_EQ(added, 8);
  EXPECT_EQ(dropping, 3);
  ASSERT_EQ(history.Count(), 5);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Index 0 is the oldest kept ping, here the one at 3 s.
    EXPECT_EQ(history.TimeMs(i), At(3 + i));
    EXPECT_EQ(history.At(i).Millis, 100 * (i + 1));
  }
  // The figures come from kept pings only, so the three dropped failures leave no failures and no
  // outage.
  const TPingSummary s = history.Summarize();
  EXPECT_EQ(s.Failures, 0);
  EXPECT_EQ(s.Successes, 5);
  EXPECT_FALSE(s.LongestOutage.has_value());

  // After Clear the next ping lands at index 0 again.
  history.Clear();
  EXPECT_EQ(history.Count(), 0);
  EXPECT_EQ(SummaryText(history.Summarize()), "No pings yet.");
  Play(history, {{9, 'S', 700}});
  EXPECT_EQ(history.At(0).Millis, 700);
}

// Texts no kept ping uses any more are dropped, and the kept pings keep
// their own texts through the pruning.
TEST_F(PingHistoryTest, EverNewErrorTextsStayBounded) {
  // 20000 distinct error texts pass through ten places. Staying under 1 MiB needs texts of dropped
  // pings to be freed, not kept.
  TPingHistory history(10);
  std::vector<QByteArray> texts;
  for (int i = 0; i < 20000; ++i) texts.push_back("Error number " + QByteArray::number(i));
  for (int i = 0; i < 20000; ++i) {
    TPing p{i, 'F', 10, texts[static_cast<size_t>(i)].constData(), "same.example"};
    history.Add(Record(p));
  }
  EXPECT_LT(history.MemoryBytes(), 1u << 20);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    // The kept pings are the last ten, 19990 to 19999, oldest first.
    EXPECT_EQ(history.At(i).Error, QString::fromLatin1(texts[static_cast<size_t>(19990 + i)]));
    EXPECT_EQ(history.At(i).Site, "same.example");
  }
}

// Every ping with a text of its own (a server can choose the byte counts of
// "Connection closed after N of M body bytes"): the store of texts stays
// bounded; each ping keeps its text whole (cut to 256 characters) while there
// is room, else with its digits folded to "N", else a shared marker.
TEST_F(PingHistoryTest, AllDifferentTextsStayBoundedAndReadable) {
  struct TCase {
    const char* Name;
    int Pings;
    std::function<QString(int)> Text;
    QString Newest;  // what the newest ping's text reads
  };
  // These texts differ only in digits, so folding digits to N merges them into one text.
  const auto closed = [](int i) {
    return QStringLiteral("Connection closed after %1 of %2 body bytes").arg(i).arg(i + 7);
  };
  // Five base-26 letters from i: texts with no digits, which folding cannot merge.
  const auto letters = [](int i) {
    QString s;
    for (int k = 0; k < 5; ++k, i /= 26) s += QChar('a' + i % 26);
    return s;
  };
  const TCase cases[] = {
      {"byte counts chosen by the server", 100000, closed,
       "Connection closed after N of N body bytes"},
      {"four times the bound", 400000, closed, "Connection closed after N of N body bytes"},
      {"texts without digits", 100000, [&](int i) { return "Refused by " + letters(i); },
       TPingHistory::kNotKeptText},
      {"long texts", 20000, [&](int i) { return letters(i).repeated(2000); },
       TPingHistory::kNotKeptText},
  };
  const QRegularExpression digits(QStringLiteral("\\d+"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPingHistory history;
    for (int i = 0; i < c.Pings; ++i) {
      TPingRecord r;
      r.TimeMs = At(i);
      r.Outcome = TPingOutcome::Failure;
      r.Site = QStringLiteral("example.com");
      r.Error = c.Text(i);
      history.Add(r);
    }
    EXPECT_LE(history.MemoryBytes(), 10u * 1000 * 1000);
    EXPECT_LE(history.TextCount(), 4096);
    // Index in the script of the oldest kept ping. It is 0 when every ping fits in the default
    // capacity, and 300000 for the 400000-ping row.
    const int first = c.Pings - history.Count();
    int whole = 0;
    for (int i = 0; i < history.Count(); ++i) {
      const TPingRecord r = history.At(i);
      QString text = c.Text(first + i);
      // A kept whole text is cut to 255 characters plus an ellipsis, 256 in all.
      if (text.size() > 256) text = text.left(255) + QChar(0x2026);
      whole += r.Error == text;
      // Any other form fails the row once and stops the scan, so one broken row reports a single
      // message.
      if (r.Error != text && r.Error != QString(text).replace(digits, "N") &&
          r.Error != TPingHistory::kNotKeptText) {
        ADD_FAILURE() << i << ": " << r.Error.toStdString();
        break;
      }
      ASSERT_EQ(r.Site, "example.com");
    }
    EXPECT_GE(whole, 3000);
    // By the newest ping the room for whole texts is used up, so it reads either the folded form
    // or the shared marker.
    EXPECT_EQ(history.At(history.Count() - 1).Error, c.Newest);
  }
}

TEST_F(PingHistoryTest, AHundredThousandPingsTakeLessThanTenMegabytes) {
  TPingHistory history;
  const char* errors[] = {"Operation timed out", "Connection refused", "Host not found"};
  std::vector<QByteArray> sites;
  for (int i = 0; i < 26; ++i) sites.push_back("site" + QByteArray::number(i) + ".example.com");
  for (int i = 0; i < 120000; ++i) {
    // Every seventh ping fails, with three error texts and 26 sites, so only a few distinct texts
    // exist.
    TPing p{i * 15, i % 7 == 0 ? 'F' : 'S', 100 + i % 900, errors[i % 3],
            sites[static_cast<size_t>(i % 26)].constData()};
    history.Add(Record(p));
  }
  EXPECT_EQ(history.Count(), TPingHistory::kDefaultCapacity);
  EXPECT_LT(history.MemoryBytes(), 10u * 1000 * 1000);
  // 120000 adds leave the last 100000. The oldest kept ping is number 20000, at 20000 × 15 s.
  EXPECT_EQ(history.TimeMs(0), At(20000 * 15));
}

TEST_F(PingHistoryTest, CsvFollowsTheRulesOfTheFormat) {
  TPingHistory history;
  Play(history, {{5, 'S', 250, "", "plain.example", {12, 40, 160, 245, 250}},
                 {20, 'F', 10000, "Refused, \"hard\"\nsecond line",
                  "b\xc3\xbc"
                  "cher.example"},
                 {35, 'C', 777, "", "plain.example"},
                 {50, 'F', 1500, "", "x.example", {3, 1500, -1, -1, 1500}}});
  // Rows are newest first and end with CRLF. A field holding a comma, quote or newline is quoted,
  // its quotes are doubled, and the newline stays inside the field. An empty error reads "Socket
  // error", and a cancelled row leaves every number blank. Phases are mark differences with three
  // decimals: 12, 40, 160, 245 give 0.012, 0.028, 0.120, 0.085. For the failure, 3 and 1500 give
  // 0.003 and 1.497, and the -1 marks give blanks. The UTF-8 site is written unchanged.
  const QByteArray expected =
      "Time,Site,Result,Seconds,Lookup,Connect,TLS,First byte\r\n" +
      QDateTime::fromMSecsSinceEpoch(At(50)).toString("yyyy-MM-dd HH:mm:ss").toUtf8() +
      ",x.example,Socket error,1.500,0.003,1.497,,\r\n" +
      QDateTime::fromMSecsSinceEpoch(At(35)).toString("yyyy-MM-dd HH:mm:ss").toUtf8() +
      ",plain.example,Cancelled,,,,,\r\n" +
      QDateTime::fromMSecsSinceEpoch(At(20)).toString("yyyy-MM-dd HH:mm:ss").toUtf8() +
      ",b\xc3\xbc"
      "cher.example,\"Refused, \"\"hard\"\"\nsecond line\",10.000,,,,\r\n" +
      QDateTime::fromMSecsSinceEpoch(At(5)).toString("yyyy-MM-dd HH:mm:ss").toUtf8() +
      ",plain.example,OK,0.250,0.012,0.028,0.120,0.085\r\n";
  EXPECT_EQ(history.ToCsv(), expected);
}

TEST(DurationTextTest, WholeUnitsCutDown) {
  // Values are cut down, never rounded, and negatives read 0 s. Under a minute shows seconds,
  // under an hour shows whole minutes (7 min 59 s reads 7 min), and from an hour up shows hours
  // plus minutes if any, never days.
  const std::pair<qint64, const char*> cases[] = {
      {-5, "0 s"},
      {0, "0 s"},
      {45000, "45 s"},
      {59999, "59 s"},
      {60000, "1 min"},
      {7 * 60000 + 59000, "7 min"},
      {3599999, "59 min"},
      {3600000, "1 h"},
      {(2 * 60 + 5) * 60000LL, "2 h 5 min"},
      {30 * 3600000LL + 60000, "30 h 1 min"},
  };
  for (const auto& [ms, text] : cases) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(FormatDuration(ms), text);
  }
}

struct TNoticeCase {
  const char* Name;
  // Each step: a ping, and whether notices are on for it.
  std::vector<std::pair<TPing, bool>> Steps;
  // Step indices count the 'R' steps too.
  std::vector<std::pair<int, const char*>> Expected;  // step index, summary
};

TEST(ConnectionNoticeTest, LostAfterThreeFailuresInARunBackAtTheNextSuccess) {
  // A loss is announced at the third failure in a row within a run, and back at the next success.
  // Back is timed from the first failure: 10→430 s gives 7 min, 100→7600 s gives 2 h 5 min.
  // Failures seen while notices are off still count, so the first failure after switching on
  // announces. Across a Stop only time inside runs counts: 0 to 20 s plus 5 s before, and 300→320
  // s after, give 45 s.
  const TNoticeCase cases[] = {
      {"off: nothing",
       {{{0, 'F'}, false}, {{30, 'F'}, false}, {{60, 'F'}, false}, {{420, 'S', 100}, false}},
       {}},
      {"two failures are no loss",
       {{{0, 'F'}, true},
        {{30, 'F'}, true},
        {{60, 'S', 100}, true},
        {{90, 'F'}, true},
        {{120, 'F'}, true},
        {{150, 'S'}, true}},
       {}},
      {"one notice for a long run, back timed from its first failure",
       {{{0, 'S', 100}, true},
        {{10, 'F'}, true},
        {{40, 'F'}, true},
        {{70, 'F'}, true},
        {{100, 'F'}, true},
        {{130, 'F'}, true},
        {{430, 'S', 0}, true}},
       {{3, "Internet connection lost"}, {6, "Internet connection back after 7 min"}}},
      {"a cancelled ping neither breaks nor counts",
       {{{0, 'F'}, true},
        {{30, 'C'}, true},
        {{60, 'F'}, true},
        {{90, 'C'}, true},
        {{120, 'F'}, true},
        {{165, 'S', 0}, true}},
       {{4, "Internet connection lost"}, {5, "Internet connection back after 2 min"}}},
      {"seconds and hours",
       {{{0, 'F'}, true},
        {{10, 'F'}, true},
        {{20, 'F'}, true},
        {{45, 'S', 0}, true},
        {{100, 'F'}, true},
        {{110, 'F'}, true},
        {{120, 'F'}, true},
        {{100 + 7500, 'S', 0}, true}},
       {{2, "Internet connection lost"},
        {3, "Internet connection back after 45 s"},
        {6, "Internet connection lost"},
        {7, "Internet connection back after 2 h 5 min"}}},
      {"switched on during a loss: announced at the next failure",
       {{{0, 'F'}, false},
        {{30, 'F'}, false},
        {{60, 'F'}, false},
        {{90, 'F'}, true},
        {{120, 'S', 0}, true}},
       {{3, "Internet connection lost"}, {4, "Internet connection back after 2 min"}}},
      {"switched off during a loss: no word of its end",
       {{{0, 'F'}, true},
        {{30, 'F'}, true},
        {{60, 'F'}, true},
        {{120, 'S', 0}, false},
        {{150, 'F'}, true},
        {{180, 'S', 0}, true}},
       {{2, "Internet connection lost"}}},
      // 'R' ends the ping run (Stop, or the Start of the next run).
      {"failures on both sides of a Stop are no row",
       {{{0, 'F', 2000}, true},
        {{10, 'F', 2000}, true},
        {{12, 'R'}, true},
        {{42, 'R'}, true},
        {{42, 'F', 2000}, true},
        {{54, 'S', 0}, true}},
       {}},
      {"a loss announced before a Stop: no second notice, back after the time inside the runs",
       {{{0, 'F', 0}, true},
        {{10, 'F', 0}, true},
        {{20, 'F', 5000}, true},
        {{30, 'R'}, true},
        {{300, 'R'}, true},
        {{300, 'F', 0}, true},
        {{305, 'F', 0}, true},
        {{310, 'F', 0}, true},
        {{320, 'S', 0}, true}},
       {{2, "Internet connection lost"}, {8, "Internet connection back after 45 s"}}},
      {"a loss announced before a Stop, the next run starts with a success",
       {{{0, 'F', 0}, true},
        {{10, 'F', 0}, true},
        {{20, 'F', 0}, true},
        {{25, 'R'}, true},
        {{3600, 'R'}, true},
        {{3600, 'S', 1000}, true}},
       {{2, "Internet connection lost"}, {5, "Internet connection back after 21 s"}}},
  };
  for (const TNoticeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConnectionNotice notice;
    std::vector<std::pair<int, QString>> shown;
    for (size_t i = 0; i < c.Steps.size(); ++i) {
      if (c.Steps[i].first.Kind == 'R') {
        // An 'R' step ends the run without feeding a ping.
        notice.EndRun();
        continue;
      }
      // Feed returns a notice only when one is due. The second value tells it whether notices are
      // on for that ping.
      if (auto n = notice.Feed(Record(c.Steps[i].first), c.Steps[i].second))
        shown.emplace_back(static_cast<int>(i), n->Summary);
    }
    std::vector<std::pair<int, QString>> expected;
    for (const auto& [step, text] : c.Expected)
      expected.emplace_back(step, QString::fromUtf8(text));
    EXPECT_EQ(shown, expected);
  }
}

TEST(ConnectionNoticeTest, TheLossNamesTheLastError) {
  TConnectionNotice notice;
  notice.Feed(Record({0, 'F', 0, "Host not found"}), true);
  notice.Feed(Record({10, 'F', 0, "Connection refused"}), true);
  // The third failure triggers the notice, so the body names its error, not the earlier ones.
  std::optional<TNotice> lost = notice.Feed(Record({20, 'F', 0, "Operation timed out"}), true);
  ASSERT_TRUE(lost.has_value());
  EXPECT_EQ(lost->Body, "Last error: Operation timed out");

  TConnectionNotice silent;
  silent.Feed(Record({0, 'F', 0, ""}), true);
  silent.Feed(Record({10, 'F', 0, ""}), true);
  // An empty error text reads "Socket error" in the body, as it does in the CSV.
  lost = silent.Feed(Record({20, 'F', 0, ""}), true);
  ASSERT_TRUE(lost.has_value());
  EXPECT_EQ(lost->Body, "Last error: Socket error");
}

}  // namespace
