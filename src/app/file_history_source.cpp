#include "app/file_history_source.h"

#include <QDateTime>
#include <algorithm>

#include "pinger/ping_history.h"

TFileHistorySource::TFileHistorySource(QString path, TPingHistory& live)
    : TDiskHistorySource(std::move(path)), live_(live) {}

std::vector<THistoryRunSpan> TFileHistorySource::RunSpans(const THistoryRange& range) {
  std::vector<THistoryRunSpan> spans = TDiskHistorySource::RunSpans(range);
  if (spans.empty()) return spans;
  const std::optional<qint64> newest = live_.NewestPingOfRunningRun();
  if (!newest) return spans;
  // The span holding that ping is the run in progress: it goes on to now.
  THistoryRunSpan& last = spans.back();
  if (last.StartMs <= *newest && *newest <= last.EndMs)
    last.EndMs = std::max(last.EndMs, QDateTime::currentMSecsSinceEpoch());
  return spans;
}
