#pragma once

#include <QString>
#include <QtGlobal>

class QSqlDatabase;

namespace history_rollups {

// Brings the per-hour figures (table hour_rollups) up to date for every
// complete hour before `nowMs` that has pings and no figures yet, in short
// transactions so that no lock is held long. Called on the writer thread at
// start-up and when an hour has passed. False (and errorText set) on an
// error of the database.
bool Update(QSqlDatabase& db, qint64 nowMs, QString* errorText);

}  // namespace history_rollups
