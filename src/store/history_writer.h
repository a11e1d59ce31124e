#pragma once

#include <sys/types.h>
#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "pinger/ping_history.h"

// What the history file is and how it is kept.
struct THistoryFileOptions {
  QString Path;    // the file (see HistoryFilePath)
  int Days = 365;  // pings older than this many days are removed
  // The wall clock, ms since the epoch (tests drive it).
  std::function<qint64()> NowMs;
  // How long a write waits for another copy's transaction to end.
  int BusyTimeoutMs = 5000;
};

// What went wrong with a statement: the text for the notice, and whether
// SQLite found the file damaged or not a database at all.
struct THistoryError {
  QString Text;
  bool Damaged = false;
};

// Brings the file from its PRAGMA user_version up to `target` with the
// statements steps(v) for each version v below it, in one IMMEDIATE
// transaction (so that two copies opening a new file at once do it once).
// False (error set, nothing changed) when a step fails or the file is of a
// later version than target.
bool UpgradeSchema(QSqlDatabase& db, int target, const std::function<QStringList(int)>& steps,
                   THistoryError* error);

// Writes the history file. Lives on the writer thread: every method runs
// there, on its own named connection. A failure never reaches the caller:
// it is said once through the notice function, the pings wait in memory
// (a bounded backlog) and the next ping tries again.
class THistoryWriter : public QObject {
  Q_OBJECT
 public:
  // How many pings wait in memory while the file cannot be written.
  static constexpr size_t kMaxBacklog = 100000;
  // The most rows one retention transaction removes (about 20 ms of lock on
  // a disk that takes 2 ms per fsync).
  static constexpr int kRetentionBatch = 5000;

  THistoryWriter(THistoryFileOptions options, std::function<void(const QString&)> notice);
  ~THistoryWriter() override;

  // Opens and checks the file (PRAGMA quick_check), brings its layout up to
  // date and removes what is older than the retention.
  void Open();
  void StartRun(uint32_t run, qint64 startMs);
  void Write(const TPingRecord& ping);
  // Ends the connection (before the thread ends).
  void Close();

  // Removes the pings (and the per-hour figures) before cutMs, in batches;
  // the longest time one batch held the write lock goes to longestBatchMs.
  bool RemoveBefore(qint64 cutMs, double* longestBatchMs = nullptr);
  bool IsOpen() const { return db_.isValid() && db_.isOpen(); }
  size_t Backlog() const { return backlog_.size(); }

 private:
  // Opens the file (after a damaged one was moved aside, a new one: tries
  // bounds that); check runs quick_check the first time.
  bool Connect(bool check, int tries = 2);
  void Disconnect();
  bool StillThere() const;
  bool Exec(const QString& sql, THistoryError* error);
  bool Insert(const TPingRecord& ping, THistoryError* error);
  bool IdOf(std::optional<QSqlQuery>& insert, std::optional<QSqlQuery>& select,
            const QString& value, qint64* id, THistoryError* error);
  bool RunId(uint32_t run, qint64 timeMs, qint64* id, THistoryError* error);
  void Maintain();
  // A damaged file is moved aside and a new one started; anything else is
  // said once. True when writing can go on at once.
  bool Handle(const THistoryError& error);
  void MoveAside();
  void Say(const QString& text);

  THistoryFileOptions options_;
  std::function<void(const QString&)> notice_;
  QString connectionName_;
  QSqlDatabase db_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool checked_ = false;
  bool failureSaid_ = false;
  qint64 nextRetentionMs_ = 0;
  qint64 nextRollupMs_ = 0;
  std::deque<TPingRecord> backlog_;
  QHash<uint32_t, qint64> runStarts_;  // the program's runs: when each began
  QHash<uint32_t, qint64> runIds_;     // the program's runs: their ids in the file
  std::optional<QSqlQuery> insertPing_, insertRun_, insertSite_, selectSite_, insertText_,
      selectText_, dropFigures_;
};
