#include "store/history_writer.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QThread>
#include <QVariant>
#include <atomic>

#include "store/history_place.h"
#include "store/history_rollups.h"
#include "store/history_schema.h"

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;
constexpr qint64 kHourMs = 3600LL * 1000;
// The write-ahead log is cut back to this size after each checkpoint.
constexpr int kJournalSizeLimit = 4 * 1024 * 1024;

// SQLite's primary result codes for a damaged file and for one that is not a
// database (the driver may give an extended code: the low byte is the
// primary one).
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

THistoryError ErrorOf(const QSqlError& sqlError) {
  THistoryError error;
  error.Text = sqlError.databaseText().isEmpty() ? sqlError.text() : sqlError.databaseText();
  const int code = sqlError.nativeErrorCode().toInt() & 0xff;
  error.Damaged = code == kSqliteCorrupt || code == kSqliteNotADatabase;
  return error;
}

QVariant Phase(int32_t ms) {
  return ms >= 0 ? QVariant(ms) : QVariant(QMetaType::fromType<int>());
}

bool Run(QSqlQuery& query, THistoryError* error) {
  if (query.exec()) return true;
  *error = ErrorOf(query.lastError());
  return false;
}

// An empty file (a new one) or one that starts as every SQLite file does.
bool LooksLikeADatabase(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return true;  // SQLite will say why
  const QByteArray head = file.read(16);
  return head.isEmpty() || head == QByteArray("SQLite format 3", 16);
}

}  // namespace

bool UpgradeSchema(QSqlDatabase& db, int target, const std::function<QStringList(int)>& steps,
                   THistoryError* error) {
  QSqlQuery query(db);
  const auto fail = [&](const THistoryError& e) {
    *error = e;
    query.exec(QStringLiteral("ROLLBACK"));
    return false;
  };
  if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
    *error = ErrorOf(query.lastError());
    return false;
  }
  // Read inside the transaction: another copy may have just done the work.
  if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
    return fail(ErrorOf(query.lastError()));
  const int version = query.value(0).toInt();
  if (version > target) {
    return fail(
        {db.databaseName() + QStringLiteral(" is of a later version of the program"), false});
  }
  for (int v = version; v < target; ++v) {
    const QStringList statements = steps(v);
    if (statements.isEmpty())
      return fail({QStringLiteral("no way from version ") + QString::number(v), false});
    for (const QString& statement : statements) {
      if (!query.exec(statement)) return fail(ErrorOf(query.lastError()));
    }
  }
  if (version != target &&
      !query.exec(QStringLiteral("PRAGMA user_version = ") + QString::number(target)))
    return fail(ErrorOf(query.lastError()));
  if (!query.exec(QStringLiteral("COMMIT"))) return fail(ErrorOf(query.lastError()));
  return true;
}

