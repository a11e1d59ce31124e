// The history file: where it goes, what is refused, how it is written by the
// writer thread, and what happens to a damaged, locked or aged file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>

#include "store/history_place.h"
#include "store/history_schema.h"
#include "store/history_store.h"
#include "store/history_writer.h"

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;
// 2026-06-01 00:00 UTC: a fixed "now" for the drivable clock.
constexpr qint64 kNow = 1780272000000LL;

// Rows of a query on the file, each row's fields joined with '|' (NULL as
// "-"), on a connection of the test's own.
QStringList Rows(const QString& path, const QString& sql) {
  QStringList rows;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "test-reader");
    db.setDatabaseName(path);
    EXPECT_TRUE(db.open());
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    while (query.next()) {
      QStringList fields;
      for (int i = 0; i < query.record().count(); ++i)
        fields << (query.isNull(i) ? QStringLiteral("-") : query.value(i).toString());
      rows << fields.join('|');
    }
  }
  QSqlDatabase::removeDatabase("test-reader");
  return rows;
}

TPingRecord Ping(qint64 timeMs, uint32_t run = 1, const QString& error = {}) {
  TPingRecord ping;
  ping.TimeMs = timeMs;
  ping.Millis = 42;
  ping.Run = run;
  ping.Site = QStringLiteral("example.org");
  ping.Outcome = error.isEmpty() ? TPingOutcome::Success : TPingOutcome::Failure;
  ping.Error = error;
  return ping;
}

class HistoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString Folder() const { return dir_.filePath("state/vimble"); }
  QString File() const { return Folder() + "/history.sqlite"; }

  std::unique_ptr<THistoryStore> Open(int busyTimeoutMs = 5000) {
    THistoryFileOptions options;
    options.Path = File();
    options.Days = 365;
    options.NowMs = [this] { return now_.load(); };
    options.BusyTimeoutMs = busyTimeoutMs;
    auto store = std::make_unique<THistoryStore>(options);
    EXPECT_TRUE(store->WaitIdle(5000));
    return store;
  }

  // Adds the pings and waits until they are written.
  static void Write(THistoryStore& store, const std::vector<TPingRecord>& pings) {
    for (const TPingRecord& ping : pings) store.Add(ping);
    EXPECT_TRUE(store.WaitIdle(5000));
  }

  QStringList Times() const { return Rows(File(), "SELECT time_ms FROM pings ORDER BY time_ms"); }

  QTemporaryDir dir_;
  std::atomic<qint64> now_{kNow};
};

