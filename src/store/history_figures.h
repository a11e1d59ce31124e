#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "pinger/history_source.h"
#include "pinger/ping_history.h"

// The figures of a stretch of pings that can be joined with the figures of
// the stretch that follows: what the history file keeps per hour (table
// hour_rollups), so that a summary or a chart over months reads a few
// thousand small rows instead of every ping.
namespace history_figures {

constexpr qint64 kHourMs = 3600000;

// Counts of millisecond values: one bucket per value below 64 ms, above that
// 64 buckets per doubling, so that the middle of a bucket is within 0.8 % of
// any value in it.
class THistogram {
 public:
  static int BucketOf(int32_t ms);
  // The middle of a bucket's values.
  static double MiddleOf(int bucket);

  void Add(int32_t ms) { AddToBucket(BucketOf(ms), 1); }
  void AddToBucket(int bucket, uint32_t count);
  void Merge(const THistogram& other);
  qint64 Total() const { return total_; }
  // The value of rank k (0 = the smallest), as the middle of its bucket.
  double ValueAt(qint64 k) const;

  void Write(QByteArray& out) const;
  bool Read(const char*& p, const char* end);

 private:
  std::vector<uint32_t> counts_;
  qint64 total_ = 0;
};

// Millisecond values with their median and percentile: exact while every
// value was added one by one, from the histogram once a histogram of another
// stretch was merged in.
class TDistribution {
 public:
  void Add(int32_t ms);
  void Merge(const TDistribution& other);
  qint64 Count() const { return histogram_.Total(); }
  // The mean of the middle two for an even count (as the summary).
  std::optional<double> Median() const;
  // The upper of the middle two for an even count (as the chart's columns).
  std::optional<double> UpperMedian() const;
  // Nearest rank.
  std::optional<double> Percentile95() const;

  void Write(QByteArray& out) const { histogram_.Write(out); }
  // Adds the histogram written at `p` (then no longer exact).
  bool MergeEncoded(const char*& p, const char* end);

 private:
  double ValueAt(qint64 k) const;

  THistogram histogram_;
  bool exact_ = true;
  mutable std::vector<int32_t> values_;  // while exact_; reordered by ValueAt
};

// The outages of a stretch of pings (failures with no success between them,
// within one ping run; cancelled pings do not count), reduced to what is
// needed to join it with the next stretch and to find the longest: the
// failures at its start (which may continue an outage of the stretch
// before), the longest outage after them that has ended, and the outage
// still open at its end.
class TOutageFold {
 public:
  void Add(qint64 timeMs, int32_t millis, TPingOutcome outcome, uint32_t run);
  // `later` follows this stretch.
  void Append(const TOutageFold& later);
  // The longest outage (the earliest of equal ones, the one with more failed
  // pings of equal length), as TPingHistory::Summarize finds it.
  std::optional<TOutage> Longest() const;

  void Write(QByteArray& out, qint64 baseMs) const;
  bool Read(const char*& p, const char* end, qint64 baseMs);

 private:
  enum class TClose : uint8_t { Open, BySuccess, ByRun };
  void Consider(const TOutage& ended);

  bool empty_ = true;
  uint32_t firstRun_ = 0;  // the run of the first ping that counts
  // The failures the stretch starts with (all of firstRun_; none when its
  // first ping succeeded), and what ended them.
  int headFailures_ = 0;
  qint64 headStartMs_ = 0;
  qint64 headEndMs_ = 0;  // the end of the last of them
  TClose headClose_ = TClose::Open;
  qint64 headCloseMs_ = 0;  // the success after them (or the first ping, a success)
  std::optional<TOutage> best_;
  std::optional<TOutage> tail_;
  uint32_t tailRun_ = 0;
};

// The figures of a stretch of pings, in time order (then by run, as the
// file orders them).
class TFigures {
 public:
  // The version of the encoded form; an hour whose data has another is
  // computed again.
  static constexpr uint8_t kFormat = 1;

  void Add(const TPingRecord& ping);
  // `later` follows this stretch.
  void Append(const TFigures& later);

  int Successes() const { return successes_; }
  int Failures() const { return failures_; }
  int Canceled() const { return canceled_; }
  qint64 Count() const { return qint64(successes_) + failures_ + canceled_; }

  TPingSummary Summary() const;
  // One column of the chart (its FromMs and ToMs left to the caller).
  THistoryColumn Column() const;
  // The ping runs' spans, oldest first: one per stretch of consecutive pings
  // of one run.
  const std::vector<THistoryRunSpan>& RunSpans() const { return spans_; }

  // A compact form (times relative to `baseMs`, numbers as varints).
  QByteArray Encode(qint64 baseMs) const;
  // Appends the stretch `data` encodes (as Append); false when it is not of
  // this format or is cut short (what was read of it stays added).
  bool AppendEncoded(const QByteArray& data, qint64 baseMs);
  // The number of pings an encoded form holds, without decoding the rest;
  // -1 when it is not of this format.
  static qint64 DecodeCount(const QByteArray& data);

 private:
  // The counts, sum, minimum and maximum.
  void AppendCounts(const TFigures& later);
  void AddSpan(uint32_t run, const THistoryRunSpan& span);

  int successes_ = 0;
  int failures_ = 0;
  int canceled_ = 0;
  qint64 sumMs_ = 0;
  int32_t minMs_ = 0;
  int32_t maxMs_ = 0;
  TDistribution millis_;
  std::array<TDistribution, TProbeTimes::kPhaseCount> phases_;
  TOutageFold outages_;
  std::vector<THistoryRunSpan> spans_;
  std::vector<uint32_t> spanRuns_;
};

}  // namespace history_figures
