// The real program over settings and site files it must not trust: a pipe in
// place of either, or a settings file far too large. It starts at once with
// its notices, ends at once on SIGTERM and leaves the files as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

#include "program_process.h"
#include "support/http_site.h"

namespace {

using namespace std::chrono_literals;
using testsupport::WriteBytes;

bool MakePipe(const QString& path) {
  return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A settings file of many short lines, over 1 MiB.
bool MakeLargeIni(const QString& path, qsizetype size) {
  const QByteArray head = "[Pinger]\r\nStart and Minimize=1\r\nTimeout=4\r\n";
  return WriteBytes(path, head + QByteArray("a=1\r\n").repeated((size - head.size()) / 5));
}

struct TUntrusted {
  const char* Name;
  bool Headless;
  // Puts what the row is about in the program's folder (SITES.TXT is
  // looked for there, BRIX.INI too, since it is the settings folder).
  std::function<bool(const QString& dir)> Make;
  // What the first panel says (%1: the settings file), for the rows without
  // a window, where it goes to stderr.
  const char* Notice;
};

const char* const kTooLarge = "Settings file %1 is larger than 1 MiB - using defaults, not saving";

const TUntrusted kRows[] = {
    {"pipes as SITES.TXT and BRIX.INI", true,
     [](const QString& dir) { return MakePipe(dir + "/SITES.TXT") && MakePipe(dir + "/BRIX.INI"); },
     "SITES.TXT cannot be read - using the built-in list - "
     "Settings file %1 cannot be read - using defaults"},
    {"25 MB BRIX.INI without a window", true,
     [](const QString& dir) { return MakeLargeIni(dir + "/BRIX.INI", 25'000'000); }, kTooLarge},
    {"25 MB BRIX.INI in the window", false,
     [](const QString& dir) { return MakeLargeIni(dir + "/BRIX.INI", 25'000'000); }, nullptr},
    {"2 MiB BRIX.INI in the window", false,
     [](const QString& dir) { return MakeLargeIni(dir + "/BRIX.INI", 2 * 1024 * 1024); }, nullptr},
};

void PrintTo(const TUntrusted& row, std::ostream* out) {
  *out << row.Name;
}

class ProgramUntrustedFilesTest : public ::testing::TestWithParam<TUntrusted> {};

TEST_P(ProgramUntrustedFilesTest, StartsAtOnceEndsAtOnceAndLeavesTheFilesAlone) {
  const TUntrusted& row = GetParam();
  if (testsupport::BuiltProgram().isEmpty()) {
    GTEST_SKIP() << "the program has not been built beside the tests";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString program = dir.filePath("vimble");
  ASSERT_TRUE(testsupport::CopyBuiltProgram(program));
  ASSERT_TRUE(QDir(dir.path()).mkdir("tmp"));
  ASSERT_TRUE(row.Make(dir.path()));
  const QString ini = dir.filePath("BRIX.INI");
  const QByteArray before = QFileInfo(ini).isFile() ? testsupport::ReadBytes(ini) : QByteArray();

  // The built-in sites are asked for through a proxy of the test's own, so
  // that no ping leaves the machine.
  THttpSite proxy;
  QProcess process;
  const QList<std::pair<QString, QString>> env = {
      {"XDG_RUNTIME_DIR", ""},
      {"TMPDIR", dir.filePath("tmp")},
      {"http_proxy", "http://" + QString::fromLatin1(proxy.Site()) + "/"},
      {"no_proxy", ""}};
  QElapsedTimer startUp;
  startUp.start();
  testsupport::StartProgram(process, program, dir.path(), env,
                            row.Headless ? QStringList{"--headless"} : QStringList{});
  ASSERT_TRUE(process.waitForStarted(5000));
  if (row.Headless) {
    ASSERT_TRUE(testsupport::WaitFor([&] { return proxy.RequestCount() >= 1; }, 5s));
    std::printf("%s: first ping %lld ms after the start\n", row.Name,
                static_cast<long long>(startUp.elapsed()));
    EXPECT_LT(startUp.elapsed(), 1000);
  } else {
    // Nothing to watch from outside: the settings are read 1.1 s after the
    // start (splash and delayed start-up).
    std::this_thread::sleep_for(2000ms);
  }
  ASSERT_EQ(process.state(), QProcess::Running);

  const qint64 ms = testsupport::TerminateAndTime(process, row.Name);
  ASSERT_GE(ms, 0) << "still running 10 s after SIGTERM";
  EXPECT_LT(ms, 1000);
  EXPECT_EQ(process.exitCode(), 0);
  const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
  if (row.Notice != nullptr) {
    EXPECT_TRUE(errors.contains("vimble: " + QString::fromLatin1(row.Notice).arg(ini) + "\n"))
        << errors.toStdString();
  }
  EXPECT_FALSE(errors.contains("Unable to write")) << errors.toStdString();
  if (!before.isEmpty()) {
    EXPECT_TRUE(testsupport::ReadBytes(ini) == before) << "BRIX.INI changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ProgramUntrustedFilesTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) {
                           std::string name;
                           for (const char* c = info.param.Name; *c; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