TEST_F(HistoryFileTest, ThePlaceFollowsXdgStateHome) {
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  const struct {
    const char* Value;
    QString Expected;
  } cases[] = {
      {"/srv/state/", "/srv/state/vimble/history.sqlite"},
      {"", QDir::homePath() + "/.local/state/vimble/history.sqlite"},
      {"relative/state", QDir::homePath() + "/.local/state/vimble/history.sqlite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    qputenv("XDG_STATE_HOME", c.Value);
    EXPECT_EQ(HistoryFilePath(), c.Expected);
  }
  qputenv("XDG_STATE_HOME", saved);
}

// A new file: its parents made, the folder 0700, the file 0600, in WAL mode
// at the current layout; every ping one row, the phase times NULL where the
// phase did not happen, a site and a text stored once.
TEST_F(HistoryFileTest, PingsAreWrittenOnePerRowIntoAPrivateFile) {
  auto store = Open();
  EXPECT_TRUE(store->TakeNotices().isEmpty());
  store->RunStarted(1, kNow - 5000);
  TPingRecord timed = Ping(kNow - 4000);
  timed.Times.LookupMs = 1;
  timed.Times.ConnectMs = 3;
  timed.Times.FirstByteMs = 9;
  Write(*store,
        {timed, Ping(kNow - 3000, 1, "Host not found"), Ping(kNow - 2000, 1, "Host not found")});
  struct stat st = {};
  ASSERT_EQ(::stat(QFile::encodeName(Folder()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(QFile::encodeName(File()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Rows(File(), "PRAGMA user_version"),
            QStringList{QString::number(history_schema::kVersion)});
  EXPECT_EQ(Rows(File(), "PRAGMA journal_mode"), QStringList{"wal"});
  EXPECT_EQ(Rows(File(), "SELECT p.time_ms - " + QString::number(kNow) + ", r.start_ms - " +
                             QString::number(kNow) +
                             ", s.name, p.outcome, p.millis, t.text, p.lookup_ms, p.connect_ms,"
                             " p.tls_ms, p.first_byte_ms FROM pings p JOIN runs r ON r.id = p.run"
                             " JOIN sites s ON s.id = p.site LEFT JOIN texts t ON t.id = p.error"
                             " ORDER BY p.time_ms"),
            (QStringList{"-4000|-5000|example.org|0|42|-|1|3|-|9",
                         "-3000|-5000|example.org|1|42|Host not found|-|-|-|-",
                         "-2000|-5000|example.org|1|42|Host not found|-|-|-|-"}));
  EXPECT_EQ(Rows(File(), "SELECT count(*) FROM texts"), QStringList{"1"});
}

// A link, a folder or another user's file at the file's place is never
// opened; a file in place of the folder is said with its reason.
TEST_F(HistoryFileTest, AForeignPlaceIsNeverOpened) {
  const struct {
    const char* Name;
    std::function<bool(const QString& folder, const QString& file)> Make;
    bool FolderInTheWay;
  } cases[] = {
      {"symbolic link",
       [this](const QString&, const QString& file) {
         return QFile::link(dir_.filePath("target"), file);
       },
       false},
      {"folder", [](const QString&, const QString& file) { return QDir().mkpath(file); }, false},
      {"another user's file",
       [](const QString&, const QString& file) {
         // Only root can give a file away; as anybody else the
         // chown fails and the case is left out.
         QFile f(file);
         return f.open(QIODevice::WriteOnly) &&
                ::chown(QFile::encodeName(file).constData(), 54321, 54321) == 0;
       },
       false},
      {"file in place of the folder",
       [](const QString& folder, const QString&) {
         QFile f(folder);
         return f.open(QIODevice::WriteOnly);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(dir_.filePath("state")).removeRecursively();
    QFile::remove(dir_.filePath("target"));
    ASSERT_TRUE(QDir().mkpath(c.FolderInTheWay ? dir_.filePath("state") : Folder()));
    if (!c.Make(Folder(), File())) {
      ASSERT_NE(::geteuid(), 0u);
      continue;
    }
    auto store = Open();
    Write(*store, {Ping(kNow - 1000), Ping(kNow - 500)});
    EXPECT_EQ(store->TakeNotices(),
              QStringList{c.FolderInTheWay
                              ? "History not saved: " + Folder() + " is not a folder"
                              : "History not saved: " + File() + " is not the user's own file"});
    EXPECT_FALSE(QFile::exists(dir_.filePath("target")));
  }
}

// Random bytes at the file's place: kept aside with their log and index,
// said once, and the pings go to a new file.
TEST_F(HistoryFileTest, ADamagedFileIsKeptAsideAndANewOneStarted) {
  QByteArray junk(64 * 1024, '\0');
  for (char& c : junk) c = static_cast<char>(QRandomGenerator::global()->generate());
  const auto writeFile = [](const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  enum class TWhen { AtStartUp, WhileOpen };
  const struct {
    const char* Name;
    TWhen When;
    // Damages the file; the bytes it leaves there.
    std::function<QByteArray()> Damage;
    QStringList KeptSuffixes;
  } cases[] = {
      {"random bytes, with a log and an index",
       TWhen::AtStartUp,
       [&] {
         for (const char* suffix : {"", "-wal", "-shm"}) writeFile(File() + suffix, junk);
         return junk;
       },
       {"", "-wal", "-shm"}},
      {"pages damaged behind a sound header",
       TWhen::AtStartUp,
       [&] {
         Write(*Open(), {Ping(kNow - 3000), Ping(kNow - 2000)});
         QFile f(File());
         f.open(QIODevice::ReadOnly);
         const QByteArray bytes = f.readAll().left(4096) + junk.left(4 * 4096);
         writeFile(File(), bytes);
         return bytes;
       },
       {""}},
      {"replaced by random bytes while open",
       TWhen::WhileOpen,
       [&] {
         writeFile(File() + ".new", junk);
         QFile::remove(File());
         QFile::rename(File() + ".new", File());
         return junk;
       },
       {""}},
  };
  const QString aside =
      QDateTime::fromMSecsSinceEpoch(kNow).toString("'history.sqlite.corrupt-'yyyyMMdd-HHmmss");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QDir(Folder()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Folder()));
    std::unique_ptr<THistoryStore> store;
    QByteArray damaged;
    if (c.When == TWhen::WhileOpen) {
      store = Open();
      Write(*store, {Ping(kNow - 2000)});
      damaged = c.Damage();
    } else {
      damaged = c.Damage();
      store = Open();
    }
    Write(*store, {Ping(kNow - 1000)});
    EXPECT_EQ(store->TakeNotices(),
              QStringList{"History file was damaged - kept as " + aside + ", starting a new one"});
    for (const QString& suffix : c.KeptSuffixes) {
      QFile kept(Folder() + "/" + aside + suffix);
      ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << suffix.toStdString();
      EXPECT_TRUE(kept.readAll() == (suffix.isEmpty() ? damaged : junk)) << suffix.toStdString();
    }
    EXPECT_EQ(Times(), QStringList{QString::number(kNow - 1000)});
  }
}

// A log cut short (a crash in the middle of a write) is no damage: the pings
// before the cut stay, and nothing is said.
TEST_F(HistoryFileTest, ALogCutShortKeepsTheEarlierPings) {
  const QString copy = dir_.filePath("copy/vimble");
  {
    auto store = Open();
    Write(*store, {Ping(kNow - 3000), Ping(kNow - 2000), Ping(kNow - 1000)});
    // A copy while the writer holds the file open: the pings are in the log.
    ASSERT_TRUE(QDir().mkpath(copy));
    for (const char* suffix : {"", "-wal"})
      ASSERT_TRUE(QFile::copy(File() + suffix, copy + "/history.sqlite" + suffix));
  }
  QFile wal(copy + "/history.sqlite-wal");
  ASSERT_GT(wal.size(), 4096);
  ASSERT_TRUE(wal.resize(wal.size() - 100));
  QDir(Folder()).removeRecursively();
  ASSERT_TRUE(QDir().rename(copy, Folder()));
  auto store = Open();
  Write(*store, {Ping(kNow)});
  EXPECT_TRUE(store->TakeNotices().isEmpty());
  const QStringList times = Times();
  ASSERT_GE(times.size(), 3);  // the last of the three was in the cut frame
  EXPECT_EQ(times.front(), QString::number(kNow - 3000));
  EXPECT_EQ(times.back(), QString::number(kNow));
  EXPECT_EQ(Rows(File(), "PRAGMA integrity_check"), QStringList{"ok"});
}

// Pings older than the retention go at start-up and once a day after, the
// per-hour figures before the cut with them.
TEST_F(HistoryFileTest, RetentionRemovesWhatIsOlderAtStartAndEachDay) {
  {
    auto store = Open();
    Write(*store, {Ping(kNow - 400 * kDayMs), Ping(kNow - 366 * kDayMs), Ping(kNow - 364 * kDayMs),
                   Ping(kNow - 1000)});
  }
  QStringList expected = {QString::number(kNow - 364 * kDayMs), QString::number(kNow - 1000)};
  // The writes themselves ran the day's pass before the old pings came.
  EXPECT_EQ(Times().size(), 4);
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rollups");
    db.setDatabaseName(File());
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    for (qint64 at : {kNow - 366 * kDayMs, kNow - 364 * kDayMs}) {
      ASSERT_TRUE(
          q.exec("INSERT INTO hour_rollups VALUES(" + QString::number(at / 3600000) + ", x'00')"));
    }
  }
  QSqlDatabase::removeDatabase("rollups");
  auto store = Open();  // start-up
  EXPECT_EQ(Times(), expected);
  EXPECT_EQ(Rows(File(), "SELECT hour FROM hour_rollups"),
            QStringList{QString::number((kNow - 364 * kDayMs) / 3600000)});
  now_ += 2 * kDayMs;  // the next day's pass comes with a ping
  Write(*store, {Ping(now_ - 1000)});
  expected = QStringList{QString::number(kNow - 1000), QString::number(now_ - 1000)};
  EXPECT_EQ(Times(), expected);
  // The figures of the hours now past the cut went with their pings (the
  // hours still kept may have gained theirs meanwhile).
  EXPECT_TRUE(Rows(File(), "SELECT hour FROM hour_rollups WHERE hour < " +
                               QString::number((now_ - 365 * kDayMs) / 3600000))
                  .isEmpty());
}

// A ping written after its hour's figures were made (a backlog that waited
// for the disk, a clock set back) takes them away, so that the next pass
// makes them again with it.
TEST_F(HistoryFileTest, ALatePingTakesItsHoursFiguresAway) {
  auto store = Open();
  const qint64 hour = (kNow - 3 * 3600000) / 3600000;
  Write(*store, {Ping(hour * 3600000 + 1000)});
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "figures");
    db.setDatabaseName(File());
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(QSqlQuery(db).exec("INSERT OR REPLACE INTO hour_rollups VALUES(" +
                                   QString::number(hour) + ", x'00')"));
  }
  QSqlDatabase::removeDatabase("figures");
  Write(*store, {Ping(hour * 3600000 + 2000)});
  EXPECT_TRUE(Rows(File(), "SELECT hour FROM hour_rollups WHERE hour = " + QString::number(hour))
                  .isEmpty());
}

// A lock held too long by somebody else: said once, the pings wait in
// memory and all reach the file once the lock is gone.
TEST_F(HistoryFileTest, AFailedWriteIsSaidOnceAndTheWritingResumes) {
  auto store = Open(50);
  Write(*store, {Ping(kNow - 4000)});
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "locker");
    db.setDatabaseName(File());
    ASSERT_TRUE(db.open());
    QSqlQuery lock(db);
    ASSERT_TRUE(lock.exec("BEGIN IMMEDIATE"));
    Write(*store, {Ping(kNow - 3000), Ping(kNow - 2000)});
    EXPECT_EQ(store->TakeNotices(), QStringList{"History not saved: database is locked"});
    ASSERT_TRUE(lock.exec("ROLLBACK"));
  }
  QSqlDatabase::removeDatabase("locker");
  Write(*store, {Ping(kNow - 1000)});
  EXPECT_TRUE(store->TakeNotices().isEmpty());
  EXPECT_EQ(Times(), (QStringList{QString::number(kNow - 4000), QString::number(kNow - 3000),
                                  QString::number(kNow - 2000), QString::number(kNow - 1000)}));
}

// Two copies of the program at once: no "database is locked", every ping
// kept, and their runs numbered apart.
TEST_F(HistoryFileTest, TwoWritersShareTheFile) {
  auto first = Open();
  auto second = Open();
  for (int i = 0; i < 60; ++i) {
    first->Add(Ping(kNow - 100000 + 2 * i, 1));
    second->Add(Ping(kNow - 100000 + 2 * i + 1, 1));
  }
  EXPECT_TRUE(first->WaitIdle(10000));
  EXPECT_TRUE(second->WaitIdle(10000));
  EXPECT_TRUE(first->TakeNotices().isEmpty());
  EXPECT_TRUE(second->TakeNotices().isEmpty());
  EXPECT_EQ(Rows(File(), "SELECT count(*), count(DISTINCT run) FROM pings"), QStringList{"120|2"});
  EXPECT_EQ(Rows(File(), "SELECT count(*) FROM runs"), QStringList{"2"});
}

// The way from one layout to the next: each step in order, in one
// transaction; a failing step or a later file leaves the file as it was.
TEST_F(HistoryFileTest, TheLayoutIsUpgradedStepByStep) {
  Write(*Open(), {Ping(kNow - 1000)});
  const auto steps = [](int from) -> QStringList {
    if (from == history_schema::kVersion)
      return {"ALTER TABLE pings ADD COLUMN note TEXT", "UPDATE pings SET note = 'kept'"};
    if (from == history_schema::kVersion + 1) return {"CREATE TABLE broken(", "SELECT 1"};
    return history_schema::UpgradeFrom(from);
  };
  const struct {
    int Target;
    bool Succeeds;
    int VersionAfter;
  } cases[] = {
      {history_schema::kVersion + 2, false, history_schema::kVersion},  // the second step fails
      {history_schema::kVersion + 1, true, history_schema::kVersion + 1},
      {history_schema::kVersion, false, history_schema::kVersion + 1},  // a later file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Target);
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "upgrade");
      db.setDatabaseName(File());
      ASSERT_TRUE(db.open());
      THistoryError error;
      EXPECT_EQ(UpgradeSchema(db, c.Target, steps, &error), c.Succeeds) << error.Text.toStdString();
    }
    QSqlDatabase::removeDatabase("upgrade");
    EXPECT_EQ(Rows(File(), "PRAGMA user_version"), QStringList{QString::number(c.VersionAfter)});
  }
  EXPECT_EQ(Rows(File(), "SELECT time_ms, note FROM pings"),
            QStringList{QString::number(kNow - 1000) + "|kept"});
  // A new file takes every step from nothing.
  QDir(Folder()).removeRecursively();
  Write(*Open(), {Ping(kNow)});
  EXPECT_EQ(Rows(File(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (QStringList{"hour_rollups", "pings", "runs", "sites", "sqlite_sequence", "texts"}));
}

}  // namespace
