#include "store/history_reading.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "store/history_figures.h"

namespace history_reading {

qint64 HourOf(qint64 timeMs) {
  const qint64 hour = timeMs / history_figures::kHourMs;
  return timeMs < 0 && hour * history_figures::kHourMs != timeMs ? hour - 1 : hour;
}

bool ForEachPing(QSqlDatabase& db, qint64 fromMs, qint64 toMs,
                 const std::function<void(const TPingRecord&)>& each, QString* errorText) {
  QSqlQuery query(db);
  query.setForwardOnly(true);
  query.prepare(QStringLiteral(
      "SELECT time_ms, run, outcome, millis, lookup_ms, connect_ms, tls_ms, first_byte_ms"
      " FROM pings WHERE time_ms >= ? AND time_ms < ? ORDER BY time_ms, run"));
  query.addBindValue(fromMs);
  query.addBindValue(toMs);
  if (!query.exec()) {
    if (errorText) *errorText = query.lastError().text();
    return false;
  }
  TPingRecord r;
  auto phase = [&](int i) {
    const QVariant v = query.value(i);
    return v.isNull() ? -1 : v.toInt();
  };
  while (query.next()) {
    r.TimeMs = query.value(0).toLongLong();
    r.Run = query.value(1).toUInt();
    r.Outcome = static_cast<TPingOutcome>(query.value(2).toInt());
    r.Millis = query.value(3).toInt();
    r.Times.LookupMs = phase(4);
    r.Times.ConnectMs = phase(5);
    r.Times.TlsMs = phase(6);
    r.Times.FirstByteMs = phase(7);
    each(r);
  }
  if (query.lastError().isValid()) {
    if (errorText) *errorText = query.lastError().text();
    return false;
  }
  return true;
}

}  // namespace history_reading
