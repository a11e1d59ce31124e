// One running copy per user and settings folder, in one process: the lock is
// per open file, so two guards here behave like two programs.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <functional>
#include <memory>

#include "app/single_instance.h"
#include "form_fixture.h"
#include "platform/gui/application.h"
#include "second_user.h"

namespace {

// Runs the message loop until done() or the time is up.
bool PumpUntil(const std::function<bool()>& done, int ms = 3000) {
  const QDeadlineTimer deadline(ms);
  QEventLoop loop;
  QTimer look;
  look.setInterval(10);
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (done() || deadline.hasExpired()) loop.quit();
  });
  look.start();
  if (!done()) loop.exec();
  return done();
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  std::unique_ptr<TSingleInstance> Guard(const QString& settings = QStringLiteral("settings")) {
    return std::make_unique<TSingleInstance>(dir_.filePath(settings), dir_.path());
  }

  QTemporaryDir dir_;
  QObject context_;
};

TEST_F(SingleInstanceTest, SecondStartHandsOverToTheRunningCopy) {
  auto first = Guard();
  ASSERT_TRUE(first->Claim());
  int handOvers = 0;
  first->Listen(&context_, [&] { ++handOvers; });

  auto second = Guard();
  EXPECT_FALSE(second->Claim());
  EXPECT_TRUE(PumpUntil([&] { return handOvers == 1; }));

  // The same folder spelled another way is the same copy.
  auto third = Guard(QStringLiteral("other/../settings/"));
  EXPECT_FALSE(third->Claim());
  EXPECT_TRUE(PumpUntil([&] { return handOvers == 2; }));
}

TEST_F(SingleInstanceTest, AnotherSettingsFolderIsAnotherCopy) {
  auto first = Guard(QStringLiteral("one"));
  auto second = Guard(QStringLiteral("two"));
  EXPECT_NE(first->LockPath(), second->LockPath());
  EXPECT_TRUE(first->Claim());
  EXPECT_TRUE(second->Claim());
}

TEST_F(SingleInstanceTest, FilesLeftByADeadCopyDoNotBlock) {
  // What a crash leaves: the lock file (no lock on it, the kernel dropped it)
  // and a socket file nobody listens on.
  {
    auto probe = Guard();
    QFile lock(probe->LockPath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(probe->SocketPath());
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(probe->SocketPath()));
  }
  auto first = Guard();
  ASSERT_TRUE(first->Claim());
  int handOvers = 0;
  first->Listen(&context_, [&] { ++handOvers; });
  EXPECT_FALSE(Guard()->Claim());
  EXPECT_TRUE(PumpUntil([&] { return handOvers == 1; }));

  // Once the running copy ends, it leaves nothing behind, and the next start
  // is the one copy again.
  const QString lockPath = first->LockPath();
  const QString socketPath = first->SocketPath();
  first.reset();
  EXPECT_FALSE(QFile::exists(lockPath));
  EXPECT_FALSE(QFile::exists(socketPath));
  EXPECT_TRUE(Guard()->Claim());
}

TEST_F(SingleInstanceTest, SecondStartHandsOverItsActivationToken) {
  auto first = Guard();
  ASSERT_TRUE(first->Claim());
  QStringList tokens;
  first->Listen(&context_, [&](const QString& token) { tokens << token; });

  // A start from a launcher that gave it a token, then one without.
  struct TStart {
    const char* Name;
    QByteArray Token;  // empty: the variable is not set
  };
  const QByteArray saved = qgetenv("XDG_ACTIVATION_TOKEN");
  const bool wasSet = qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN");
  for (const TStart& start : {TStart{"with a token", "kwin-4711-abc_DEF"}, TStart{"without", ""}}) {
    SCOPED_TRACE(start.Name);
    if (start.Token.isEmpty()) {
      qunsetenv("XDG_ACTIVATION_TOKEN");
    } else {
      qputenv("XDG_ACTIVATION_TOKEN", start.Token);
    }
    const qsizetype before = tokens.size();
    EXPECT_FALSE(Guard()->Claim());
    ASSERT_TRUE(PumpUntil([&] { return tokens.size() == before + 1; }));
    EXPECT_EQ(tokens.last(), QString::fromUtf8(start.Token));
  }
  if (wasSet) {
    qputenv("XDG_ACTIVATION_TOKEN", saved);
  } else {
    qunsetenv("XDG_ACTIVATION_TOKEN");
  }
}

