#pragma once

#include "pinger/history_source.h"

class TPingHistory;

// The History window's source when no pings are kept on disk: the pings of
// this program run in memory. Every call copies what it needs under the
// history's lock (a few milliseconds for 100,000 pings at most) and works on
// the copy, so a worker thread can ask while the pings go on.
class TMemoryHistorySource : public THistorySource {
 public:
  explicit TMemoryHistorySource(TPingHistory& history) : history_(history) {}

  qint64 Count(const THistoryRange& range) override;
  std::vector<TPingRecord> Page(const THistoryRange& range, qint64 offset, int count) override;
  TPingSummary Summarize(const THistoryRange& range) override;
  std::vector<THistoryColumn> Columns(const THistoryRange& range, int columns) override;
  std::vector<THistoryRunSpan> RunSpans(const THistoryRange& range) override;
  // Empties the history on its own thread: at once when called there, else
  // queued to it (the caller does not wait).
  bool Clear(QString* errorText) override;

 private:
  TPingHistory& history_;
};
