/*
 * Builds a synthetic year of ping history in a fresh SQLite file and times the two costly steps,
 * writing the pings and building the rollups. WriteYear deletes any old database at the path,
 * opens a named Qt connection in WAL mode and runs every schema upgrade step from version 0. It
 * then inserts sites, error texts, daily runs and pings in batched transactions. A single seeded
 * engine drives all the random draws, so the same seed and EndMs give the same rows. After the
 * final commit it fills the caller's TYearFile, builds the rollups and truncates the WAL with a
 * checkpoint.
 */
#include "history_year.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>
#include <random>

#include "store/history_rollups.h"
#include "store/history_schema.h"

namespace history_year {

namespace {

using Clock = std::chrono::steady_clock;

// Pings per write transaction: about 1 MB of pages, so that the WAL stays
// near its limit between checkpoints.
constexpr int kPingsPerTransaction = 20000;
constexpr qint64 kJournalSizeLimit = 4 * 1024 * 1024;

// Gives fractional milliseconds, e.g. 1500 µs gives 1.5.
double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// One ping's times: a lookup from the cache now and then, a handshake for
// the https sites.
struct TPingMaker {
  // The outage distributions in WriteYear also draw from this engine, so the order of the draws
  // decides the generated data; reordering them changes the year for the same seed.
  std::mt19937 random;
  std::lognormal_distribution<double> base{4.2, 0.35};  // about 70 ms
  // Uniform in [0, 1); used for every yes/no choice and for picking the error text.
  std::uniform_real_distribution<double> chance{0, 1};

