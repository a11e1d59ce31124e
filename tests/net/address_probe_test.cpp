// Both address families, every address of a host raced for the connect, IPv6
// literals in the site text and the port rules, over real loopback servers on
// ::1 and 127.0.0.x.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "net/tag_http.h"
#include "probe_fixture.h"
#include "support/loopback_server.h"

namespace {

using namespace std::string_literals;
using nettest::NetTest;
using nettest::Outcome;
using nettest::TEventLog;
using testsupport::HttpReply;
using testsupport::HttpResponse;
using testsupport::TLoopbackServer;
using testsupport::TUnansweredPort;

std::string Request(const std::string& target, const std::string& host) {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host +
         "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

// One port P on several loopback addresses: an answering server on
// 127.0.0.1:P and on [::1]:P, a listener on 127.0.0.2:P that never answers a
// handshake, and nothing on 127.0.0.3:P (refused).
class AddressTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    // The kernel picks P for 127.0.0.1; another test may hold it on ::1, so
    // try a few times.
    for (int attempt = 0; attempt < 20 && !v6_; ++attempt) {
      v4_ = std::make_unique<TLoopbackServer>(HttpReply(HttpResponse("four")));
      try {
        v6_ = std::make_unique<TLoopbackServer>(HttpReply(HttpResponse("six")), "::1", v4_->Port());
        silent_ = std::make_unique<TUnansweredPort>("127.0.0.2", v4_->Port());
      } catch (const std::exception&) {
        v6_.reset();
      }
    }
    ASSERT_TRUE(v6_ && silent_) << "no port free on both 127.0.0.1 and ::1";
  }

  uint16_t Port() const { return v4_->Port(); }
  QString Url(const QString& host) const {
    return QStringLiteral("http://%1:%2/index.html").arg(host).arg(Port());
  }

  std::unique_ptr<TLoopbackServer> v4_;
  std::unique_ptr<TLoopbackServer> v6_;
  std::unique_ptr<TUnansweredPort> silent_;
};

TEST_F(AddressTest, EveryAddressOfAHostIsTriedAndTheFirstToConnectWins) {
  const struct {
    const char* name;
    platform::THostAddresses addresses;
    std::string outcome;
    const char* body;         // which server answered
    const char* hostAddress;  // after the ping
    int minMs;
    int maxMs;
  } cases[] = {
      {"only-six.test", {"::1"}, "ok", "six", "::1", 0, 200},
      // Dual-stack hosts behave as before when the first address answers.
      {"six-then-four.test", {"::1", "127.0.0.1"}, "ok", "six", "::1", 0, 200},
      {"four-then-six.test", {"127.0.0.1", "::1"}, "ok", "four", "127.0.0.1", 0, 200},
      // A refusal moves on at once.
      {"refuses-first.test", {"127.0.0.3", "::1"}, "ok", "six", "::1", 0, 200},
      // An address that never answers the handshake gets 250 ms alone.
      {"silent-first.test", {"127.0.0.2", "::1"}, "ok", "six", "::1", 230, 1000},
      {"silent-then-refused-then-four.test",
       {"127.0.0.2", "127.0.0.3", "127.0.0.1"},
       "ok",
       "four",
       "127.0.0.1",
       230,
       1000},
      // All failed: the last failure's text. 224.0.0.1 (multicast) cannot
      // carry TCP and fails at once as unreachable.
      {"all-fail.test",
       {"224.0.0.1", "127.0.0.3"},
       "Failure 10061: [10061] Connection refused",
       nullptr,
       "224.0.0.1",
       0,
       200},
      {"all-fail-other-order.test",
       {"127.0.0.3", "224.0.0.1"},
       "Failure 10051: [10051] Network is unreachable",
       nullptr,
       "127.0.0.3",
       0,
       200},
  };
  // The events of a plain ping to one address, to compare with.
  std::vector<std::string> plainEvents;
  {
    TagHTTP probe;
    TEventLog log;
    log.Attach(probe);
    probe.SetURL(Url(QStringLiteral("127.0.0.1")));
    ASSERT_EQ(Outcome(probe), "ok");
    plainEvents = log.events;
  }
  std::map<std::string, platform::THostAddresses> table;
  for (const auto& c : cases) table.emplace(c.name, c.addresses);
  platform::SetHostTable(table);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int v4Before = v4_->ConnectionCount();
    const int v6Before = v6_->ConnectionCount();
    TagHTTP probe;
    TEventLog log;
    log.Attach(probe);
    probe.SetURL(Url(QString::fromLatin1(c.name)));
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(Outcome(probe), c.outcome);
    const qint64 ms = elapsed.elapsed();
    std::printf("%s: %s after %lld ms\n", c.name, c.outcome.c_str(), static_cast<long long>(ms));
    EXPECT_GE(ms, c.minMs);
    EXPECT_LE(ms, c.maxMs);
    EXPECT_EQ(probe.HostAddress().toStdString(), c.hostAddress);
    if (c.body) {
      EXPECT_EQ(probe.Body().toStdString(),
                HttpResponse(c.body).substr(HttpResponse(c.body).find("\r\n\r\n") + 4));
      // Each event once, as for a single address.
      EXPECT_EQ(log.events, plainEvents);
      const bool six = std::string(c.body) == "six";
      EXPECT_EQ(v6_->ConnectionCount() - v6Before, six ? 1 : 0);
      EXPECT_EQ(v4_->ConnectionCount() - v4Before, six ? 0 : 1);
      const auto& requests = six ? v6_->Requests() : v4_->Requests();
      EXPECT_EQ(requests.back(),
                Request("/index.html", c.name + std::string(":") + std::to_string(Port())));
    } else {
      EXPECT_EQ(log.events,
                (std::vector<std::string>{"Open", "Error: " + nettest::OutcomeMessage(c.outcome),
                                          "Closing", "Closed"}));
    }
    EXPECT_EQ(platform::OpenSocketCount(), 0);
  }
}

