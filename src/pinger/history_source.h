#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "pinger/ping_history.h"

// A span of time the History window shows: from FromMs (inclusive) to ToMs
// (exclusive), ms since the epoch.
struct THistoryRange {
  qint64 FromMs = 0;
  qint64 ToMs = 0;
};

// The pings that fall in one column of the chart: when a range holds more
// pings than the chart has pixel columns, a column shows the band of their
// response times and a mark where any failed.
struct THistoryColumn {
  qint64 FromMs = 0;
  qint64 ToMs = 0;
  int Successes = 0;
  int Failures = 0;
  int32_t MinMs = 0;     // over the successes
  int32_t MedianMs = 0;  // over the successes
  int32_t MaxMs = 0;     // over the successes
  // The phase medians over the successes, -1 where unknown (as TProbeTimes).
  TProbeTimes MedianTimes;
};

// A stretch of time in which a ping run was active (white on the chart).
struct THistoryRunSpan {
  qint64 StartMs = 0;
  qint64 EndMs = 0;  // the last ping's end; "now" for the run in progress
};

// What the History window reads, whichever store holds the pings (the
// memory of this program run, or the file on disk). A source may be called
// from a worker thread; each call is complete in itself. The pings come
// back newest first.
class THistorySource {
 public:
  virtual ~THistorySource() = default;

  // How many pings fall in the range.
  virtual qint64 Count(const THistoryRange& range) = 0;
  // `count` pings of the range from `offset` on, newest first.
  virtual std::vector<TPingRecord> Page(const THistoryRange& range, qint64 offset,
                                        int count) = 0;
  // The figures over the range (see TPingSummary).
  virtual TPingSummary Summarize(const THistoryRange& range) = 0;
  // The range cut into `columns` equal columns of time, oldest first.
  virtual std::vector<THistoryColumn> Columns(const THistoryRange& range, int columns) = 0;
  // The spans of ping runs that overlap the range, oldest first.
  virtual std::vector<THistoryRunSpan> RunSpans(const THistoryRange& range) = 0;
  // Empties the store; false (and errorText set) when it could not.
  virtual bool Clear(QString* errorText) = 0;
};
