#include "store/disk_history_source.h"

#include <sys/stat.h>

#include <QFile>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <algorithm>

#include "store/history_figures.h"
#include "store/history_reading.h"

using history_figures::kHourMs;
using history_figures::TFigures;
using history_reading::HourOf;

namespace {

// The file's identity: a file put in place of the old one (a damaged file
// kept aside, a new one started) is opened again.
quint64 FileIdentity(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return (quint64(st.st_dev) << 40) ^ quint64(st.st_ino);
}

// The column of the chart a time falls in, as the window cuts a range.
int ColumnOf(const THistoryRange& range, int columns, qint64 timeMs) {
  const qint64 span = range.ToMs - range.FromMs;
  return static_cast<int>((timeMs - range.FromMs) * columns / span);
}

}  // namespace

TDiskHistorySource::TDiskHistorySource(QString path, qint64 exactUpTo)
    : path_(std::move(path)), exactUpTo_(exactUpTo) {}

TDiskHistorySource::~TDiskHistorySource() {
  for (auto it = files_.cbegin(); it != files_.cend(); ++it) QSqlDatabase::removeDatabase(it.key());
}

QSqlDatabase TDiskHistorySource::Connection() {
  const QString name = QStringLiteral("vimble-history-read-%1-%2")
                           .arg(quintptr(this), 0, 16)
                           .arg(quintptr(QThread::currentThread()), 0, 16);
  const quint64 identity = FileIdentity(path_);
  if (QSqlDatabase::contains(name)) {
    {
      QSqlDatabase db = QSqlDatabase::database(name, false);
      // Still this thread's, still the same file.
      QMutexLocker lock(&mutex_);
      if (db.isValid() && db.isOpen() && identity != 0 && files_.value(name) == identity) return db;
    }
    QSqlDatabase::removeDatabase(name);
  }
  if (identity == 0) return QSqlDatabase();
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
  db.setDatabaseName(path_);
  db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
  const bool open = db.open();
  // Reading runs through the file once per question (hours' figures, then
  // the pings at the edges), so a small page cache serves it as well as the
  // default 2 MB would, which the window would keep for its whole life.
  if (open) QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size=-512"));
  QMutexLocker lock(&mutex_);
  files_.insert(name, identity);
  return open ? db : QSqlDatabase();
}

std::vector<TDiskHistorySource::TSegment> TDiskHistorySource::Plan(
    QSqlDatabase& db, const THistoryRange& range, const std::function<bool(qint64)>& usable) {
  std::vector<TSegment> segments;
  // Clipped to the pings there are, so that a range "from the start of time"
  // costs no more than one of the pings.
  QSqlQuery edge(db);
  edge.setForwardOnly(true);
  auto pingAt = [&](const char* order, qint64* timeMs) {
    edge.prepare(QStringLiteral("SELECT time_ms FROM pings WHERE time_ms >= ? AND time_ms < ?"
                                " ORDER BY time_ms %1 LIMIT 1")
                     .arg(QLatin1String(order)));
    edge.addBindValue(range.FromMs);
    edge.addBindValue(range.ToMs);
    if (!edge.exec() || !edge.next()) return false;
    *timeMs = edge.value(0).toLongLong();
    return true;
  };
  qint64 from = 0;
  qint64 last = 0;
  if (!pingAt("ASC", &from) || !pingAt("DESC", &last)) return segments;
  const qint64 to = last + 1;
  auto scan = [&](qint64 a, qint64 b) {
    if (a >= b) return;
    if (!segments.empty() && segments.back().Rollup.isEmpty() && segments.back().ToMs == a)
      segments.back().ToMs = b;
    else
      segments.push_back({a, b, {}, -1});
  };
  // The hours wholly inside.
  const qint64 firstHour = HourOf(from - 1) + 1;
  const qint64 endHour = HourOf(to);
  if (firstHour >= endHour) {
    scan(from, to);
    return segments;
  }
  scan(from, firstHour * kHourMs);
  QSqlQuery rollups(db);
  rollups.setForwardOnly(true);
  rollups.prepare(QStringLiteral(
      "SELECT hour, data FROM hour_rollups WHERE hour >= ? AND hour < ? ORDER BY hour"));
  rollups.addBindValue(firstHour);
  rollups.addBindValue(endHour);
  qint64 covered = firstHour;
  if (rollups.exec()) {
    while (rollups.next()) {
      const qint64 hour = rollups.value(0).toLongLong();
      QByteArray data = rollups.value(1).toByteArray();
      const qint64 count = TFigures::DecodeCount(data);
      if (count < 0 || (usable && !usable(hour * kHourMs))) continue;
      scan(covered * kHourMs, hour * kHourMs);
      segments.push_back({hour * kHourMs, (hour + 1) * kHourMs, std::move(data), count});
      covered = hour + 1;
    }
  }
  scan(covered * kHourMs, to);
  return segments;
}

