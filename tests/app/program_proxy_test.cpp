// The real program with a proxy in its environment: one site goes through the
// proxy, the site that no_proxy names goes direct.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>

#include "program_process.h"
#include "support/http_site.h"
#include "support/loopback_server.h"

namespace {

TEST(ProgramProxyTest, PingsGoThroughTheEnvironmentsProxyExceptForNoProxySites) {
  if (testsupport::BuiltProgram().isEmpty()) {
    GTEST_SKIP() << "the program has not been built beside the tests";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(testsupport::CopyBuiltProgram(dir.filePath("vimble")));

  // The proxy listens on ::1; the proxied site has no address at all, so only
  // a request through the proxy can reach anything.
  testsupport::TLoopbackServer proxy(
      testsupport::HttpReply(testsupport::HttpResponse("<html>via proxy</html>\n")), "::1", 0);
  THttpSite direct;
  ASSERT_TRUE(testsupport::WriteBytes(dir.filePath("SITES.TXT"),
                                      "far.away.test:81\r\n" + direct.Site() + "\r\n"));
  ASSERT_TRUE(testsupport::WriteBytes(dir.filePath("BRIX.INI"),
                                      "[Pinger]\r\nStart and Minimize=1\r\nSeconds Ping=2\r\n"));

  QProcess program;
  testsupport::StartProgram(
      program, dir.filePath("vimble"), dir.path(),
      {{"http_proxy", QStringLiteral("http://vimble:s%40fe@[::1]:%1/").arg(proxy.Port())},
       {"no_proxy", "localhost, 127.0.0.1"}});
  ASSERT_TRUE(program.waitForStarted(5000));
  testsupport::WaitFor([&] { return direct.CompleteRequestCount() >= 1; },
                       std::chrono::seconds(20));
  testsupport::EndProgram(program);

  // "vimble:s@fe" in Base64.
  ASSERT_EQ(proxy.ConnectionCount(), 1);
  EXPECT_EQ(proxy.Requests()[0],
            "GET http://far.away.test:81/index.html HTTP/1.1\r\nHost: far.away.test:81\r\n"
            "Proxy-Authorization: Basic dmltYmxlOnNAZmU=\r\nAccept: */*\r\n"
            "Connection: close\r\n\r\n");
  ASSERT_EQ(direct.RequestCount(), 1);
  EXPECT_EQ(direct.Requests()[0], "GET /index.html HTTP/1.1\r\nHost: " + direct.Site() +
                                      "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
}

// No value of the environment may stop the start-up: with "Start and
// Minimize" the first ping goes out directly, whatever http_proxy holds.
TEST(ProgramProxyTest, AMalformedProxyValueNeverStopsTheStartUp) {
  if (testsupport::BuiltProgram().isEmpty()) {
    GTEST_SKIP() << "the program has not been built beside the tests";
  }
  for (const char* value : {"http://[", "http:/127.0.0.1:3128", "http://bob:hunter2/x@[::1"}) {
    SCOPED_TRACE(value);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(testsupport::CopyBuiltProgram(dir.filePath("vimble")));
    THttpSite direct;
    ASSERT_TRUE(testsupport::WriteBytes(dir.filePath("SITES.TXT"), direct.Site() + "\r\n"));
    ASSERT_TRUE(testsupport::WriteBytes(dir.filePath("BRIX.INI"),
                                        "[Pinger]\r\nStart and Minimize=1\r\nSeconds Ping=2\r\n"));
    QProcess program;
    testsupport::StartProgram(program, dir.filePath("vimble"), dir.path(),
                              {{"http_proxy", QString::fromLatin1(value)}});
    ASSERT_TRUE(program.waitForStarted(5000));
    testsupport::WaitFor([&] { return direct.CompleteRequestCount() >= 1; },
                         std::chrono::seconds(20));
    testsupport::EndProgram(program);
    EXPECT_GE(direct.CompleteRequestCount(), 1) << "the start-up never pinged";
  }
}

}  // namespace
