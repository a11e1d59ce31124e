/*
 * Reads the pings of a time range straight through SQLite's C interface and works out the hour a
 * time falls in. TPingReader takes the raw sqlite3 handle from the Qt driver and prepares one
 * SELECT in its constructor; each Read binds the range, steps through the rows in key order, hands
 * each to the callback and resets the statement. ForEachPing builds a reader for a single range.
 */
#include "store/history_reading.h"

#include <sqlite3.h>

#include <QSqlDriver>
#include <QVariant>

#include "store/history_figures.h"

namespace history_reading {

qint64 HourOf(qint64 timeMs) {
  const qint64 hour = timeMs / history_figures::kHourMs;
  // Division truncates toward zero, so a negative time that is not on an hour's edge gives one
  // hour too many: -1 ms gives 0, and the step back makes it -1.
  return timeMs < 0 && hour * history_figures::kHourMs != timeMs ? hour - 1 : hour;
}

TPingReader::TPingReader(QSqlDatabase& db) {
  // Straight through SQLite's own interface: a year's chart reads about
  // 100,000 pings at its columns' edges, and a value through QSqlQuery costs
  // several times what SQLite takes for it.
  const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
  // Any other driver leaves both pointers null, and Read then reports it is not an SQLite
  // connection.
  if (qstrcmp(handle.typeName(), "sqlite3*") != 0) return;
  sqlite_ = *static_cast<sqlite3* const*>(handle.constData());
  static const char kSelect[] =
      "SELECT time_ms, run, outcome, millis, ifnull(lookup_ms, -1), ifnull(connect_ms, -1),"
      " ifnull(tls_ms, -1), ifnull(first_byte_ms, -1)"
      " FROM pings WHERE time_ms >= ? AND time_ms < ? ORDER BY time_ms, run";
  if (sqlite_ &&
      sqlite3_prepare_v2(sqlite_, kSelect, sizeof kSelect, &statement_, nullptr) != SQLITE_OK) {
    // A null statement_ makes Read fail with SQLite's own message for why preparing failed.
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

TPingReader::~TPingReader() {
  sqlite3_finalize(statement_);
}

bool TPingReader::Read(qint64 fromMs, qint64 toMs,
                       const std::function<void(const TPingRecord&)>& each, QString* errorText) {
  if (statement_ == nullptr) {
    if (errorText)
      *errorText = sqlite_ ? QString::fromUtf8(sqlite3_errmsg(sqlite_))
                           : QStringLiteral("not an SQLite connection");
    return false;
  }
  sqlite3_reset(statement_);
  sqlite3_bind_int64(statement_, 1, fromMs);
  sqlite3_bind_int64(statement_, 2, toMs);
  TPingRecord r;
  int rc = SQLITE_OK;
  // The loop stops on SQLITE_DONE or on an error, so `each` may already have seen some rows when
  // Read returns false.
  while ((rc = sqlite3_step(statement_)) == SQLITE_ROW) {
    r.TimeMs = sqlite3_column_int64(statement_, 0);
    r.Run = static_cast<uint32_t>(sqlite3_column_int64(statement_, 1));
    r.Outcome = static_cast<TPingOutcome>(sqlite3_column_int(statement_, 2));
    r.Millis = sqlite3_column_int(statement_, 3);
    // The ifnull in the SELECT gives -1 for a phase that did not happen.
    r.Times.LookupMs = sqlite3_column_int(statement_, 4);
    r.Times.ConnectMs = sqlite3_column_int(statement_, 5);
    r.Times.TlsMs = sqlite3_column_int(statement_, 6);
    r.Times.FirstByteMs = sqlite3_column_int(statement_, 7);
    each(r);
  }
  // Done with the range: no read lock is kept until the next.
  sqlite3_reset(statement_);
  if (rc != SQLITE_DONE) {
    if (errorText) *errorText = QString::fromUtf8(sqlite3_errmsg(sqlite_));
    return false;
  }
  return true;
}

bool ForEachPing(QSqlDatabase& db, qint64 fromMs, qint64 toMs,
                 const std::function<void(const TPingRecord&)>& each, QString* errorText) {
  // Prepares a fresh statement on each call; a caller reading many ranges keeps one TPingReader.
  return TPingReader(db).Read(fromMs, toMs, each, errorText);
}

}  // namespace history_reading
