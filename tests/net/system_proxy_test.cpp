// The proxy of the environment: how its values are read, which hosts no_proxy
// sends directly, and real pings through a loopback proxy.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "net/system_proxy.h"
#include "net/tag_http.h"
#include "probe_fixture.h"
#include "support/loopback_server.h"

namespace {

using nettest::NetTest;
using nettest::Outcome;
using nettest::TEventLog;
using testsupport::HttpReply;
using testsupport::HttpResponse;
using testsupport::TLoopbackServer;

TEnvironmentReader Environment(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<QString> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return QString::fromStdString(it->second);
  };
}

TEST(SystemProxyTest, ProxyValuesAreReadAsHttpClientsReadThem) {
  const struct {
    std::map<std::string, std::string> environment;
    const char* proxy;
    const char* userName;  // nullptr: no credentials
    const char* password;
    std::string problem;
  } cases[] = {
      {{}, "", nullptr, nullptr, ""},
      {{{"http_proxy", ""}}, "", nullptr, nullptr, ""},
      {{{"http_proxy", "   "}}, "", nullptr, nullptr, ""},
      {{{"http_proxy", "http://proxy.example:3128"}}, "proxy.example:3128", nullptr, nullptr, ""},
      {{{"http_proxy", "proxy.example:3128"}}, "proxy.example:3128", nullptr, nullptr, ""},
      {{{"http_proxy", " HTTP://Proxy.Example:3128/ "}},
       "Proxy.Example:3128",
       nullptr,
       nullptr,
       ""},
      {{{"http_proxy", "http://proxy.example:3128/some/path"}},
       "proxy.example:3128",
       nullptr,
       nullptr,
       ""},
      // Without a port: 1080; an empty port the same.
      {{{"http_proxy", "http://proxy.example"}}, "proxy.example:1080", nullptr, nullptr, ""},
      {{{"http_proxy", "proxy.example:"}}, "proxy.example:1080", nullptr, nullptr, ""},
      {{{"http_proxy", "http://[2001:db8::1]:8080/"}}, "[2001:db8::1]:8080", nullptr, nullptr, ""},
      {{{"http_proxy", "[::1]"}}, "[::1]:1080", nullptr, nullptr, ""},
      {{{"http_proxy", "http://10.0.0.1:8000"}}, "10.0.0.1:8000", nullptr, nullptr, ""},
      // Credentials, percent-decoded.
      {{{"http_proxy", "http://user:pass@proxy:3128"}}, "proxy:3128", "user", "pass", ""},
      {{{"http_proxy", "http://us%40er:p%3Aa%2Fss@proxy:3128"}},
       "proxy:3128",
       "us@er",
       "p:a/ss",
       ""},
      {{{"http_proxy", "http://user@proxy:3128"}}, "proxy:3128", "user", "", ""},
      {{{"http_proxy", "http://user:p@ss@[::1]:3128"}}, "[::1]:3128", "user", "p@ss", ""},
      // The upper-case name serves only when the lower-case one is not set.
      {{{"HTTP_PROXY", "upper:1"}}, "upper:1", nullptr, nullptr, ""},
      {{{"http_proxy", "lower:2"}, {"HTTP_PROXY", "upper:1"}}, "lower:2", nullptr, nullptr, ""},
      {{{"http_proxy", ""}, {"HTTP_PROXY", "upper:1"}}, "", nullptr, nullptr, ""},
      // Unusable values: said, credentials never shown, no proxy.
      {{{"http_proxy", "socks5://proxy:1080"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (scheme \"socks5\" is not http), pinging directly"},
      {{{"HTTP_PROXY", "https://user:secret@proxy:443"}},
       "",
       nullptr,
       nullptr,
       "Proxy in HTTP_PROXY not usable (scheme \"https\" is not http), pinging directly"},
      {{{"http_proxy", "http://user:secret@proxy:99999"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (invalid port \"99999\"), pinging directly"},
      {{{"http_proxy", "http://proxy:80x"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (invalid port \"80x\"), pinging directly"},
      {{{"http_proxy", "http://user:secret@:3128"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (no host), pinging directly"},
      {{{"http_proxy", "http://"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (no host), pinging directly"},
      // Malformed values are no proxy: no guess, a notice that never shows
      // the user-info part, and pings go direct.
      {{{"http_proxy", "http://bob:hunter2/x@127.0.0.1:3128"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (malformed value \"http://...@127.0.0.1:3128\"), "
       "pinging directly"},
      {{{"http_proxy", "http://user:secret@pr oxy:3128"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (malformed value \"http://...@pr oxy:3128\"), "
       "pinging directly"},
      {{{"http_proxy", "http:/127.0.0.1:3128"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (malformed value \"http:/127.0.0.1:3128\"), "
       "pinging directly"},
      {{{"http_proxy", "http://[::1"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (malformed value \"http://[::1\"), pinging directly"},
      {{{"http_proxy", "http://["}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (malformed value \"http://[\"), pinging directly"},
      {{{"http_proxy", "http://127.0.0.1:3128:extra"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (malformed value \"http://127.0.0.1:3128:extra\"), "
       "pinging directly"},
      {{{"http_proxy", "pr oxy:3128"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (malformed value \"pr oxy:3128\"), pinging directly"},
      {{{"http_proxy", "::1:3128"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (malformed value \"::1:3128\"), pinging directly"},
      {{{"http_proxy", "http://[proxy]:3128"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (malformed value \"http://[proxy]:3128\"), "
       "pinging directly"},
      {{{"http_proxy", "ht tp://user:secret@proxy:1"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (malformed value \"...@proxy:1\"), pinging directly"},
      {{{"http_proxy", "http://pro\x01xy:1"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (malformed value \"http://pro?xy:1\"), pinging directly"},
      {{{"http_proxy", "http://" + std::string(100, 'p') + " :1"}},
       "",
       nullptr,
       nullptr,
       "Proxy in http_proxy not usable (malformed value \"http://" + std::string(73, 'p') +
           "...\"), pinging directly"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& [name, value] : c.environment) trace += name + "=" + value + " ";
    SCOPED_TRACE(trace);
    const TSystemProxy proxy = ReadSystemProxy(Environment(c.environment));
    EXPECT_EQ(proxy.Proxy.toStdString(), c.proxy);
    EXPECT_EQ(proxy.Problem.toStdString(), c.problem);
    EXPECT_FALSE(proxy.Problem.contains(QStringLiteral("secret")));
    EXPECT_FALSE(proxy.Problem.contains(QStringLiteral("hunter2")));
    // Whatever the value, the probe takes the outcome without an error.
    TagHTTP probe;
    EXPECT_EQ(Outcome(probe, [&] { probe.UseSystemProxy(proxy); }), "ok");
    EXPECT_EQ(probe.Proxy(), proxy.Proxy);
    EXPECT_EQ(proxy.HasCredentials, c.userName != nullptr);
    if (c.userName) {
      EXPECT_EQ(proxy.UserName.toStdString(), c.userName);
      EXPECT_EQ(proxy.Password.toStdString(), c.password);
    }
  }
}

TEST(SystemProxyTest, NoProxyListsAreReadFromEitherName) {
  EXPECT_EQ(ReadSystemProxy(Environment({{"no_proxy", " a.test, ,b.test ,"}})).NoProxy,
            (QStringList{QStringLiteral("a.test"), QStringLiteral("b.test")}));
  EXPECT_EQ(ReadSystemProxy(Environment({{"NO_PROXY", "c.test"}})).NoProxy,
            QStringList{QStringLiteral("c.test")});
  EXPECT_EQ(ReadSystemProxy(Environment({{"no_proxy", ""}, {"NO_PROXY", "c.test"}})).NoProxy,
            QStringList());
}

TEST(SystemProxyTest, NoProxyMatching) {
  const struct {
    const char* noProxy;
    const char* host;
    bool direct;
  } cases[] = {
      {"", "www.example.org", false},
      {"*", "www.example.org", true},
      {"*", "[::1]:8080", true},
      // Names and domain suffixes, with or without the leading dot.
      {"example.org", "example.org", true},
      {"example.org", "www.example.org", true},
      {"example.org", "a.b.example.org", true},
      {".example.org", "www.example.org", true},
      {".example.org", "example.org", true},
      {"example.org", "badexample.org", false},
      {"example.org", "example.org.evil.test", false},
      {"www.example.org", "example.org", false},
      // Letter case, blanks, ports and a final dot do not matter.
      {"  Example.ORG  ", "WWW.example.org", true},
      {"example.org:8080", "www.example.org", true},
      {"example.org", "www.example.org:8080", true},
      {"example.org", "www.example.org.", true},
      // Lists.
      {"a.test,b.test, example.org", "www.example.org", true},
      {"a.test,b.test", "www.example.org", false},
      // Addresses, IPv6 with or without brackets and in any spelling.
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.1:8080", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"::1", "[::1]:8080", true},
      {"[::1]", "[0:0::1]", true},
      {"[::1]:80", "::1", true},
      {"2001:db8::1", "[2001:DB8:0::1]", true},
      {"::1", "127.0.0.1", false},
      // An address entry is no name suffix, and a name never matches one.
      {"0.0.1", "10.0.0.1", false},
      {"127.0.0.1", "localhost", false},
      // Ranges.
      {"10.0.0.0/8", "10.20.30.40", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.0/24", "192.168.1.77:8080", true},
      {"192.168.1.0/24", "192.168.2.1", false},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"fd00::/8", "[fd12:3456::1]", true},
      {"fd00::/8", "fe80::1", false},
      {"[fd00::]/8", "fd00::2", true},
      {"10.0.0.0/8", "ten.example", false},
      {"10.0.0.0/8", "::ffff:10.0.0.1", false},
      {"10.0.0.0/33", "10.0.0.1", false},
      {"10.0.0.0/x", "10.0.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.noProxy) + " / " + c.host);
    const QStringList list = ReadSystemProxy(Environment({{"no_proxy", c.noProxy}})).NoProxy;
    EXPECT_EQ(NoProxyMatches(list, QString::fromLatin1(c.host)), c.direct);
  }
}

// A loopback proxy (on ::1 or 127.0.0.1) and a site server; pings go through
// the proxy unless no_proxy names the site.
class ProxyPingTest : public NetTest {
 protected:
  std::string Ping(const std::map<std::string, std::string>& environment, const QString& url) {
    TagHTTP probe;
    probe.UseSystemProxy(ReadSystemProxy(Environment(environment)));
    TEventLog log;
    log.Attach(probe);
    probe.SetURL(url);
    const std::string outcome = Outcome(probe);
    events_ = log.events;
    EXPECT_EQ(probe.Body().toStdString(), "ok");
    return outcome;
  }

  TLoopbackServer proxy6_{HttpReply(HttpResponse("ok")), "::1", 0};
  TLoopbackServer site_{HttpReply(HttpResponse("ok"))};
  std::vector<std::string> events_;  // of the last ping
};

TEST_F(ProxyPingTest, TheProxyGetsTheWholeUrlWithOrWithoutCredentials) {
  const std::string proxyPort = std::to_string(proxy6_.Port());
  const std::string head =
      "GET http://far.away.test/index.html HTTP/1.1\r\nHost: far.away.test\r\n";
  const std::string tail = "Accept: */*\r\nConnection: close\r\n\r\n";
  const struct {
    std::string proxy;
    std::string authorization;
  } cases[] = {
      {"http://[::1]:" + proxyPort, ""},
      {"[::1]:" + proxyPort + "/", ""},
      // "Aladdin:open sesame", the classic example of Basic authorization.
      {"http://Aladdin:open%20sesame@[::1]:" + proxyPort,
       "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    // far.away.test has no address: only the proxy may look it up.
    EXPECT_EQ(Ping({{"http_proxy", c.proxy}, {"no_proxy", "elsewhere.test"}},
                   QStringLiteral("http://far.away.test/index.html")),
              "ok");
    EXPECT_EQ(proxy6_.Requests().back(), head + c.authorization + tail);
  }
  // A bare IPv6 site gets its brackets in the URL and the Host line.
  EXPECT_EQ(Ping({{"http_proxy", "[::1]:" + proxyPort}}, QStringLiteral("http://2001:db8::5/")),
            "ok");
  EXPECT_EQ(proxy6_.Requests().back(),
            "GET http://[2001:db8::5]/ HTTP/1.1\r\nHost: [2001:db8::5]\r\n" + tail);
  EXPECT_EQ(site_.ConnectionCount(), 0);
}

TEST_F(ProxyPingTest, NoProxySitesAndNoEnvironmentGoDirectWithTodaysBytes) {
  const std::string sitePort = std::to_string(site_.Port());
  const std::string direct = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + sitePort +
                             "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  const QString url = QStringLiteral("http://127.0.0.1:%1/index.html").arg(site_.Port());
  const std::string proxy = "http://user:pw@[::1]:" + std::to_string(proxy6_.Port());
  const std::map<std::string, std::string> environments[] = {
      {},
      {{"http_proxy", proxy}, {"no_proxy", "localhost, 127.0.0.1"}},
      {{"http_proxy", proxy}, {"NO_PROXY", "127.0.0.0/8"}},
      {{"http_proxy", proxy}, {"no_proxy", "*"}},
      // Unusable: pings go direct.
      {{"http_proxy", "socks5://[::1]:" + std::to_string(proxy6_.Port())}},
  };
  int count = 0;
  for (const auto& environment : environments) {
    SCOPED_TRACE(count);
    EXPECT_EQ(Ping(environment, url), "ok");
    ASSERT_EQ(site_.ConnectionCount(), ++count);
    EXPECT_EQ(site_.Requests().back(), direct);
  }
  EXPECT_EQ(proxy6_.ConnectionCount(), 0);
}

// Through a proxy, its own refusals are failures with our own words; the
// same answers from a site reached directly are the site's answer. A proxy
// adds Via to what it forwards, and Squid marks its own pages with
// X-Squid-Error.
TEST_F(NetTest, TheProxysOwnRefusalIsNoAnswerOfTheSite) {
  const std::string via = "Via: 1.1 proxy.test (tinyproxy/1.11.1)";
  const std::string squidDenied = "X-Squid-Error: ERR_ACCESS_DENIED 0";
  const struct {
    const char* statusLine;
    std::vector<std::string> headers;
    std::string throughProxy;
  } cases[] = {
      {"HTTP/1.1 407 Proxy Authentication Required",
       {},
       "Failure 57016: Proxy requires authentication (407)"},
      {"HTTP/1.1 407 Proxy Authentication Required",
       {"X-Squid-Error: ERR_CACHE_ACCESS_DENIED 0"},
       "Failure 57016: Proxy requires authentication (407)"},
      {"HTTP/1.1 502 Bad Gateway (upstream said: go away)",
       {},
       "Failure 57017: Proxy could not reach the site (502)"},
      // A gateway error counts as the proxy's even when forwarded.
      {"HTTP/1.1 502 Bad Gateway", {via}, "Failure 57017: Proxy could not reach the site (502)"},
      {"HTTP/1.1 503 Service Unavailable",
       {},
       "Failure 57017: Proxy could not reach the site (503)"},
      {"HTTP/1.0 504 Gateway Timeout", {}, "Failure 57017: Proxy could not reach the site (504)"},
      // tinyproxy's page when the site cannot be reached: no Via.
      {"HTTP/1.1 500 Unable to connect",
       {"Server: tinyproxy/1.11.1", "Content-Type: text/html"},
       "Failure 57017: Proxy could not reach the site (500)"},
      {"HTTP/1.1 501 Not Implemented", {}, "Failure 57017: Proxy could not reach the site (501)"},
      // Squid's own pages, Via or not.
      {"HTTP/1.1 403 Forbidden",
       {"Server: squid/5.7", squidDenied},
       "Failure 57017: Proxy could not reach the site (403)"},
      {"HTTP/1.1 403 Forbidden",
       {squidDenied, "Via: 1.1 cache (squid/5.7)"},
       "Failure 57017: Proxy could not reach the site (403)"},
      {"HTTP/1.1 503 Service Unavailable",
       {"x-squid-error: ERR_CONNECT_FAIL 111", "Via: 1.1 cache (squid/5.7)"},
       "Failure 57017: Proxy could not reach the site (503)"},
      // The site answered through the proxy.
      {"HTTP/1.1 200 OK", {}, "ok"},
      {"HTTP/1.1 200 OK", {via}, "ok"},
      {"HTTP/1.1 403 Forbidden", {via}, "ok"},
      {"HTTP/1.1 404 Not Found", {}, "ok"},
      {"HTTP/1.1 500 Internal Server Error", {via}, "ok"},
      {"HTTP/1.1 500 Internal Server Error", {"via: 1.0 fred, 1.1 p.example.net"}, "ok"},
      {"HTTP/1.1 501 Not Implemented", {via}, "ok"},
      {"HTTP/1.1 505 HTTP Version Not Supported", {via}, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statusLine);
    SCOPED_TRACE(c.headers.empty() ? std::string("no further field") : c.headers.back());
    const std::string response = HttpResponse("page", c.headers, c.statusLine);
    for (const bool viaProxy : {true, false}) {
      SCOPED_TRACE(viaProxy ? "through the proxy" : "direct");
      TLoopbackServer server(HttpReply(response));
      TagHTTP probe;
      TEventLog log;
      log.Attach(probe);
      if (viaProxy) {
        probe.SetProxy(QStringLiteral("127.0.0.1:%1").arg(server.Port()));
        probe.SetURL(QStringLiteral("http://far.away.test/index.html"));
      } else {
        probe.SetURL(nettest::LocalUrl(server.Port()));
      }
      const std::string expected = viaProxy ? c.throughProxy : "ok";
      EXPECT_EQ(Outcome(probe), expected);
      if (expected != "ok") {
        EXPECT_EQ(log.events, (std::vector<std::string>{
                                  "Open", "Sending", "Error: " + nettest::OutcomeMessage(expected),
                                  "Closing", "Closed"}));
      } else {
        EXPECT_EQ(probe.Body().toStdString(), "page");
      }
      EXPECT_EQ(probe.SocketHandle(), platform::INVALID_SOCKET);
    }
  }
}

TEST_F(NetTest, ProxyInBracketsNeedsItsPort) {
  TagHTTP probe;
  probe.SetURL(QStringLiteral("http://good/"));
  for (const char* proxy : {"::1", "[::1]", "2001:db8::1"}) {
    SCOPED_TRACE(proxy);
    TEventLog log;
    log.Attach(probe);
    EXPECT_FALSE(probe.SetProxy(QString::fromLatin1(proxy)));
    EXPECT_EQ(log.events, std::vector<std::string>{"Error: Proxy port is required"});
    EXPECT_EQ(probe.Server(), QStringLiteral("good"));
  }
  probe.SetProxy(QStringLiteral("[::1]:3128"));
  EXPECT_EQ(probe.Server(), QStringLiteral("[::1]:3128"));
  EXPECT_EQ(probe.HostPart(), QStringLiteral("::1"));
  EXPECT_EQ(probe.PortPart(), 3128);
}

}  // namespace
