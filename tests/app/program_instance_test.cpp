// A second start of the real program while the first one runs.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "program_process.h"
#include "support/http_site.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

TEST(ProgramInstanceTest, SecondStartEndsAtOnceAndTheFirstKeepsPinging) {
  if (testsupport::BuiltProgram().isEmpty()) {
    GTEST_SKIP() << "the program has not been built beside the tests";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString program = dir.filePath("vimble");
  ASSERT_TRUE(testsupport::CopyBuiltProgram(program));
  THttpSite a, b;
  ASSERT_TRUE(WriteBytes(dir.filePath("SITES.TXT"), a.Site() + "\r\n" + b.Site() + "\r\n"));
  const QByteArray settings = "[Pinger]\r\nStart and Minimize=1\r\nSeconds Ping=5\r\n";
  ASSERT_TRUE(WriteBytes(dir.filePath("BRIX.INI"), settings));

  QProcess first;
  testsupport::StartProgram(first, program, dir.path());
  ASSERT_TRUE(first.waitForStarted(5000));
  ASSERT_TRUE(testsupport::WaitFor([&] { return a.RequestCount() == 1; }, 15s));

  QProcess second;
  QElapsedTimer took;
  took.start();
  testsupport::StartProgram(second, program, dir.path());
  ASSERT_TRUE(second.waitForFinished(5000));
  std::printf("the second start ended after %lld ms\n", static_cast<long long>(took.elapsed()));
  EXPECT_LT(took.elapsed(), 2000);
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(ReadBytes(dir.filePath("BRIX.INI")), settings);  // it wrote nothing

  // The first copy runs on and pings the next site on time; one copy remains.
  EXPECT_EQ(first.state(), QProcess::Running);
  EXPECT_TRUE(testsupport::WaitFor([&] { return b.RequestCount() == 1; }, 10s));
  EXPECT_EQ(first.state(), QProcess::Running);
  testsupport::EndProgram(first);

  // With the first gone, a start is the one copy again (it starts pinging).
  QProcess third;
  testsupport::StartProgram(third, program, dir.path());
  ASSERT_TRUE(third.waitForStarted(5000));
  EXPECT_TRUE(testsupport::WaitFor([&] { return a.RequestCount() == 2; }, 15s));
  testsupport::EndProgram(third);
}

}  // namespace
