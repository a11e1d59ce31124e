/*
 * Builds a SQLite history file of the current layout in a temporary folder and fills it with ping
 * records for tests. The constructor opens a uniquely named Qt connection, switches to WAL, runs
 * every schema upgrade from version 0 and sets user_version. Insert writes sites and error texts
 * first, so each ping row can refer to them by id, all in one transaction.
 */
#include "store/disk_source_file.h"

#include <gtest/gtest.h>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

#include "store/history_schema.h"

namespace {

// Each file takes the next number, giving every Qt connection its own name.
std::atomic<int> fileNumber{0};

void Exec(QSqlQuery& query, const QString& statement) {
  ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
}

}  // namespace

// dir_ is declared before path_, so the folder exists by the time the path is built from it.
TTestHistoryFile::TTestHistoryFile()
    : path_(dir_.filePath(QStringLiteral("history.sqlite"))),
      name_(QStringLiteral("test-history-file-%1").arg(fileNumber++)) {
  db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
  db_.setDatabaseName(path_);
  EXPECT_TRUE(db_.open());
  QSqlQuery query(db_);
  Exec(query, QStringLiteral("PRAGMA journal_mode=WAL"));
  for (int v = 0; v < history_schema::kVersion; ++v)
    for (const QString& statement : history_schema::UpgradeFrom(v)) Exec(query, statement);
  Exec(query, QStringLiteral("PRAGMA user_version=%1").arg(history_schema::kVersion));
}

TTestHistoryFile::~TTestHistoryFile() {
  // The handle is dropped before removeDatabase, so no object still uses the connection being
  // removed.
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(name_);
}

void TTestHistoryFile::Insert(const std::vector<TPingRecord>& records) {
  QSqlQuery query(db_);
  Exec(query, QStringLiteral("BEGIN"));
  QSqlQuery text(db_);
  text.prepare(QStringLiteral("INSERT OR IGNORE INTO texts(text) VALUES(?)"));
  QSqlQuery site(db_);
  site.prepare(QStringLiteral("INSERT OR IGNORE INTO sites(name) VALUES(?)"));
  QSqlQuery ping(db_);
  ping.prepare(
      QStringLiteral("INSERT INTO pings VALUES(?, ?, (SELECT id FROM sites WHERE name = ?), ?, ?,"
                     " (SELECT id FROM texts WHERE text = ?), ?, ?, ?, ?)"));
  // A negative phase time means the phase is absent and is stored as NULL.
  const auto phase = [](int32_t ms) { return ms < 0 ? QVariant() : QVariant(ms); };
  for (const TPingRecord& r : records) {
    site.addBindValue(r.Site);
    ASSERT_TRUE(site.exec());
    // A record without an error adds no text; its subquery then finds no row and stores NULL.
    if (!r.Error.isEmpty()) {
      text.addBindValue(r.Error);
      ASSERT_TRUE(text.exec());
    }
    // The binding order must follow the column order of pings.
    for (const QVariant& v :
         {QVariant(r.TimeMs), QVariant(r.Run), QVariant(r.Site), QVariant(int(r.Outcome)),
          QVariant(r.Millis), QVariant(r.Error), phase(r.Times.LookupMs), phase(r.Times.ConnectMs),
          phase(r.Times.TlsMs), phase(r.Times.FirstByteMs)})
      ping.addBindValue(v);
    ASSERT_TRUE(ping.exec());
  }
  Exec(query, QStringLiteral("COMMIT"));
}

int TTestHistoryFile::RollupRows() {
  QSqlQuery query(db_);
  // -1 when the count cannot be read, which no table can hold.
  return query.exec(QStringLiteral("SELECT count(*) FROM hour_rollups")) && query.next()
             ? query.value(0).toInt()
             : -1;
}
