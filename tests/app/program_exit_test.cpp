// The real program ended by a signal while its settings cannot be saved: it
// must not wait for anybody to close a box, but say why on stderr and end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QTemporaryDir>
#include <functional>

#include "program_process.h"
#include "second_user.h"
#include "support/http_site.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WriteBytes;

// The program asks nobody before it ends (it takes a few milliseconds).
constexpr qint64 kExitBoundMs = 500;

struct TUnsavable {
  const char* Name;
  // Puts something that cannot be written in the place of BRIX.INI.
  std::function<bool(const QString& path)> Make;
  // Whether it stops even root (which ignores file modes).
  bool StopsRoot;
  // Whether the settings can still be read at start-up (then the run starts
  // pinging from them, which shows that start-up is over).
  bool Readable;
};

const TUnsavable kUnsavable[] = {
    {"a folder in its place", [](const QString& path) { return QDir().mkdir(path); }, true, false},
    {"a pipe in its place",
     [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
     true, false},
    {"a read-only file",
     [](const QString& path) {
       return WriteBytes(path, "[Pinger]\r\nStart and Minimize=1\r\nSeconds Ping=5\r\n") &&
              ::chmod(QFile::encodeName(path).constData(), 0444) == 0;
     },
     false, true},
};

// Rows are named in a failure's message by their name.
void PrintTo(const TUnsavable& row, std::ostream* out) {
  *out << row.Name;
}

class ProgramExitTest : public ::testing::TestWithParam<TUnsavable> {};

TEST_P(ProgramExitTest, ASignalEndsItAtOnceWithTheSaveErrorOnStderr) {
  const TUnsavable& row = GetParam();
  if (testsupport::BuiltProgram().isEmpty()) {
    GTEST_SKIP() << "the program has not been built beside the tests";
  }
  // Root writes a read-only file regardless: the program runs as a second
  // user then.
  std::unique_ptr<testsupport::TSecondUser> user;
  if (!row.StopsRoot && ::geteuid() == 0) {
    user = std::make_unique<testsupport::TSecondUser>();
    if (!user->Usable())
      GTEST_SKIP() << "root is not stopped by " << row.Name << ": " << user->Why().toStdString();
  }

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString program = dir.filePath("vimble");
  ASSERT_TRUE(testsupport::CopyBuiltProgram(program));
  ASSERT_TRUE(QDir(dir.path()).mkdir("tmp"));
  THttpSite site;
  ASSERT_TRUE(WriteBytes(dir.filePath("SITES.TXT"), site.Site() + "\r\n"));
  const QString ini = dir.filePath("BRIX.INI");
  ASSERT_TRUE(row.Make(ini));
  if (user) {
    for (const QString& name : {QString(), QStringLiteral("vimble"), QStringLiteral("tmp"),
                                QStringLiteral("SITES.TXT"), QStringLiteral("BRIX.INI")}) {
      ASSERT_EQ(
          ::chown(QFile::encodeName(dir.filePath(name)).constData(), user->Uid(), user->Gid()), 0);
    }
  }

  QProcess process;
  const QList<std::pair<QString, QString>> env = {{"XDG_RUNTIME_DIR", ""},
                                                  {"TMPDIR", dir.filePath("tmp")}};
  if (user) {
    testsupport::StartProgram(process, testsupport::TSecondUser::Setpriv(), dir.path(), env,
                              user->AsUser(program));
  } else {
    testsupport::StartProgram(process, program, dir.path(), env);
  }
  ASSERT_TRUE(process.waitForStarted(5000));
  if (row.Readable) {
    ASSERT_TRUE(testsupport::WaitFor([&] { return site.RequestCount() >= 1; }, 15s));
  } else {
    // Nothing to watch from outside: give start-up (settings read at 0.5 s
    // after the window) ample time.
    std::this_thread::sleep_for(2500ms);
  }
  ASSERT_EQ(process.state(), QProcess::Running);

  const qint64 ms = testsupport::TerminateAndTime(process, row.Name);
  ASSERT_GE(ms, 0) << "still running 10 s after SIGTERM";
  EXPECT_LT(ms, kExitBoundMs);
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
  EXPECT_TRUE(errors.contains("Unable to write to " + ini)) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Unsavable, ProgramExitTest, ::testing::ValuesIn(kUnsavable),
                         [](const auto& info) {
                           std::string name;
                           for (const char* c = info.param.Name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
