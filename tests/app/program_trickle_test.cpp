// The real program against a site that drips its response header: the
// time-out bounds that ping as a whole, so the next site is pinged on time.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "program_process.h"
#include "support/http_site.h"
#include "support/loopback_server.h"

namespace {

using testsupport::TStep;

// A header line every 200 ms for a minute, then the end of the header.
testsupport::TScript DrippingHeader() {
  testsupport::TScript script = {TStep::ReadRequest(), TStep::Send("HTTP/1.1 200 OK\r\n")};
  for (int i = 0; i < 300; ++i) {
    script.push_back(TStep::Wait(200));
    script.push_back(TStep::Send("X-Drip: " + std::to_string(i) + "\r\n"));
  }
  script.push_back(TStep::Send("Content-Length: 0\r\n\r\n"));
  return script;
}

TEST(ProgramTrickleTest, ASiteDrippingItsHeaderDoesNotDelayTheNextSite) {
  if (testsupport::BuiltProgram().isEmpty()) {
    GTEST_SKIP() << "the program has not been built beside the tests";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(testsupport::CopyBuiltProgram(dir.filePath("vimble")));

  testsupport::TLoopbackServer dripping(DrippingHeader());
  THttpSite normal;
  ASSERT_TRUE(testsupport::WriteBytes(
      dir.filePath("SITES.TXT"),
      "127.0.0.1:" + QByteArray::number(dripping.Port()) + "\r\n" + normal.Site() + "\r\n"));
  ASSERT_TRUE(testsupport::WriteBytes(
      dir.filePath("BRIX.INI"),
      "[Pinger]\r\nStart and Minimize=1\r\nSeconds Ping=5\r\nTimeout=3\r\n"));

  QProcess program;
  testsupport::StartProgram(program, dir.filePath("vimble"), dir.path());
  ASSERT_TRUE(program.waitForStarted(5000));
  testsupport::WaitFor([&] { return normal.RequestCount() >= 1; }, std::chrono::seconds(25));
  testsupport::EndProgram(program);

  ASSERT_EQ(dripping.ConnectionCount(), 1);
  ASSERT_EQ(normal.RequestCount(), 1) << "the normal site was not pinged within 25 s";
  // The dripping site's ping ends with its 3 s time-out; then come the
  // 600 ms pause of a finished ping and the wait of 5 s plus one tick.
  const double apart =
      std::chrono::duration<double>(normal.Arrivals()[0] - dripping.AcceptTimes()[0]).count();
  std::printf("the normal site was pinged %.2f s after the dripping one\n", apart);
  EXPECT_GT(apart, 8.0);
  EXPECT_LT(apart, 10.5);
}

}  // namespace
