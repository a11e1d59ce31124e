#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>
#include <functional>

#include "pinger/ping_history.h"

struct sqlite3;
struct sqlite3_stmt;

// Reading the pings of the history file in the order its key gives them
// (time, then run), for the per-hour figures and for what the History
// window asks.
namespace history_reading {

// The hour a time falls in (hour_rollups.hour), rounded down for times
// before 1970 too.
qint64 HourOf(qint64 timeMs);

// Reads pings by range with one prepared statement (a chart reads hundreds
// of short ranges).
class TPingReader {
 public:
  explicit TPingReader(QSqlDatabase& db);
  ~TPingReader();
  TPingReader(const TPingReader&) = delete;
  TPingReader& operator=(const TPingReader&) = delete;

  // As ForEachPing.
  bool Read(qint64 fromMs, qint64 toMs, const std::function<void(const TPingRecord&)>& each,
            QString* errorText);

 private:
  sqlite3* sqlite_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

// Calls `each` for every ping from `fromMs` (inclusive) to `toMs`
// (exclusive), oldest first; the record has no site or error text. False
// (and errorText set, if given) on an error of the database.
bool ForEachPing(QSqlDatabase& db, qint64 fromMs, qint64 toMs,
                 const std::function<void(const TPingRecord&)>& each, QString* errorText);

}  // namespace history_reading