  explicit TPingMaker(unsigned seed) : random(seed) {}
};

}  // namespace

bool WriteYear(const QString& path, const TYearOptions& options, TYearFile* year,
               QString* errorText) {
  // The -wal and -shm files go too, so nothing left over from an earlier database at this path
  // meets the new one.
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
  const QString name = QStringLiteral("history-year-writer");
  bool ok = false;
  {
    // The enclosing block makes db and every query go out of scope before removeDatabase below.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    QSqlQuery q(db);
    // Records the text, if errorText is given, and returns false, so `step || fail(q)` is true
    // only when the step succeeded.
    const auto fail = [&](const QSqlQuery& failed) {
      if (errorText) *errorText = failed.lastError().text();
      return false;
    };
    const auto exec = [&](const QString& statement) { return q.exec(statement) || fail(q); };
    ok = db.open() || fail(q);
    // Each step runs only while ok is still true, so errorText keeps the first failure's text.
    ok = ok && exec(QStringLiteral("PRAGMA journal_mode=WAL")) &&
         exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(kJournalSizeLimit)) &&
         exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // Runs the upgrade steps in order, 0 through kVersion - 1, and then stamps user_version.
    for (int v = 0; ok && v < history_schema::kVersion; ++v)
      for (const QString& statement : history_schema::UpgradeFrom(v)) ok = ok && exec(statement);
    ok = ok && exec(QStringLiteral("PRAGMA user_version=%1").arg(history_schema::kVersion));

    const auto started = Clock::now();
    ok = ok && exec(QStringLiteral("BEGIN IMMEDIATE"));
    QSqlQuery insert(db);
    for (int s = 0; ok && s < options.Sites; ++s) {
      insert.prepare(QStringLiteral("INSERT INTO sites(id, name) VALUES(?, ?)"));
      insert.addBindValue(s + 1);
      insert.addBindValue(QStringLiteral("www.site%1.example.com").arg(s));
      ok = insert.exec() || fail(insert);
    }
    const char* errors[] = {"Operation timed out", "[11001] Host not found",
                            "[10061] Connection refused", "[10054] Connection reset by peer"};
    for (int e = 0; ok && e < 4; ++e) {
      insert.prepare(QStringLiteral("INSERT INTO texts(id, text) VALUES(?, ?)"));
      insert.addBindValue(e + 1);
      insert.addBindValue(QString::fromLatin1(errors[e]));
      ok = insert.exec() || fail(insert);
    }
    // Ten positional values with no column names, so they must follow the pings table's declared
    // column order.
    insert.prepare(QStringLiteral("INSERT INTO pings VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery newRun(db);
    newRun.prepare(QStringLiteral("INSERT INTO runs(start_ms) VALUES(?)"));

    const qint64 endMs = options.EndMs != 0 ? options.EndMs : QDateTime::currentMSecsSinceEpoch();
    // With the defaults, 365 * 86,400,000 / 20,000 = 1,576,800 pings; StepMs must not be zero.
    const qint64 pings = qint64(options.Days) * 86400000 / options.StepMs;
    // Chosen so that the last ping, firstMs + (pings - 1) * StepMs, falls exactly at endMs.
    const qint64 firstMs = endMs - (pings - 1) * options.StepMs;
    TPingMaker maker(options.Seed);
    // Outages: about one start in 600 pings, most a few pings long, one in
    // a hundred up to two hours: 1 % of the pings fail.
    std::geometric_distribution<int> shortOutage(1.0 / 4);
    // At 20 s a step, 60 to 400 pings is 20 minutes to about 2.2 hours.
    std::uniform_int_distribution<int> longOutage(60, 400);
    int failing = 0;
    int error = 1;
    qint64 runNumber = 0;
    const QVariant null;
    for (qint64 i = 0; ok && i < pings; ++i) {
      const qint64 timeMs = firstMs + i * options.StepMs;
      // A day's worth of pings is 86,400,000 / 20,000 = 4320, so pings 0, 4320, 8640 and so on
      // each open a new run; its rowid tags the pings that follow.
      if (i % (86400000 / options.StepMs) == 0) {
        newRun.addBindValue(timeMs);
        ok = newRun.exec() || fail(newRun);
        runNumber = newRun.lastInsertId().toLongLong();
      }
      // A new outage can start only after the last one ends; short ones last 1 + geometric(1/4)
      // pings, which averages 4.
      if (failing == 0 && maker.chance(maker.random) < 1.0 / 600) {
        failing = maker.chance(maker.random) < 0.01 ? longOutage(maker.random)
                                                    : 1 + shortOutage(maker.random);
        // chance * 4, truncated, gives 0 to 3, so error is 1 to 4, matching the text ids inserted
        // above.
        error = 1 + static_cast<int>(maker.chance(maker.random) * 4);
      }
      // Sites are visited round-robin, and even-numbered sites count as https.
      const int site = static_cast<int>(i % options.Sites);
      const bool https = site % 2 == 0;
      auto millis = static_cast<qint64>(maker.base(maker.random));
      QVariant lookup, connect, tls, firstByte;
      const bool failed = failing > 0;
      if (failed) {
        --failing;
        // Error 1, the timeout text, records 10000 ms; other failures record a third of the drawn
        // time, and their phase times stay null.
        millis = error == 1 ? 10000 : millis / 3;
      } else {
        // Half the pings get a lookup of 0, the rest a sixth of the total. For millis 60: lookup
        // 10, connect 22, tls 40, first byte 60 (42 without https).
        const qint64 l = maker.chance(maker.random) < 0.5 ? 0 : millis / 6;
        lookup = l;
        connect = l + millis / 5;
        const qint64 t = https ? l + millis / 2 : -1;
        if (https) tls = t;
        firstByte = (https ? t : l + millis / 5) + millis / 3;
      }
      insert.addBindValue(timeMs);
      insert.addBindValue(runNumber);
      insert.addBindValue(site + 1);
      insert.addBindValue(failed ? 1 : 0);
      insert.addBindValue(millis);
      // A null QVariant binds SQL NULL, so successful pings have no error id.
      insert.addBindValue(failed ? QVariant(error) : null);
      insert.addBindValue(lookup);
      insert.addBindValue(connect);
      insert.addBindValue(tls);
      insert.addBindValue(firstByte);
      ok = ok && (insert.exec() || fail(insert));
      // The defaults give 78 full batches of 20,000; the COMMIT below writes the last 16,800.
      if (ok && (i + 1) % kPingsPerTransaction == 0)
        ok = exec(QStringLiteral("COMMIT")) && exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ok = ok && exec(QStringLiteral("COMMIT"));
    // These fields are set even after a failure.
    year->Pings = pings;
    year->FirstMs = firstMs;
    year->LastMs = endMs;
    // Covers BEGIN through the final COMMIT only, not the schema setup.
    year->WriteMs = Ms(Clock::now() - started);
    // Measured before the rollups and the truncating checkpoint, so it shows the WAL as the ping
    // writes left it.
    year->WalBytes = QFileInfo(path + QStringLiteral("-wal")).size();

    const auto rollups = Clock::now();
    ok = ok && (history_rollups::Update(db, endMs, errorText));
    year->RollupMs = Ms(Clock::now() - rollups);
    // TRUNCATE copies the WAL into the database and cuts the WAL file to zero bytes.
    ok = ok && exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

}  // namespace history_year
