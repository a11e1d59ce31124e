// Costs of the history file, in one run (the file in a temporary folder on
// the disk of the temporary folder):
//  (a) appending one ping: the GUI thread's share (queueing it; goal: a
//      median under 0.05 ms) and the writer's (one transaction with its
//      fsync; goal: a 95th percentile under 1 ms);
//      With synchronous=FULL each write waits for one fsync of the log: the
//      bench prints a bare fsync of the same folder beside it (run it with
//      TMPDIR=/dev/shm for the writer's cost without the disk);
//  (b) a retention pass removing a month of pings at one every 20 s
//      (130,000 rows) from a file that holds two: the longest time one batch
//      held the write lock (goal: under 50 ms), the whole pass, and the
//      write-ahead log's size after it.
// Run with ./vimble.sh bench (or build-dir/bench/bench_history_file_bench).

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "store/history_store.h"
#include "store/history_writer.h"

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;
constexpr int kPings = 2000;
constexpr int kMonthRows = 130000;

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

TPingRecord Ping(qint64 timeMs, int i) {
  TPingRecord ping;
  ping.TimeMs = timeMs;
  ping.Millis = 40 + i % 50;
  ping.Run = 1;
  ping.Site = QStringLiteral("site%1.example").arg(i % 20);
  if (i % 100 == 0) {
    ping.Outcome = TPingOutcome::Failure;
    ping.Error = QStringLiteral("[10060] Connection timed out");
  }
  ping.Times.LookupMs = 2;
  ping.Times.ConnectMs = 12;
  ping.Times.FirstByteMs = 30;
  return ping;
}

// Fills the file with `rows` pings, one every 20 s, ending at endMs, through
// a connection of the bench's own (one transaction: this is set-up).
void Fill(const QString& path, qint64 endMs, int rows) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(path);
    db.open();
    QSqlQuery q(db);
    q.exec(QStringLiteral("BEGIN"));
    q.prepare(
        QStringLiteral("INSERT INTO pings(time_ms, run, site, outcome, millis, error,"
                       " lookup_ms, connect_ms, tls_ms, first_byte_ms)"
                       " VALUES(?, 1, ?, 0, ?, NULL, 2, 12, NULL, 30)"));
    for (int i = 0; i < rows; ++i) {
      q.bindValue(0, endMs - static_cast<qint64>(rows - i) * 20000);
      q.bindValue(1, 1 + i % 20);
      q.bindValue(2, 40 + i % 50);
      q.exec();
    }
    q.exec(QStringLiteral("COMMIT"));
    q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

// The median time of a bare fsync after a small write, in folder.
double FsyncMs(const QString& folder) {
  const QByteArray name = QFile::encodeName(folder + QStringLiteral("/fsync.test"));
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  std::vector<double> times;
  const char block[4096] = {};
  for (int i = 0; i < 200 && fd >= 0; ++i) {
    if (::write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block)) break;
    QElapsedTimer t;
    t.start();
    ::fsync(fd);
    times.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  if (fd >= 0) ::close(fd);
  ::unlink(name.constData());
  return times.empty() ? 0 : Percentile(times, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  THistoryFileOptions options;
  options.Path = dir.filePath(QStringLiteral("vimble/history.sqlite"));
  options.Days = 3650;
  THistoryStore store(options);
  store.WaitIdle(10000);

  // (a) The GUI thread's share: queueing, one ping at a time as the
  // recorder hands them over (the writer drains them meanwhile).
  std::vector<double> queueMs;
  for (int i = 0; i < kPings; ++i) {
    QElapsedTimer t;
    t.start();
    store.Add(Ping(now - (kPings - i) * 1000LL, i));
    queueMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    if (i % 100 == 99) store.WaitIdle(10000);
  }
  store.WaitIdle(60000);
  // The writer's share: each write timed on its own thread.
  std::vector<double> writeMs;
  for (int i = 0; i < kPings; ++i) {
    const TPingRecord ping = Ping(now + i * 1000LL, i);
    store.Post([ping, &writeMs](THistoryWriter& writer) {
      QElapsedTimer t;
      t.start();
      writer.Write(ping);
      writeMs.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    });
  }
  store.WaitIdle(120000);
  std::printf(
      "(a) appending one ping: GUI thread median %.4f ms (goal < 0.05 ms: %s); "
      "writer median %.3f ms, 95th percentile %.3f ms (goal < 1 ms: %s); "
      "a bare fsync there: median %.3f ms\n",
      Percentile(queueMs, 0.5), Percentile(queueMs, 0.5) < 0.05 ? "met" : "NOT met",
      Percentile(writeMs, 0.5), Percentile(writeMs, 0.95),
      Percentile(writeMs, 0.95) < 1.0 ? "met" : "NOT met", FsyncMs(dir.path()));

  // (b) Two months in the file; the older one goes.
  const qint64 end = now - kDayMs;
  store.Post([](THistoryWriter& writer) { writer.Close(); });
  store.WaitIdle(10000);
  Fill(options.Path, end, 2 * kMonthRows);
  double longest = 0;
  double whole = 0;
  store.Post([&](THistoryWriter& writer) {
    writer.Open();  // opened again; the retention of 3650 days removes nothing
    QElapsedTimer t;
    t.start();
    writer.RemoveBefore(end - static_cast<qint64>(kMonthRows) * 20000, &longest);
    whole = static_cast<double>(t.nsecsElapsed()) / 1e6;
  });
  store.WaitIdle(600000);
  std::printf(
      "(b) retention pass removing %d rows: longest lock %.1f ms (goal < 50 ms: %s), "
      "whole pass %.0f ms, write-ahead log after it %.2f MB, file %.1f MB\n",
      kMonthRows, longest, longest < 50 ? "met" : "NOT met", whole,
      static_cast<double>(QFileInfo(options.Path + QStringLiteral("-wal")).size()) / 1e6,
      static_cast<double>(QFileInfo(options.Path).size()) / 1e6);
  return 0;
}
