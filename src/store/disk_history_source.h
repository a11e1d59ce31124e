#pragma once

#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <limits>
#include <vector>

#include "pinger/history_source.h"

namespace history_figures {
class TFigures;
}

// The pings of the history file, read by range: whole hours from their
// figures in hour_rollups (where they exist), the rest from the pings
// themselves, so that a year reads about as fast as a day. Each thread that
// calls it gets a connection of its own, opened on its first call (a Qt SQL
// connection belongs to the thread that made it); the file is never created
// here. The source outlives the threads that call it (its destructor closes
// every thread's connection).
class TDiskHistorySource : public THistorySource {
 public:
  // Ranges of at most this many pings are figured from every ping, so that
  // their medians and percentiles are exact; larger ones from the per-hour
  // histograms (within 1 % or 1 ms).
  static constexpr qint64 kExactUpTo = 50000;

  explicit TDiskHistorySource(QString path, qint64 exactUpTo = kExactUpTo);
  ~TDiskHistorySource() override;

  qint64 Count(const THistoryRange& range) override;
  std::vector<TPingRecord> Page(const THistoryRange& range, qint64 offset, int count) override;
  TPingSummary Summarize(const THistoryRange& range) override;
  std::vector<THistoryColumn> Columns(const THistoryRange& range, int columns) override;
  // The spans of the pings in the range (a run in progress ends at its last
  // ping: the file does not know whether it goes on).
  std::vector<THistoryRunSpan> RunSpans(const THistoryRange& range) override;
  bool Clear(QString* errorText) override;

 private:
  // A stretch of the range: a whole hour with its figures, or pings to read.
  struct TSegment {
    qint64 FromMs = 0;
    qint64 ToMs = 0;
    QByteArray Rollup;  // empty: read the pings
    qint64 Count = -1;  // the pings in it, once known
  };

  // This thread's connection; not valid when the file does not exist or
  // cannot be opened.
  QSqlDatabase Connection();
  // The range cut into segments, oldest first, clipped to the pings it has;
  // an hour's figures are used where `usable(hourFromMs)` says so.
  std::vector<TSegment> Plan(QSqlDatabase& db, const THistoryRange& range,
                             const std::function<bool(qint64)>& usable = {});
  // Fills in each segment's Count; the sum. Stops counting (leaving the
  // rest at -1) once the sum is past `enough`.
  qint64 CountSegments(QSqlDatabase& db, std::vector<TSegment>& segments,
                       qint64 enough = std::numeric_limits<qint64>::max());
  // Adds the segments' pings (or, with `useRollups`, their hours' figures)
  // to the figures `target` gives for a ping's (or an hour's) time, asked
  // for in time order, oldest first.
  void Fold(QSqlDatabase& db, const std::vector<TSegment>& segments, bool useRollups,
            const std::function<history_figures::TFigures&(qint64 timeMs)>& target);

  const QString path_;
  const qint64 exactUpTo_;
  QMutex mutex_;
  // The connections made, with the identity of the file each opened.
  QHash<QString, quint64> files_;
};