TEST_F(AddressTest, FamiliesTakeTurnsInTheResolversOrder) {
  platform::SetHostTable({{"mixed.test", {"127.0.0.2", "127.0.0.3", "::1", "127.0.0.1", "::2"}}});
  TagSocket* socket = nullptr;
  TagHTTP probe;
  socket = &probe;
  probe.SetURL(Url(QStringLiteral("mixed.test")));
  probe.ResetState();
  ASSERT_EQ(Outcome(probe, [&] { probe.Open(); }), "ok");
  std::vector<std::string> order;
  for (const auto& a : socket->RemoteAddresses()) order.push_back(platform::InetNtop(a));
  EXPECT_EQ(order, (std::vector<std::string>{"127.0.0.2", "::1", "127.0.0.3", "::2", "127.0.0.1"}));
  probe.Close();
}

TEST_F(AddressTest, TheWholeRaceIsBoundedByTheTimeOut) {
  platform::SetHostTable({{"silent.test", {"127.0.0.2", "127.0.0.2", "127.0.0.2"}}});
  TagHTTP probe;
  probe.SetTimeOut(1);
  TagSocketTestHooks::TimeOutTimer(probe)->SetInterval(600);
  TEventLog log;
  log.Attach(probe);
  probe.SetURL(Url(QStringLiteral("silent.test")));
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_EQ(Outcome(probe), "TimedOut: Operation timed out");
  EXPECT_LT(elapsed.elapsed(), 1500);
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"Open", "Error: Operation timed out", "Closing", "Closed"}));
  EXPECT_EQ(platform::OpenSocketCount(), 0);
}

TEST_F(AddressTest, CancelDuringTheRaceClosesEveryAttempt) {
  platform::SetHostTable({{"silent.test", {"127.0.0.2", "127.0.0.2", "127.0.0.2"}}});
  TagHTTP probe;
  TEventLog log;
  log.Attach(probe);
  probe.SetURL(Url(QStringLiteral("silent.test")));
  // After the second attempt has started.
  QTimer::singleShot(400, [&] { probe.Cancel(); });
  EXPECT_EQ(Outcome(probe), "Canceled: Operation has been canceled");
  EXPECT_EQ(platform::OpenSocketCount(), 0);
  ASSERT_GE(log.events.size(), 2u);
  EXPECT_EQ(log.events[1], "Cancel");
  EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "Closed"), 1);
}

