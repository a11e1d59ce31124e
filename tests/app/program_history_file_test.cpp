// The history file of the real program: what survives a kill, and a place
// that cannot be written.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include "headless_fixture.h"
#include "pinger/ping_history.h"
#include "support/http_site.h"

namespace {

using namespace std::chrono_literals;

class ProgramHistoryFileTest : public testsupport::THeadlessFixture {
 protected:
  QString File() const { return State() + "/vimble/history.sqlite"; }

  // The first field of each row of a query on the file.
  QStringList Column(const QString& sql) const {
    QStringList values;
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "program-reader");
      db.setDatabaseName(File());
      EXPECT_TRUE(db.open());
      QSqlQuery query(db);
      EXPECT_TRUE(query.exec(sql));
      while (query.next()) values << query.value(0).toString();
    }
    QSqlDatabase::removeDatabase("program-reader");
    return values;
  }

  // Successful pings and runs in the file.
  std::pair<int, int> Counts() const {
    const QStringList row = Column(
        "SELECT (SELECT count(*) FROM pings WHERE outcome = 0) || ' ' ||"
        " (SELECT count(DISTINCT run) FROM pings)");
    if (row.size() != 1) return {-1, -1};
    return {row[0].section(' ', 0, 0).toInt(), row[0].section(' ', 1, 1).toInt()};
  }

  int StatusLines() {
    return static_cast<int>(Lines().filter(QRegularExpression("^Status: ")).size());
  }
};

// Killed without a chance to save, the program still left every ping that
// ended a second before; the next start adds its own run to them.
TEST_F(ProgramHistoryFileTest, PingsSurviveAKillAndTheNextStartAddsItsRun) {
  THttpSite site;
  WriteSites({site.Site()});
  WriteIni("");
  Start({});
  ASSERT_TRUE(WaitForLine("Status: ")) << Lines().join('|').toStdString();
  const int printed = StatusLines();
  QThread::msleep(1000);
  process_.kill();
  process_.waitForFinished();
  const auto [afterKill, runsAfterKill] = Counts();
  EXPECT_GE(afterKill, printed);
  EXPECT_EQ(runsAfterKill, 1);

  process_.close();
  out_.clear();
  Start({"--count", "2"});
  ASSERT_EQ(Finish(), 0);
  EXPECT_EQ(Counts(), std::make_pair(afterKill + 2, 2));
}

// The end on a signal keeps the ping it cancelled, within the exit's time.
TEST_F(ProgramHistoryFileTest, ASignalDuringAPingKeepsTheCancelledPing) {
  THttpSite silent(THttpSite::TMode::Silent);
  WriteSites({silent.Site()});
  WriteIni("Timeout=0\r\n");
  Start({});
  ASSERT_TRUE(WaitForLine("Sending commands"));
  QElapsedTimer took;
  took.start();
  process_.terminate();
  EXPECT_EQ(Finish(5s), 0);
  EXPECT_LT(took.elapsed(), 1000);
  EXPECT_EQ(Column("SELECT outcome FROM pings"),
            QStringList{QString::number(static_cast<int>(TPingOutcome::Canceled))});
}

// "History Days=0": no file, and no folder for it either.
TEST_F(ProgramHistoryFileTest, ZeroDaysKeepNothingOnDisk) {
  THttpSite site;
  WriteSites({site.Site()});
  WriteIni("History Days=0\r\n");
  Start({"--count", "1"});
  ASSERT_EQ(Finish(), 0);
  EXPECT_FALSE(QFileInfo::exists(State()));
}

// A place that cannot be written (a read-only or a full file system, in a
// mount namespace of the test's own) is said once; the pings go on.
TEST_F(ProgramHistoryFileTest, AnUnwritablePlaceIsSaidOnceAndThePingsGoOn) {
  if (QStandardPaths::findExecutable("unshare").isEmpty()) GTEST_SKIP() << "no unshare";
  THttpSite site;
  WriteSites({site.Site()});
  WriteIni("");
  const struct {
    const char* Name;
    QString Mount;
    QString Notice;
  } cases[] = {
      {"read-only", "mount -t tmpfs -o size=1m,ro tmpfs \"$S\"",
       "vimble: History not saved: cannot create the folder " + State() +
           "/vimble: Read-only file system"},
      {"full", "mount -t tmpfs -o size=64k tmpfs \"$S\" && { cat /dev/zero > \"$S/fill\"; true; }",
       "vimble: History not saved: database or disk is full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(QDir().mkpath(State()));
    wrapper_ = QStringList{"unshare",
                           "-rm",
                           "sh",
                           "-c",
                           "S=\"$XDG_STATE_HOME\"; " + c.Mount + " 2>/dev/null; exec \"$@\"",
                           "sh"};
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    Start({"--count", "3"});
    const int status = Finish();
    const QString errors = QString::fromUtf8(process_.readAllStandardError());
    if (errors.contains("unshare: ")) GTEST_SKIP() << errors.toStdString();
    EXPECT_EQ(status, 0) << errors.toStdString();
    EXPECT_EQ(errors.split('\n', Qt::SkipEmptyParts), QStringList{c.Notice});
    EXPECT_EQ(StatusLines(), 3);
    process_.close();
    out_.clear();
  }
}

}  // namespace