TEST_F(SingleInstanceTest, FoldersWithLongNamesStillHandOver) {
  // Every folder's socket path is too long for an address: the runtime folder
  // and the settings folder have long names, and the program's own name in
  // the temporary folder is taken.
  const QString runtime = dir_.filePath(QString(120, QLatin1Char('r')));
  const QString settings = dir_.filePath(QString(120, QLatin1Char('s')));
  ASSERT_TRUE(QDir().mkdir(runtime) && QDir().mkdir(settings));
  ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
  ASSERT_TRUE(QDir().mkdir(dir_.filePath("temp")));
  QFile taken(dir_.filePath(QStringLiteral("temp/vimble-%1").arg(::getuid())));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  const QByteArray oldTemp = qgetenv("TMPDIR");
  qputenv("TMPDIR", QFile::encodeName(dir_.filePath("temp")));

  auto first = std::make_unique<TSingleInstance>(settings, runtime);
  ASSERT_GT(QFile::encodeName(first->SocketPath()).size(), 107);
  ASSERT_TRUE(first->Claim());
  int handOvers = 0;
  first->Listen(&context_, [&] { ++handOvers; });
  QElapsedTimer took;
  took.start();
  EXPECT_FALSE(TSingleInstance(settings, runtime).Claim());
  EXPECT_LT(took.elapsed(), 1000);
  EXPECT_TRUE(PumpUntil([&] { return handOvers == 1; }));
  first.reset();
  EXPECT_TRUE(TSingleInstance(settings, runtime).Claim());

  if (oldTemp.isNull()) {
    qunsetenv("TMPDIR");
  } else {
    qputenv("TMPDIR", oldTemp);
  }
}

class HandOverFormTest : public testsupport::TFormTest {};

TEST_F(HandOverFormTest, TheRunningWindowComesBackFromTheTray) {
  platform::TApplication* app = platform::Application();
  ASSERT_NE(app, nullptr);
  TfrmPing& form = MakeForm();
  form.show();
  TSingleInstance running(Path("settings"), dir_.path());
  ASSERT_TRUE(running.Claim());
  running.Listen(&form, [&form] { form.ShowForAnotherStart(); });
  // Minimized: into the tray, or (with no tray, as here) to a minimized window.
  app->Minimize();
  ASSERT_TRUE(app->IsMinimized());
  ASSERT_TRUE(!form.isVisible() || form.isMinimized());

  EXPECT_FALSE(TSingleInstance(Path("settings"), dir_.path()).Claim());
  EXPECT_TRUE(PumpUntil([&] { return !app->IsMinimized(); }));
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isMinimized());
}

// The last resort, a settings folder that others may write to (as a shared
// folder open to all is): another user's files at the guard's names are never
// locked, followed or talked to, and never end the start.
class StrangerFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!user_.Usable()) GTEST_SKIP() << user_.Why().toStdString();
    ASSERT_TRUE(dir_.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0755), 0);
    for (const char* name : {"shared", "temp"}) {
      ASSERT_TRUE(QDir(dir_.path()).mkdir(name));
      ASSERT_EQ(::chmod(QFile::encodeName(dir_.filePath(name)).constData(), 01777), 0);
    }
    // The program's own name in the temporary folder is taken, so that the
    // shared settings folder is where the guard looks.
    QFile taken(dir_.filePath(QStringLiteral("temp/vimble-%1").arg(::getuid())));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    oldTemp_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(dir_.filePath("temp")));
  }
  void TearDown() override {
    if (oldTemp_.isNull()) {
      qunsetenv("TMPDIR");
    } else {
      qputenv("TMPDIR", oldTemp_);
    }
  }

  std::unique_ptr<TSingleInstance> Guard() {
    return std::make_unique<TSingleInstance>(dir_.filePath("shared"), dir_.filePath("shared"));
  }

  testsupport::TSecondUser user_;
  QTemporaryDir dir_;
  QByteArray oldTemp_;
  QObject context_;
};

