/*
 * Answers the History window's queries from the in-memory TPingHistory. Count and Page go straight
 * to the history's range queries. Summarize, Columns and RunSpans work on a Snapshot copied for
 * the range, so none of them touch the live history while they compute. Columns cuts the range
 * into equal time buckets and takes medians over the successes; RunSpans groups snapshot slots by
 * run number. Clear always runs on the history's own thread.
 */
#include "pinger/memory_history_source.h"

#include <QDateTime>
#include <QMetaObject>
#include <QThread>
#include <algorithm>

#include "pinger/ping_history.h"

namespace {

// The median of `values` (reordered), the upper of the middle two for an
// even count; 0 for none.
int32_t MedianOf(std::vector<int32_t>& values) {
  if (values.empty()) return 0;
  // The middle index is size/2, so [10,20,30,40] gives index 2, which is 30, the upper middle;
  // nth_element only partly reorders the values.
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

qint64 TMemoryHistorySource::Count(const THistoryRange& range) {
  return history_.CountIn(range.FromMs, range.ToMs);
}

std::vector<TPingRecord> TMemoryHistorySource::Page(const THistoryRange& range, qint64 offset,
                                                    int count) {
  return history_.PageIn(range.FromMs, range.ToMs, offset, count);
}

TPingSummary TMemoryHistorySource::Summarize(const THistoryRange& range) {
  return SummarizeSnapshot(history_.Snapshot(range.FromMs, range.ToMs));
}

std::vector<THistoryColumn> TMemoryHistorySource::Columns(const THistoryRange& range, int columns) {
  std::vector<THistoryColumn> result;
  const qint64 span = range.ToMs - range.FromMs;
  // Zero or negative columns, or an empty or backward range, give no columns at all.
  if (columns <= 0 || span <= 0) return result;
  result.resize(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    // Multiplying before dividing keeps the bounds within one ms of equal and ends the last column
    // exactly at ToMs: a span of 10 in 3 columns gives [0,3), [3,6), [6,10).
    result[c].FromMs = range.FromMs + span * c / columns;
    result[c].ToMs = range.FromMs + span * (c + 1) / columns;
  }
  // The successes' times of each column, and of each phase, for the medians.
  struct TTimes {
    std::vector<int32_t> Millis;
    std::vector<int32_t> Phases[TProbeTimes::kPhaseCount];
  };
  std::vector<TTimes> times(static_cast<size_t>(columns));
  const TPingSnapshot snapshot = history_.Snapshot(range.FromMs, range.ToMs);
  for (const TPingSnapshot::TSlot& s : snapshot.Slots) {
    // The same arithmetic places each slot: offset 7 in a span of 10 with 3 columns gives 21/10 =
    // 2, the column [6,10).
    const auto c = static_cast<size_t>((s.TimeMs - range.FromMs) * columns / span);
    THistoryColumn& column = result[c];
    // Cancelled pings are counted in neither Failures nor Successes.
    if (s.Outcome == TPingOutcome::Failure) {
      ++column.Failures;
    } else if (s.Outcome == TPingOutcome::Success) {
      // The first success sets MinMs outright, because the column's 0 is not a real time.
      column.MinMs = column.Successes == 0 ? s.Millis : std::min(column.MinMs, s.Millis);
      column.MaxMs = std::max(column.MaxMs, s.Millis);
      ++column.Successes;
      times[c].Millis.push_back(s.Millis);
      for (int p = 0; p < TProbeTimes::kPhaseCount; ++p) {
        const int32_t ms = s.Times.PhaseMs(static_cast<TProbeTimes::TPhase>(p));
        // An unknown phase (negative) is left out so that it cannot pull down that phase's median.
        if (ms >= 0) times[c].Phases[p].push_back(ms);
      }
    }
  }
  for (size_t c = 0; c < result.size(); ++c) {
    THistoryColumn& column = result[c];
    // A column with only failures keeps zero times and the default MedianTimes.
    if (column.Successes == 0) continue;
    column.MedianMs = MedianOf(times[c].Millis);
    // Kept as the phase lengths' ends, so that PhaseMs gives each median.
    std::vector<int32_t>* phases = times[c].Phases;
    // A phase with no known time at all gets -1, which means unknown in TProbeTimes.
    const auto median = [](std::vector<int32_t>& v) { return v.empty() ? -1 : MedianOf(v); };
    column.MedianTimes = TProbeTimes::FromPhaseLengths(median(phases[0]), median(phases[1]),
                                                       median(phases[2]), median(phases[3]));
  }
  return result;
}

std::vector<THistoryRunSpan> TMemoryHistorySource::RunSpans(const THistoryRange& range) {
  std::vector<THistoryRunSpan> spans;
  const TPingSnapshot snapshot = history_.Snapshot(range.FromMs, range.ToMs);
  uint32_t run = 0;
  for (const TPingSnapshot::TSlot& s : snapshot.Slots) {
    // A negative Millis counts as zero length, so a span never ends before its ping started.
    const qint64 end = s.TimeMs + std::max(0, s.Millis);
    // A span starts each time the run number differs from the previous slot's, so a run
    // interrupted by another run gives two spans.
    if (spans.empty() || s.Run != run) {
      spans.push_back({s.TimeMs, end});
      run = s.Run;
    } else {
      spans.back().EndMs = std::max(spans.back().EndMs, end);
    }
  }
  // The run in progress goes on to now.
  if (!spans.empty() && snapshot.Running && run == snapshot.CurrentRun)
    spans.back().EndMs = std::max(spans.back().EndMs, QDateTime::currentMSecsSinceEpoch());
  return spans;
}

bool TMemoryHistorySource::Clear(QString*) {
  // errorText is never set and the result is always true, even when the clear is only queued.
  if (QThread::currentThread() == history_.thread()) {
    history_.Clear();
  } else {
    // The history's signals belong to its own thread.
    QMetaObject::invokeMethod(
        &history_, [history = &history_] { history->Clear(); }, Qt::QueuedConnection);
  }
  return true;
}
