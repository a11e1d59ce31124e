// Another local user prepares traps where the real program keeps its lock and
// socket: the program still starts, runs as one copy, hands over only to
// itself, and never touches the other user's files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "program_process.h"
#include "second_user.h"
#include "support/http_site.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WriteBytes;

// What the other user puts at the name of the program's own folder in the
// temporary folder.
enum class TTrap {
  Nothing,
  TheirFolderLockOpenToAll,
  TheirFolderLockReadable,
  LinkToTheirFolder,
  TheirSocket
};

struct TRow {
  const char* Name;
  TTrap Trap;
  // Where the program's files should end up: its own private folder in the
  // temporary folder, or (its name taken) the settings folder.
  bool InOwnFolder;
};

const TRow kRows[] = {
    {"NothingInTheWay", TTrap::Nothing, true},
    {"TheirFolderWithALockFileOpenToAll", TTrap::TheirFolderLockOpenToAll, false},
    {"TheirFolderWithALockFileOthersMayRead", TTrap::TheirFolderLockReadable, false},
    {"ALinkToTheirFolder", TTrap::LinkToTheirFolder, false},
    {"TheirSocketAtTheFoldersName", TTrap::TheirSocket, false},
};

// Rows are named in a failure's message by their name.
void PrintTo(const TRow& row, std::ostream* out) {
  *out << row.Name;
}

class ProgramOtherUserTest : public ::testing::TestWithParam<TRow> {};

TEST_P(ProgramOtherUserTest, TheProgramStillRunsAsOneCopy) {
  const TRow& row = GetParam();
  if (testsupport::BuiltProgram().isEmpty()) {
    GTEST_SKIP() << "the program has not been built beside the tests";
  }
  testsupport::TSecondUser user;
  if (!user.Usable()) GTEST_SKIP() << user.Why().toStdString();

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
  const QString program = dir.filePath("vimble");
  ASSERT_TRUE(testsupport::CopyBuiltProgram(program));
  const QString settings = dir.filePath("settings");
  const QString temp = dir.filePath("tmp");
  ASSERT_TRUE(QDir().mkdir(settings) && QDir().mkdir(temp));
  ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
  THttpSite site;
  ASSERT_TRUE(WriteBytes(settings + "/SITES.TXT", site.Site() + "\r\n"));
  ASSERT_TRUE(WriteBytes(settings + "/BRIX.INI", "[Pinger]\r\nStart and Minimize=1\r\n"));
  ASSERT_TRUE(QFile::copy(program, settings + "/vimble"));

  // The names the program gives its files.
  const QString base = QStringLiteral("vimble-%1-%2")
                           .arg(::getuid())
                           .arg(QString::fromLatin1(
                               QCryptographicHash::hash(settings.toUtf8(), QCryptographicHash::Sha1)
                                   .toHex()
                                   .left(16)));
  const QString own = temp + QStringLiteral("/vimble-%1").arg(::getuid());
  const QString theirs = temp + "/theirs";
  auto bytes = [](const QString& path) { return QFile::encodeName(path); };

  // Always: the runtime folder named by the environment is the shared
  // temporary folder, with their lock (open to all, locked) and their socket
  // at the program's names.
  testsupport::THostileFiles inShared(user, bytes(temp + "/" + base + ".lock"), 0666,
                                      bytes(temp + "/" + base + ".socket"));
  ASSERT_TRUE(inShared.Ready());
  std::unique_ptr<testsupport::THostileFiles> inOwn;
  const pid_t maker = user.Fork([&]() -> int {
    if (row.Trap == TTrap::Nothing || row.Trap == TTrap::TheirSocket) return 0;
    if (::mkdir(bytes(theirs).constData(), 0777) != 0 ||
        ::chmod(bytes(theirs).constData(), 0777) != 0) {
      return 1;
    }
    if (row.Trap == TTrap::LinkToTheirFolder)
      return ::symlink(bytes(theirs).constData(), bytes(own).constData());
    return ::rename(bytes(theirs).constData(), bytes(own).constData());
  });
  int status = -1;
  ASSERT_EQ(::waitpid(maker, &status, 0), maker);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (row.Trap == TTrap::TheirFolderLockOpenToAll || row.Trap == TTrap::TheirFolderLockReadable ||
      row.Trap == TTrap::LinkToTheirFolder) {
    const mode_t mode = row.Trap == TTrap::TheirFolderLockReadable ? 0644 : 0666;
    inOwn = std::make_unique<testsupport::THostileFiles>(user, bytes(own + "/" + base + ".lock"),
                                                         mode, bytes(own + "/" + base + ".socket"));
  } else if (row.Trap == TTrap::TheirSocket) {
    inOwn = std::make_unique<testsupport::THostileFiles>(user, QByteArray(), 0, bytes(own));
  }
  ASSERT_TRUE(!inOwn || inOwn->Ready());
  struct stat trapBefore = {};
  ::lstat(bytes(own).constData(), &trapBefore);

  const QList<std::pair<QString, QString>> env = {{"XDG_RUNTIME_DIR", temp}, {"TMPDIR", temp}};
  const QString lock = (row.InOwnFolder ? own : settings) + "/" + base + ".lock";
  QProcess first;
  testsupport::StartProgram(first, settings + "/vimble", settings, env);
  ASSERT_TRUE(first.waitForStarted(5000));
  ASSERT_TRUE(testsupport::WaitFor([&] { return QFile::exists(lock); }, 10s))
      << "no lock at " << lock.toStdString();
  ASSERT_TRUE(testsupport::WaitFor([&] { return site.RequestCount() >= 1; }, 15s));
  if (row.InOwnFolder) {
    struct stat info = {};
    ASSERT_EQ(::lstat(bytes(own).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_EQ(info.st_mode & 07777, 0700u);
  }

  // A second start hands over to the first and ends; the first runs on.
  QProcess second;
  QElapsedTimer took;
  took.start();
  testsupport::StartProgram(second, settings + "/vimble", settings, env);
  ASSERT_TRUE(second.waitForFinished(5000));
  EXPECT_LT(took.elapsed(), 2000);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_EQ(inShared.Connections(), 0);
  if (inOwn) {
    EXPECT_EQ(inOwn->Connections(), 0);
  }
  testsupport::EndProgram(first);

  // The other user's things are as they were.
  struct stat trapAfter = {};
  ::lstat(bytes(own).constData(), &trapAfter);
  if (row.Trap != TTrap::Nothing) {
    EXPECT_EQ(trapAfter.st_ino, trapBefore.st_ino);
    EXPECT_EQ(trapAfter.st_uid, user.Uid());
    EXPECT_EQ(trapAfter.st_mode, trapBefore.st_mode);
  }
}

INSTANTIATE_TEST_SUITE_P(Traps, ProgramOtherUserTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
