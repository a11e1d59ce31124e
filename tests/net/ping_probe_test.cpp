/*
 * Tests TagPing, the ping probe: how SetURL picks a service name from the host text, the probe's
 * defaults, an idle cancel, and the order in which the remote port is chosen on connect. The
 * connection tests use the NetTest fixture's host and service tables and a loopback server. Each
 * probe goes through ResetState, Open, Connect and Close inside Outcome, which turns its final
 * state into text.
 */
#include <gtest/gtest.h>

#include "net/tag_ping.h"
#include "probe_fixture.h"
#include "support/loopback_server.h"

namespace {

using nettest::NetTest;
using nettest::Outcome;
using nettest::TEventLog;

TEST(PingProbeTest, ServiceFollowsTheHostName) {
  const struct {
    const char* url;
    const char* service;
  } cases[] = {
      {"ftp.host.com", "ftp"},
      {"FTP.HOST", "ftp"},
      {"www.host.com", "http"},
      {"telnet.host.com", "telnet"},
      {"bbs.host.com", "telnet"},
      {"mail.host.com", "smtp"},
      {"gopher.host.com", "gopher"},
      {"mygopherhole.org", "gopher"},  // anywhere, also inside a word
      {"news.host.com", "nntp"},
      {"host.com", "smtp"},      // no rule matches
      {"www.ftp.host", "http"},  // the later rule wins
      {"ftp.www.host", "http"},
      {"mail.news.host", "nntp"},
      {"news.mail.host", "nntp"},
      {"ftpserver.com", "smtp"},  // "ftp." needs its dot
      {"www.host.com:8080", "http"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    TagPing probe;
    probe.SetURL(QString::fromLatin1(c.url));
    EXPECT_EQ(probe.ServiceName().toStdString(), c.service);
    EXPECT_EQ(probe.URL(), QString::fromLatin1(c.url));
    EXPECT_EQ(probe.Server(), QString::fromLatin1(c.url));
    // SetURL keeps the whole text, port included, as both URL and Server, and sets DefaultPort to
    // 7, while a fresh probe has 80.
    EXPECT_EQ(probe.DefaultPort(), 7);
  }
}

TEST(PingProbeTest, DefaultsAndIdleCancel) {
  TagPing probe;
  EXPECT_EQ(probe.ServiceName(), QStringLiteral("http"));
  EXPECT_EQ(probe.DefaultPort(), 80);
  EXPECT_EQ(probe.TimeOut(), 60);
  EXPECT_TRUE(probe.URL().isEmpty());
  TEventLog log;
  log.Attach(probe);
  // An idle probe fires only OnCancel, with no Closing, Closed or Error events.
  probe.Cancel();  // what the Stop command does to it
  EXPECT_EQ(log.events, std::vector<std::string>{"Cancel"});
}

class PingConnectTest : public NetTest {
 protected:
  // Close runs on both the normal path and the exception path, so a throwing Connect does not
  // leave the socket open; the exception then goes on to the test.
  std::string Probe(TagPing& probe) {
    return Outcome(probe, [&] {
      probe.ResetState();
      probe.Open();
      try {
        probe.Connect();
      } catch (...) {
        probe.Close();
        throw;
      }
      probe.Close();
    });
  }
};

TEST_F(PingConnectTest, PortInTheUrlWinsElseTheServiceElsePortSeven) {
  testsupport::TLoopbackServer server({testsupport::TStep::Silent()});
  const uint16_t port = server.Port();
  platform::SetServiceTable({{"ftp", port}});
  const struct {
    const char* url;
    std::string outcome;
  } cases[] = {
      {"www.probe.test:PORT", "ok"},  // the port wins over the rules
      {"ftp.probe.test", "ok"},       // "ftp" looked up
      // "smtp" is unknown here: DefaultPort (set after the URL) serves.
      {"127.0.0.1", "Failure 10061: [10061] Connection refused"},
  };
  const uint16_t refused = testsupport::RefusedPort();
  // This replaces the fixture's host table, so ftp.probe.test also resolves to loopback.
  platform::SetHostTable({{"www.probe.test", "127.0.0.1"}, {"ftp.probe.test", "127.0.0.1"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    TagPing probe;
    TEventLog log;
    log.Attach(probe);
    QString url = QString::fromLatin1(c.url);
    url.replace(QStringLiteral("PORT"), QString::number(port));
    probe.SetURL(url);
    if (c.outcome != "ok") probe.SetDefaultPort(refused);
    EXPECT_EQ(Probe(probe), c.outcome);
    if (c.outcome == "ok") {
      EXPECT_EQ(probe.RemotePort(), port);
      // A connection to the silent server logs no Error, only the opening and the closing.
      EXPECT_EQ(log.events, (std::vector<std::string>{"Open", "Closing", "Closed"}));
    } else {
      EXPECT_EQ(probe.RemotePort(), refused);
    }
  }
}

}  // namespace