qint64 TDiskHistorySource::CountSegments(QSqlDatabase& db, std::vector<TSegment>& segments,
                                         qint64 enough) {
  // The hours' counts first: they cost nothing.
  qint64 total = 0;
  for (const TSegment& s : segments) total += std::max<qint64>(0, s.Count);
  QSqlQuery query(db);
  query.setForwardOnly(true);
  query.prepare(QStringLiteral("SELECT count(*) FROM pings WHERE time_ms >= ? AND time_ms < ?"));
  for (TSegment& s : segments) {
    if (total > enough) break;
    if (s.Count >= 0) continue;
    query.addBindValue(s.FromMs);
    query.addBindValue(s.ToMs);
    s.Count = query.exec() && query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    total += s.Count;
  }
  return total;
}

qint64 TDiskHistorySource::Count(const THistoryRange& range) {
  QSqlDatabase db = Connection();
  if (!db.isValid()) return 0;
  std::vector<TSegment> segments = Plan(db, range);
  return CountSegments(db, segments);
}

std::vector<TPingRecord> TDiskHistorySource::Page(const THistoryRange& range, qint64 offset,
                                                  int count) {
  std::vector<TPingRecord> page;
  QSqlDatabase db = Connection();
  if (!db.isValid() || offset < 0 || count <= 0) return page;
  std::vector<TSegment> segments = Plan(db, range);
  CountSegments(db, segments);
  // The segment the page starts in, counted from the newest end: the rows
  // skipped by OFFSET stay within it.
  qint64 newer = 0;
  auto s = segments.rbegin();
  for (; s != segments.rend() && newer + s->Count <= offset; ++s) newer += s->Count;
  if (s == segments.rend()) return page;
  QSqlQuery query(db);
  query.setForwardOnly(true);
  query.prepare(QStringLiteral(
      "SELECT p.time_ms, p.run, p.outcome, p.millis, s.name, t.text,"
      " p.lookup_ms, p.connect_ms, p.tls_ms, p.first_byte_ms"
      " FROM pings p LEFT JOIN sites s ON s.id = p.site LEFT JOIN texts t ON t.id = p.error"
      " WHERE p.time_ms >= ? AND p.time_ms < ? ORDER BY p.time_ms DESC, p.run DESC"
      " LIMIT ? OFFSET ?"));
  query.addBindValue(std::max(range.FromMs, segments.front().FromMs));
  query.addBindValue(s->ToMs);
  query.addBindValue(count);
  query.addBindValue(offset - newer);
  if (!query.exec()) return page;
  auto phase = [&](int i) {
    const QVariant v = query.value(i);
    return v.isNull() ? -1 : v.toInt();
  };
  while (query.next()) {
    TPingRecord r;
    r.TimeMs = query.value(0).toLongLong();
    r.Run = query.value(1).toUInt();
    r.Outcome = static_cast<TPingOutcome>(query.value(2).toInt());
    r.Millis = query.value(3).toInt();
    r.Site = query.value(4).toString();
    r.Error = query.value(5).toString();
    r.Times.LookupMs = phase(6);
    r.Times.ConnectMs = phase(7);
    r.Times.TlsMs = phase(8);
    r.Times.FirstByteMs = phase(9);
    page.push_back(std::move(r));
  }
  return page;
}

