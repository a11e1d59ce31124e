/*
 * Gives the statements that take the history file from one layout version to the next; the only
 * step is from 0, which creates all five tables, and the caller treats an empty list as no way up.
 */
#include "store/history_schema.h"

namespace history_schema {

QStringList UpgradeFrom(int from) {
  switch (from) {
    case 0:
      // pings has no rowid and is keyed by (time_ms, run), so its rows are kept in time order for
      // range reads.
      return {
          QStringLiteral("CREATE TABLE sites(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)"),
          QStringLiteral("CREATE TABLE texts(id INTEGER PRIMARY KEY, text TEXT NOT NULL UNIQUE)"),
          QStringLiteral("CREATE TABLE runs(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                         " start_ms INTEGER NOT NULL)"),
          QStringLiteral("CREATE TABLE pings(time_ms INTEGER NOT NULL, run INTEGER NOT NULL,"
                         " site INTEGER NOT NULL, outcome INTEGER NOT NULL,"
                         " millis INTEGER NOT NULL, error INTEGER,"
                         " lookup_ms INTEGER, connect_ms INTEGER, tls_ms INTEGER,"
                         " first_byte_ms INTEGER,"
                         " PRIMARY KEY(time_ms, run)) WITHOUT ROWID"),
          QStringLiteral("CREATE TABLE hour_rollups(hour INTEGER PRIMARY KEY,"
                         " data BLOB NOT NULL)"),
      };
    default:
      return {};
  }
}

}  // namespace history_schema
