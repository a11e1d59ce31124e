#include "store/history_rollups.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <vector>

#include "store/history_figures.h"
#include "store/history_reading.h"

namespace history_rollups {

namespace {

using history_figures::kHourMs;
using history_figures::TFigures;

// An hour is complete this long after its end: a ping that started in it
// may run for the longest time-out and reach the file a second later.
constexpr qint64 kSettleMs = 10 * 60 * 1000;
// Hours per write transaction: about 4,000 pings at one every 20 s, a few
// milliseconds of the write lock.
constexpr int kHoursPerTransaction = 24;

bool Fail(const QSqlQuery& query, QString* errorText) {
  if (errorText) *errorText = query.lastError().text();
  return false;
}

}  // namespace

bool Update(QSqlDatabase& db, qint64 nowMs, QString* errorText) {
  const qint64 completeBefore = history_reading::HourOf(nowMs - kSettleMs);
  QSqlQuery query(db);
  query.setForwardOnly(true);
  // The hours that have figures of the current format, oldest first.
  std::vector<qint64> done;
  if (!query.exec(QStringLiteral("SELECT hour, substr(data, 1, 1) FROM hour_rollups"
                                 " ORDER BY hour")))
    return Fail(query, errorText);
  while (query.next()) {
    const QByteArray format = query.value(1).toByteArray();
    if (format.size() == 1 && static_cast<uint8_t>(format[0]) == TFigures::kFormat)
      done.push_back(query.value(0).toLongLong());
  }
  // The hours with pings between those: found by stepping through the key
  // from one ping to the next hour's first.
  std::vector<qint64> pending;
  QSqlQuery next(db);
  next.setForwardOnly(true);
  next.prepare(
      QStringLiteral("SELECT time_ms FROM pings WHERE time_ms >= ? AND time_ms < ?"
                     " ORDER BY time_ms LIMIT 1"));
  auto walk = [&](qint64 fromHour, qint64 toHour) {
    while (fromHour < toHour) {
      next.addBindValue(fromHour * kHourMs);
      next.addBindValue(toHour * kHourMs);
      if (!next.exec()) return false;
      if (!next.next()) break;
      const qint64 hour = history_reading::HourOf(next.value(0).toLongLong());
      pending.push_back(hour);
      fromHour = hour + 1;
    }
    next.finish();
    return true;
  };
  if (!query.exec(QStringLiteral("SELECT min(time_ms) FROM pings")) || !query.next())
    return Fail(query, errorText);
  if (query.value(0).isNull()) return true;
  qint64 from = history_reading::HourOf(query.value(0).toLongLong());
  query.finish();
  for (const qint64 hour : done) {
    if (hour >= completeBefore) break;
    if (hour > from && !walk(from, hour)) return Fail(next, errorText);
    from = std::max(from, hour + 1);
  }
  if (!walk(from, completeBefore)) return Fail(next, errorText);

  QSqlQuery insert(db);
  insert.prepare(QStringLiteral("INSERT OR REPLACE INTO hour_rollups(hour, data) VALUES(?, ?)"));
  for (size_t first = 0; first < pending.size(); first += kHoursPerTransaction) {
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) return Fail(query, errorText);
    const size_t last = std::min(pending.size(), first + kHoursPerTransaction);
    for (size_t i = first; i < last; ++i) {
      const qint64 hourMs = pending[i] * kHourMs;
      TFigures figures;
      QString error;
      bool ok = history_reading::ForEachPing(
          db, hourMs, hourMs + kHourMs, [&](const TPingRecord& r) { figures.Add(r); }, &error);
      if (ok) {
        insert.addBindValue(pending[i]);
        insert.addBindValue(figures.Encode(hourMs));
        ok = insert.exec();
        if (!ok) error = insert.lastError().text();
      }
      if (!ok) {
        query.exec(QStringLiteral("ROLLBACK"));
        if (errorText) *errorText = error;
        return false;
      }
    }
    if (!query.exec(QStringLiteral("COMMIT"))) {
      const QString error = query.lastError().text();
      query.exec(QStringLiteral("ROLLBACK"));
      if (errorText) *errorText = error;
      return false;
    }
  }
  return true;
}

}  // namespace history_rollups