TEST_F(StrangerFilesTest, AnotherUsersLockOrLinkNeitherSilencesNorIsUsed) {
  const QString lock = Guard()->LockPath();
  ASSERT_TRUE(lock.startsWith(dir_.filePath("shared")));
  const struct {
    const char* Name;
    mode_t Mode;
    bool Link;
  } kRows[] = {
      {"a lock file open to all, locked", 0666, false},
      {"a lock file others may read, locked", 0644, false},
      {"a link to another user's locked file", 0666, true},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.Name);
    const QString target = row.Link ? dir_.filePath("shared/elsewhere") : lock;
    {
      testsupport::THostileFiles files(user_, QFile::encodeName(target), row.Mode,
                                       QFile::encodeName(Guard()->SocketPath()));
      ASSERT_TRUE(files.Ready());
      if (row.Link) {
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(lock).constData()),
            0);
      }
      QElapsedTimer took;
      took.start();
      auto guard = Guard();
      EXPECT_TRUE(guard->Claim());
      EXPECT_LT(took.elapsed(), 1000);
      EXPECT_EQ(files.Connections(), 0);
      guard.reset();
      // Their files are still theirs, untouched.
      struct stat info = {};
      ASSERT_EQ(::stat(QFile::encodeName(lock).constData(), &info), 0);
      EXPECT_EQ(info.st_uid, user_.Uid());
      EXPECT_EQ(info.st_mode & 0777, row.Mode);
    }
    QFile::remove(lock);
    QFile::remove(target);
    QFile::remove(Guard()->SocketPath());
  }
}

TEST_F(StrangerFilesTest, AnotherUsersSocketGetsNoHandOverAndEndsNoStart) {
  // Put there before the running copy's own socket, which then cannot be
  // made: a later start finds the lock taken and a stranger listening.
  auto first = Guard();
  testsupport::THostileFiles files(user_, QByteArray(), 0, QFile::encodeName(first->SocketPath()));
  ASSERT_TRUE(files.Ready());
  ASSERT_TRUE(first->Claim());
  int handOvers = 0;
  first->Listen(&context_, [&] { ++handOvers; });

  QElapsedTimer took;
  took.start();
  EXPECT_TRUE(Guard()->Claim());
  EXPECT_LT(took.elapsed(), 1000);
  EXPECT_EQ(files.Connections(), 0);
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(handOvers, 0);
}

TEST_F(StrangerFilesTest, TheRunningCopyIgnoresAnotherUsersConnection) {
  auto first = Guard();
  ASSERT_TRUE(first->Claim());
  int handOvers = 0;
  first->Listen(&context_, [&] { ++handOvers; });
  // Made reachable for the test's sake; the folder normally keeps others out.
  const QByteArray path = QFile::encodeName(first->SocketPath());
  ASSERT_EQ(::chmod(path.constData(), 0777), 0);
  const pid_t stranger = user_.Fork([&]() -> int {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    const char show = 's';
    return ::write(fd, &show, 1) == 1 ? 0 : 2;
  });
  int status = -1;
  ASSERT_EQ(::waitpid(stranger, &status, 0), stranger);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stranger could not connect";
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(handOvers, 0);
  // This user's own start is still answered.
  EXPECT_FALSE(Guard()->Claim());
  EXPECT_TRUE(PumpUntil([&] { return handOvers == 1; }));
}

}  // namespace
