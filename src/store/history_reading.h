#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>
#include <functional>

#include "pinger/ping_history.h"

// Reading the pings of the history file in the order its key gives them
// (time, then run), for the per-hour figures and for what the History
// window asks.
namespace history_reading {

// The hour a time falls in (hour_rollups.hour), rounded down for times
// before 1970 too.
qint64 HourOf(qint64 timeMs);

// Calls `each` for every ping from `fromMs` (inclusive) to `toMs`
// (exclusive), oldest first; the record has no site or error text. False
// (and errorText set, if given) on an error of the database.
bool ForEachPing(QSqlDatabase& db, qint64 fromMs, qint64 toMs,
                 const std::function<void(const TPingRecord&)>& each, QString* errorText);

}  // namespace history_reading