TEST_F(AddressTest, Ipv6LiteralsAndTheHostLine) {
  const std::string p = std::to_string(Port());
  const struct {
    QString url;
    bool defaultPortIsP;  // the URL has no port: DefaultPort serves
    std::string request;
  } cases[] = {
      {Url(QStringLiteral("[::1]")), false, Request("/index.html", "[::1]:" + p)},
      {Url(QStringLiteral("[0:0::1]")), false, Request("/index.html", "[0:0::1]:" + p)},
      {QStringLiteral("http://[::1]/index.html"), true, Request("/index.html", "[::1]")},
      // An empty port keeps the default one.
      {QStringLiteral("http://[::1]:/index.html"), true, Request("/index.html", "[::1]:")},
      // Without brackets: the whole text is the address, bracketed in the
      // Host line as HTTP requires.
      {QStringLiteral("http://::1/index.html"), true, Request("/index.html", "[::1]")},
      {QStringLiteral("http://0:0:0:0:0:0:0:1/"), true, Request("/", "[0:0:0:0:0:0:0:1]")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    const int before = v6_->ConnectionCount();
    TagHTTP probe;
    if (c.defaultPortIsP) probe.SetDefaultPort(Port());
    probe.SetURL(c.url);
    EXPECT_EQ(Outcome(probe), "ok");
    ASSERT_EQ(v6_->ConnectionCount(), before + 1);
    EXPECT_EQ(v6_->Requests().back(), c.request);
    EXPECT_EQ(platform::InetNtop(probe.RemoteAddress()), "::1");
    // A literal needs no lookup and leaves HostAddress alone.
    EXPECT_TRUE(probe.HostAddress().isEmpty());
  }
}

TEST_F(AddressTest, APortThatIsThereButNoPortFailsAtOnce) {
  const std::string p = std::to_string(Port());
  const std::string wrapped = std::to_string(Port() + 65536);
  const struct {
    std::string server;
    std::string port;  // as the text shows it
  } cases[] = {
      {"127.0.0.1:0", "0"},
      {"127.0.0.1:65536", "65536"},
      {"127.0.0.1:" + wrapped, wrapped},
      {"127.0.0.1: 81", " 81"},
      {"127.0.0.1:+82", "+82"},
      {"127.0.0.1:abc", "abc"},
      {"127.0.0.1:-" + p, "-" + p},
      {"127.0.0.1:" + p + " ", p + " "},
      {"127.0.0.1:99999999999999999999", "99999999999999999999"},
      {"[::1]:" + wrapped, wrapped},
      {"probe.test:abc", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    const int before = v4_->ConnectionCount() + v6_->ConnectionCount();
    TagHTTP probe;
    probe.SetDefaultPort(Port());
    TEventLog log;
    log.Attach(probe);
    probe.SetURL(QString::fromStdString("http://" + c.server + "/index.html"));
    QElapsedTimer elapsed;
    elapsed.start();
    const std::string text = "Invalid port \"" + c.port + "\" (use a number from 1 to 65535)";
    EXPECT_EQ(Outcome(probe), "Failure 57020: " + text);
    EXPECT_LT(elapsed.elapsed(), 200);
    EXPECT_EQ(log.events, (std::vector<std::string>{"Open", "Error: " + text}));
    EXPECT_EQ(v4_->ConnectionCount() + v6_->ConnectionCount(), before);
    EXPECT_EQ(platform::OpenSocketCount(), 0);
  }
  // An empty port text keeps the default port; a valid one is used as is.
  for (const std::string& server : {"127.0.0.1:"s, "127.0.0.1:" + p, "127.0.0.1:00" + p}) {
    SCOPED_TRACE(server);
    TagHTTP probe;
    probe.SetDefaultPort(Port());
    probe.SetURL(QString::fromStdString("http://" + server + "/index.html"));
    EXPECT_EQ(Outcome(probe), "ok");
    EXPECT_EQ(probe.RemotePort(), Port());
  }
}

TEST_F(AddressTest, BracketsAroundAnythingButAnIpv6AddressAreAHostNameError) {
  // No lookup may be asked for such a name; every row fails at once.
  int lookups = 0;
  platform::SetHostResolverHook([&lookups](const std::string&, std::vector<uint32_t>&) {
    ++lookups;
    return 0;
  });
  for (const std::string& site :
       {"[a]"s, "[]"s, "[probe.test]"s, "[127.0.0.1]"s, "[127.0.0.1]:" + std::to_string(Port()),
        "[::1]x"s, "[::1"s, "[::1]x:80"s, "a]"s}) {
    SCOPED_TRACE(site);
    TagHTTP probe;
    TEventLog log;
    log.Attach(probe);
    probe.SetURL(QString::fromStdString("http://" + site + "/index.html"));
    EXPECT_EQ(Outcome(probe), "Failure 11001: [11001] Host not found");
    EXPECT_EQ(log.events, (std::vector<std::string>{"Open", "Error: [11001] Host not found"}));
    EXPECT_EQ(platform::OpenSocketCount(), 0);
  }
  EXPECT_EQ(lookups, 0);
  EXPECT_EQ(v4_->ConnectionCount() + v6_->ConnectionCount(), 0);
}

TEST(InetAddressTest, TextFormsBothWays) {
  const struct {
    const char* text;
    bool valid;
    const char* canonical;
  } cases[] = {
      {"10.1.2.3", true, "10.1.2.3"},
      {"::1", true, "::1"},
      {"2001:0DB8:0000:0000:0000:0000:0000:0001", true, "2001:db8::1"},
      {"2001:db8:0:0:1:0:0:1", true, "2001:db8::1:0:0:1"},
      {"2001:db8::0:1", true, "2001:db8::1"},
      {"::ffff:192.0.2.1", true, "::ffff:192.0.2.1"},
      {"[::1]", false, ""},
      {"2001", false, ""},
      {"host", false, ""},
      {"1.2.3", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    platform::TInetAddress address;
    EXPECT_EQ(platform::InetPton(c.text, address), c.valid);
    if (c.valid) {
      EXPECT_EQ(platform::InetNtop(address), c.canonical);
    }
  }
}

}  // namespace