THistoryWriter::THistoryWriter(THistoryFileOptions options,
                               std::function<void(const QString&)> notice)
    : options_(std::move(options)), notice_(std::move(notice)) {
  static std::atomic<int> serial{0};
  connectionName_ = QStringLiteral("vimble-history-writer-") + QString::number(++serial);
  if (!options_.NowMs) options_.NowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

THistoryWriter::~THistoryWriter() {
  Disconnect();
}

void THistoryWriter::Say(const QString& text) {
  if (notice_) notice_(text);
}

void THistoryWriter::Open() {
  if (!Connect(true)) return;
  Maintain();
}

void THistoryWriter::Close() {
  Disconnect();
}

bool THistoryWriter::Connect(bool check, int tries) {
  QString problem;
  if (!PrepareHistoryPlace(options_.Path, &problem)) {
    if (!failureSaid_) Say(problem);
    failureSaid_ = true;
    return false;
  }
  // Not a database at all: aside before SQLite touches it, which would take
  // a log it cannot read for an empty one and remove it at the close.
  if (!LooksLikeADatabase(options_.Path)) {
    MoveAside();
    if (tries <= 1) return false;
    return Connect(check, tries - 1);
  }
  db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
  db_.setDatabaseName(options_.Path);
  THistoryError error;
  if (!db_.open()) {
    error = ErrorOf(db_.lastError());
    return Handle(error) && tries > 1 && Connect(check, tries - 1);
  }
  struct stat st = {};
  if (::stat(QFile::encodeName(options_.Path).constData(), &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  runIds_.clear();
  // The busy time-out first: another copy may hold the file right now.
  bool ok =
      Exec(QStringLiteral("PRAGMA busy_timeout = ") + QString::number(options_.BusyTimeoutMs),
           &error) &&
      Exec(QStringLiteral("PRAGMA journal_mode = WAL"), &error) &&
      Exec(QStringLiteral("PRAGMA synchronous = FULL"), &error) &&
      Exec(QStringLiteral("PRAGMA journal_size_limit = ") + QString::number(kJournalSizeLimit),
           &error);
  if (ok && check && !checked_) {
    QSqlQuery query(db_);
    if (!query.exec(QStringLiteral("PRAGMA quick_check"))) {
      error = ErrorOf(query.lastError());
      ok = false;
    } else if (!query.next() || query.value(0).toString() != QStringLiteral("ok")) {
      error = {QStringLiteral("quick_check failed"), true};
      ok = false;
    }
    checked_ = ok;
  }
  if (ok) ok = UpgradeSchema(db_, history_schema::kVersion, history_schema::UpgradeFrom, &error);
  if (ok) {
    const auto prepare = [this, &ok, &error](std::optional<QSqlQuery>& query, const char* sql) {
      query.emplace(db_);
      if (ok && !query->prepare(QString::fromLatin1(sql))) {
        error = ErrorOf(query->lastError());
        ok = false;
      }
    };
    prepare(insertPing_,
            "INSERT OR IGNORE INTO pings(time_ms, run, site, outcome, millis, error, lookup_ms,"
            " connect_ms, tls_ms, first_byte_ms) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    prepare(insertRun_, "INSERT INTO runs(start_ms) VALUES(?)");
    prepare(insertSite_, "INSERT OR IGNORE INTO sites(name) VALUES(?)");
    prepare(selectSite_, "SELECT id FROM sites WHERE name = ?");
    prepare(insertText_, "INSERT OR IGNORE INTO texts(text) VALUES(?)");
    prepare(selectText_, "SELECT id FROM texts WHERE text = ?");
    prepare(dropFigures_, "DELETE FROM hour_rollups WHERE hour = ?");
  }
  if (ok) return true;
  return Handle(error) && tries > 1 && Connect(check, tries - 1);
}

void THistoryWriter::Disconnect() {
  for (auto* query : {&insertPing_, &insertRun_, &insertSite_, &selectSite_, &insertText_,
                      &selectText_, &dropFigures_})
    query->reset();
  if (db_.isValid()) {
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName_);
  }
}

bool THistoryWriter::StillThere() const {
  // The folder removed or the file replaced: the open connection would write
  // into a file nobody sees.
  struct stat st = {};
  return ::lstat(QFile::encodeName(options_.Path).constData(), &st) == 0 && st.st_dev == device_ &&
         st.st_ino == inode_;
}

bool THistoryWriter::Exec(const QString& sql, THistoryError* error) {
  QSqlQuery query(db_);
  if (query.exec(sql)) return true;
  *error = ErrorOf(query.lastError());
  return false;
}

bool THistoryWriter::Handle(const THistoryError& error) {
  if (error.Damaged) {
    MoveAside();
    return true;
  }
  Disconnect();
  if (!failureSaid_) Say(QStringLiteral("History not saved: ") + error.Text);
  failureSaid_ = true;
  return false;
}

void THistoryWriter::MoveAside() {
  // Renamed while still open: the close that follows may fold the log into
  // the file, but finds no log by the old name to remove.
  const QString stamp =
      QDateTime::fromMSecsSinceEpoch(options_.NowMs()).toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString aside = options_.Path + QStringLiteral(".corrupt-") + stamp;
  // Never over an earlier damaged file.
  for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
    aside =
        options_.Path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
  // The log and the index go along: left behind, the log would be replayed
  // into the new file.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const QByteArray from = QFile::encodeName(options_.Path + QLatin1String(suffix));
    const QByteArray to = QFile::encodeName(aside + QLatin1String(suffix));
    struct stat st = {};
    if (::lstat(from.constData(), &st) == 0) ::rename(from.constData(), to.constData());
  }
  Disconnect();
  checked_ = true;
  Say(QStringLiteral("History file was damaged - kept as ") + QFileInfo(aside).fileName() +
      QStringLiteral(", starting a new one"));
}

void THistoryWriter::StartRun(uint32_t run, qint64 startMs) {
  runStarts_.insert(run, startMs);
  // The file's run number is taken with the run's first ping.
}

void THistoryWriter::Write(const TPingRecord& ping) {
  backlog_.push_back(ping);
  if (backlog_.size() > kMaxBacklog) backlog_.pop_front();
  for (int attempt = 0; attempt < 2 && !backlog_.empty(); ++attempt) {
    if (IsOpen() && !StillThere()) Disconnect();
    if (!IsOpen() && !Connect(false)) return;
    THistoryError error;
    while (!backlog_.empty() && Insert(backlog_.front(), &error)) backlog_.pop_front();
    if (backlog_.empty()) break;
    if (!Handle(error)) return;
  }
  if (!backlog_.empty()) return;
  failureSaid_ = false;
  Maintain();
}

bool THistoryWriter::RunId(uint32_t run, qint64 timeMs, qint64* id, THistoryError* error) {
  const auto known = runIds_.constFind(run);
  if (known != runIds_.constEnd()) {
    *id = *known;
    return true;
  }
  insertRun_->bindValue(0, runStarts_.value(run, timeMs));
  if (!Run(*insertRun_, error)) return false;
  *id = insertRun_->lastInsertId().toLongLong();
  return true;
}

bool THistoryWriter::IdOf(std::optional<QSqlQuery>& insert, std::optional<QSqlQuery>& select,
                          const QString& value, qint64* id, THistoryError* error) {
  insert->bindValue(0, value);
  select->bindValue(0, value);
  if (!Run(*insert, error) || !Run(*select, error)) return false;
  const bool found = select->next();
  *id = found ? select->value(0).toLongLong() : 0;
  select->finish();
  if (!found) *error = {QStringLiteral("the text of a ping was not kept"), false};
  return found;
}

bool THistoryWriter::Insert(const TPingRecord& ping, THistoryError* error) {
  if (!Exec(QStringLiteral("BEGIN IMMEDIATE"), error)) return false;
  qint64 run = 0;
  qint64 site = 0;
  qint64 text = 0;
  bool ok = RunId(ping.Run, ping.TimeMs, &run, error) &&
            IdOf(insertSite_, selectSite_, ping.Site, &site, error) &&
            (ping.Error.isEmpty() || IdOf(insertText_, selectText_, ping.Error, &text, error));
  if (ok) {
    QSqlQuery& q = *insertPing_;
    q.bindValue(0, ping.TimeMs);
    q.bindValue(1, run);
    q.bindValue(2, site);
    q.bindValue(3, static_cast<int>(ping.Outcome));
    q.bindValue(4, ping.Millis);
    q.bindValue(5,
                ping.Error.isEmpty() ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(text));
    q.bindValue(6, Phase(ping.Times.LookupMs));
    q.bindValue(7, Phase(ping.Times.ConnectMs));
    q.bindValue(8, Phase(ping.Times.TlsMs));
    q.bindValue(9, Phase(ping.Times.FirstByteMs));
    // A ping that comes after its hour's figures were made (a backlog
    // written late, a clock set back) makes them out of date: they go, and
    // the next pass of the figures makes them again.
    dropFigures_->bindValue(0, ping.TimeMs / kHourMs);
    ok = Run(q, error) && Run(*dropFigures_, error) && Exec(QStringLiteral("COMMIT"), error);
  }
  if (!ok) {
    THistoryError ignored;
    Exec(QStringLiteral("ROLLBACK"), &ignored);
    return false;
  }
  runIds_.insert(ping.Run, run);
  return true;
}

void THistoryWriter::Maintain() {
  const qint64 now = options_.NowMs();
  if (now >= nextRetentionMs_) {
    nextRetentionMs_ = now + kDayMs;
    if (!RemoveBefore(now - options_.Days * kDayMs)) return;
  }
  if (now >= nextRollupMs_) {
    nextRollupMs_ = (now / kHourMs + 1) * kHourMs;
    // A failure here costs no ping: the figures are made up at the next hour.
    QString text;
    history_rollups::Update(db_, now, &text);
  }
}

bool THistoryWriter::RemoveBefore(qint64 cutMs, double* longestBatchMs) {
  if (!IsOpen()) return false;
  QSqlQuery remove(db_);
  remove.prepare(
      QStringLiteral("DELETE FROM pings WHERE (time_ms, run) IN (SELECT time_ms, run FROM pings"
                     " WHERE time_ms < ? ORDER BY time_ms LIMIT ") +
      QString::number(kRetentionBatch) + QLatin1Char(')'));
  THistoryError error;
  double longest = 0;
  for (;;) {
    QElapsedTimer held;
    held.start();
    if (!Exec(QStringLiteral("BEGIN IMMEDIATE"), &error)) break;
    remove.bindValue(0, cutMs);
    const bool removed = Run(remove, &error);
    const int count = removed ? remove.numRowsAffected() : 0;
    if (!removed || !Exec(QStringLiteral("COMMIT"), &error)) {
      THistoryError ignored;
      Exec(QStringLiteral("ROLLBACK"), &ignored);
      break;
    }
    longest = std::max(longest, static_cast<double>(held.nsecsElapsed()) / 1e6);
    if (count < kRetentionBatch) {
      error = {};
      break;
    }
    // Room for another copy's write between two batches.
    QThread::usleep(500);
  }
  if (longestBatchMs != nullptr) *longestBatchMs = longest;
  if (error.Text.isEmpty()) {
    QSqlQuery rollups(db_);
    rollups.prepare(QStringLiteral("DELETE FROM hour_rollups WHERE hour < ?"));
    rollups.bindValue(0, cutMs / kHourMs);
    if (Run(rollups, &error)) {
      // The log holds the removed pages now: back into the file with them.
      Exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"), &error);
      return true;
    }
  }
  Handle(error);
  return false;
}
