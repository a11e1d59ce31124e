// One running copy per user and settings folder, in one process: the lock is
// per open file, so two guards here behave like two programs.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QDeadlineTimer>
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

}  // namespace
