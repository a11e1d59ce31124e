// The real program started with a command line that it answers on its own
// (help, version, a usage error, no display): it ends at once with the
// expected status and text, without a display, and without taking its lock
// or writing anything.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <ostream>

#include "app/command_line.h"
#include "program_process.h"

namespace {

struct TProgramCase {
  const char* Name;
  QStringList Args;
  int ExitCode;
  QByteArray Stdout;
  QByteArray Stderr;
};

void PrintTo(const TProgramCase& c, std::ostream* out) {
  *out << c.Name;
}

class ProgramCommandLineTest : public ::testing::TestWithParam<TProgramCase> {};

TEST_P(ProgramCommandLineTest, EndsAtOnceWithoutDisplayOrLock) {
  const TProgramCase& c = GetParam();
  if (testsupport::BuiltProgram().isEmpty()) {
    GTEST_SKIP() << "the program has not been built beside the tests";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The lock and socket would go into the runtime folder (it is private:
  // QTemporaryDir makes it with mode 0700); the settings folder would get
  // BRIX.INI.
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const QString settings = dir.filePath("settings");
  ASSERT_TRUE(QDir().mkpath(settings));

  // A clean environment: no display, no platform named.
  QProcessEnvironment env;
  env.insert("HOME", dir.path());
  env.insert("WINDIR", settings);
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert("TMPDIR", dir.path());
  QProcess program;
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(dir.path());
  program.start(testsupport::BuiltProgram(), c.Args);
  ASSERT_TRUE(program.waitForFinished(10000));

  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);  // no abort, no core dump
  EXPECT_EQ(program.exitCode(), c.ExitCode);
  EXPECT_EQ(program.readAllStandardOutput(), c.Stdout);
  EXPECT_EQ(program.readAllStandardError(), c.Stderr);
  const QDir::Filters everything =
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
  EXPECT_EQ(QDir(runtime.path()).entryList(everything), QStringList());
  EXPECT_EQ(QDir(settings).entryList(everything), QStringList());
  EXPECT_EQ(QDir(dir.path()).entryList(everything), QStringList{"settings"});
}

const QByteArray kTryHelp = QByteArray(kTryHelpLine) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, ProgramCommandLineTest,
    ::testing::Values(
        TProgramCase{"Help", {"--help"}, 0, QByteArray::fromStdString(UsageText()), ""},
        TProgramCase{"Version", {"--version"}, 0, "vimble " VIMBLE_VERSION "\n", ""},
        TProgramCase{"UnknownOption",
                     {"--bogus"},
                     2,
                     "",
                     "vimble: unrecognized option '--bogus'\n" + kTryHelp},
        TProgramCase{"CountWithoutHeadless",
                     {"--count", "5"},
                     2,
                     "",
                     "vimble: option '--count' needs '--headless'\n" + kTryHelp},
        TProgramCase{"NoDisplay",
                     {},
                     1,
                     "",
                     "vimble: no display; run 'vimble --headless' to ping without a window\n"}),
    [](const ::testing::TestParamInfo<TProgramCase>& info) { return info.param.Name; });

}  // namespace