void TDiskHistorySource::Fold(QSqlDatabase& db, const std::vector<TSegment>& segments,
                              bool useRollups,
                              const std::function<TFigures&(qint64 timeMs)>& target) {
  const auto add = [&](const TPingRecord& r) { target(r.TimeMs).Add(r); };
  if (!useRollups) {
    if (!segments.empty())
      history_reading::ForEachPing(db, segments.front().FromMs, segments.back().ToMs, add, nullptr);
    return;
  }
  history_reading::TPingReader reader(db);
  for (const TSegment& s : segments) {
    if (s.Rollup.isEmpty()) {
      reader.Read(s.FromMs, s.ToMs, add, nullptr);
    } else {
      target(s.FromMs).AppendEncoded(s.Rollup, s.FromMs);
    }
  }
}

TPingSummary TDiskHistorySource::Summarize(const THistoryRange& range) {
  QSqlDatabase db = Connection();
  if (!db.isValid()) return {};
  std::vector<TSegment> segments = Plan(db, range);
  // Few enough pings to read them all: exact figures.
  const bool exact = CountSegments(db, segments, exactUpTo_) <= exactUpTo_;
  TFigures figures;
  Fold(db, segments, !exact, [&](qint64) -> TFigures& { return figures; });
  return figures.Summary();
}

std::vector<THistoryColumn> TDiskHistorySource::Columns(const THistoryRange& range, int columns) {
  std::vector<THistoryColumn> result;
  const qint64 span = range.ToMs - range.FromMs;
  if (columns <= 0 || span <= 0) return result;
  result.reserve(static_cast<size_t>(columns));
  // The pings come oldest first: one column's figures at a time, each made
  // into its column once the pings have passed it (the figures of every
  // column at once, with their histograms, would take megabytes).
  TFigures figures;
  const auto closeBefore = [&](int column) {
    while (static_cast<int>(result.size()) < column) {
      const auto c = static_cast<qint64>(result.size());
      THistoryColumn done = figures.Column();
      done.FromMs = range.FromMs + span * c / columns;
      done.ToMs = range.FromMs + span * (c + 1) / columns;
      result.push_back(done);
      figures = TFigures();
    }
  };
  QSqlDatabase db = Connection();
  if (db.isValid()) {
    std::vector<TSegment> segments = Plan(db, range, [&](qint64 hourMs) {
      // An hour's figures serve only a column that holds all of it.
      return ColumnOf(range, columns, hourMs) == ColumnOf(range, columns, hourMs + kHourMs - 1);
    });
    const bool exact = CountSegments(db, segments, exactUpTo_) <= exactUpTo_;
    Fold(db, segments, !exact, [&](qint64 timeMs) -> TFigures& {
      closeBefore(ColumnOf(range, columns, timeMs));
      return figures;
    });
  }
  closeBefore(columns);
  return result;
}

std::vector<THistoryRunSpan> TDiskHistorySource::RunSpans(const THistoryRange& range) {
  QSqlDatabase db = Connection();
  if (!db.isValid()) return {};
  TFigures figures;
  Fold(db, Plan(db, range), true, [&](qint64) -> TFigures& { return figures; });
  return figures.RunSpans();
}

bool TDiskHistorySource::Clear(QString* errorText) {
  QSqlDatabase db = Connection();
  if (!db.isValid()) return true;  // no file: nothing kept
  QSqlQuery query(db);
  for (const char* statement :
       {"BEGIN IMMEDIATE", "DELETE FROM pings", "DELETE FROM hour_rollups", "COMMIT"}) {
    if (!query.exec(QLatin1String(statement))) {
      if (errorText) *errorText = query.lastError().text();
      query.exec(QStringLiteral("ROLLBACK"));
      return false;
    }
  }
  return true;
}
