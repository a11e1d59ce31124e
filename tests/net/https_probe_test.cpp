// The https probe against real TLS on loopback: a test CA that SSL_CERT_FILE
// names, certificates made by the test, scripted TLS servers, hostile
// servers and a CONNECT proxy.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/system_proxy.h"
#include "net/tls_context_test_hooks.h"
#include "probe_fixture.h"
#include "support/loopback_server.h"
#include "support/tls_server.h"

namespace {

using namespace nettest;
using testsupport::TCertificateShape;
using testsupport::TConnectProxy;
using testsupport::TLoopbackServer;
using testsupport::TScript;
using testsupport::TStep;
using testsupport::TTlsServer;
using testsupport::TTlsServerOptions;

// The 14-byte body every trusted site serves; the chunked and cut-short answers and their expected
// outcomes are built around that length.
const std::string kPage = "hello over TLS";

// The request the probe sends for target to host.
std::string Request(const std::string& target, const std::string& host) {
  // Builds the exact bytes the probe is expected to send, and the test compares them whole against
  // the last request a TLS site recorded, so header order, CRLFs and the closing blank line all
  // matter. For example, Request("/", "site.test:PORT") keeps PORT literal until the test puts in
  // the real port.
  return "GET " + target + " HTTP/1.1\r\nHost: " + host +
         "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

TScript Reply(const std::string& response) {
  // The server reads one request, sends the whole response in one step, then closes; that close is
  // what ends close-delimited answers.
  return {TStep::ReadRequest(), TStep::Send(response), TStep::Close()};
}

// An answer framed by Content-Length, built by the support helper around kPage.
const std::string kLengthAnswer = testsupport::HttpResponse(kPage);
// Two chunks of 5 and 9 bytes join to kPage's 14; its case gives no Body, so only the outcome,
// request and SNI name are checked.
const std::string kChunkedAnswer =
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n9\r\n over "
    "TLS\r\n0\r\n\r\n";
// No length and no chunking: the body ends only when the server closes the connection.
const std::string kCloseDelimitedAnswer = "HTTP/1.1 200 OK\r\n\r\n" + kPage;
// Promises 100 body bytes but carries only kPage's 14, so a close after it leaves the body short,
// giving "14 of 100" in the cut-short case.
const std::string kCutShortAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + kPage;

// A certificate for the test site: its name, 127.0.0.1 and ::1.
TCertificateShape SiteCertificate() {
  // Cases start from this shape and change fields through With, so each failing case differs from
  // the trusted one only in what it sets.
  TCertificateShape shape;
  shape.CommonName = "site.test";
  // These names cover every way a passing case reaches the site: by name, by the ASCII form of the
  // non-ASCII name, by IPv4 and by IPv6. Dropping one turns that case into a name mismatch.
  shape.Names = {"DNS:site.test", "DNS:xn--mnchen-3ya.test", "IP:127.0.0.1", "IP:::1"};
  return shape;
}

// The shape is taken by value, so change edits a copy and the caller's shape stays as it was.
TCertificateShape With(TCertificateShape shape,
                       const std::function<void(TCertificateShape&)>& change) {
  change(shape);
  return shape;
}

// What a case serves and what it can tell afterwards.
struct TSite {
  // The number that replaces PORT in the case's URL, copied from whichever server the case
  // started; for proxied sites it is still the TLS site's port, not the proxy's.
  uint16_t Port = 0;
  // Set only for TLS sites; requests, SNI names and protocols are checked only when it is set.
  std::shared_ptr<TTlsServer> Tls;
  // Set for plain TCP scripts that play a peer which does not speak TLS, or speaks it badly.
  std::shared_ptr<TLoopbackServer> Plain;
  // When set, the test sends the probe through this CONNECT proxy as an https system proxy.
  std::shared_ptr<TConnectProxy> Proxy;
};

// The defaults give a trusted site: the site certificate on IPv4 loopback. Credential is minted
// here from shape and overwrites whatever options held, so callers steer the certificate only
// through shape.
TSite TlsSite(TScript script, TTlsServerOptions options = {},
              const TCertificateShape& shape = SiteCertificate(),
              const std::string& address = "127.0.0.1") {
  TSite site;
  options.Credential = testsupport::TestPki().Make(shape);
  // Shared ownership keeps one running server behind every copy of the returned TSite.
  site.Tls = std::make_shared<TTlsServer>(options, std::move(script), address);
  // Read back from the server after it was created, so the case's URL gets a real port.
  site.Port = site.Tls->Port();
  return site;
}

TSite PlainSite(TScript script) {
  TSite site;
  site.Plain = std::make_shared<TLoopbackServer>(std::move(script));
  site.Port = site.Plain->Port();
  return site;
}

// The same TLS site behind a CONNECT proxy that answers status.
TSite ProxiedSite(const std::string& status) {
  // The TLS site answers kLengthAnswer; the proxy only learns the status line it answers each
  // CONNECT with.
  TSite site = TlsSite(Reply(kLengthAnswer));
  site.Proxy = std::make_shared<TConnectProxy>(status);
  return site;
}

struct THttpsCase {
  std::string Name;
  std::function<TSite()> Serve;
  std::string Url;  // PORT stands for the site's port
  // The exact text Outcome() returns: "ok" on success, otherwise the full error line.
  std::string Outcome;
  // The request the site received ("" when none may arrive), and the SNI name
  // it saw (checked for TLS sites that completed a handshake).
  std::string Request;
  std::string ServerName;
  // The expected body; left empty to skip the body check.
  std::string Body;
  // The probe's deadline; with the fast tick the test allows at most (TimeOut + 1) * kFastTickMs +
  // 500 ms, e.g. 3 * kFastTickMs + 500 for a TimeOut of 2.
  int TimeOut = 10;
};

// gtest prints a failing parameter with this, so reports show the case name instead of raw bytes.
void PrintTo(const THttpsCase& c, std::ostream* os) {
  *os << c.Name;
}

// The trailing defaults mean no request arrives, no SNI name, body unchecked and a timeout of 10,
// so failure cases list only name, server, URL and outcome.
THttpsCase Case(std::string name, std::function<TSite()> serve, std::string url,
                std::string outcome, std::string request = "", std::string serverName = "",
                std::string body = "", int timeOut = 10) {
  return THttpsCase{std::move(name),    std::move(serve),      std::move(url),  std::move(outcome),
                    std::move(request), std::move(serverName), std::move(body), timeOut};
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // Replaces every occurrence; the search resumes after the inserted text, so a replacement that
  // contains from is never rescanned. For example, Replace("a:PORT/PORT", "PORT", "8443") gives
  // "a:8443/8443".
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class HttpsProbeTest : public NetTest, public ::testing::WithParamInterface<THttpsCase> {
 protected:
  // Runs once, before the first case of the suite.
  static void SetUpTestSuite() {
    // The CA file is in place before the first https ping of the process.
    testsupport::TestPki();
    // Drops any client TLS context built earlier in the process, so the next https ping builds it
    // again with the trust store the test PKI set up.
    ResetTlsClientContext();
  }
  void SetUp() override {
    NetTest::SetUp();
    platform::SetHostTable({{"site.test", "127.0.0.1"},
                            {"other.test", "127.0.0.1"},
                            {"portal.test", "127.0.0.1"},
                            {"xn--mnchen-3ya.test", "127.0.0.1"}});
  }
};

// These are compared as whole strings, so a wording change fails every case that uses them.
const std::string kSelfSigned = "Failure 57019: Certificate not accepted: self-signed certificate";
const std::string kOtherHost =
    "Failure 57019: Certificate not accepted: certificate is for another host";
const std::string kClosedInHandshake = "Failure 57021: Connection closed during the TLS handshake";
const std::string kTimedOut = "TimedOut: Operation timed out";

TEST_P(HttpsProbeTest, EndsAsTheSiteAndItsCertificateDecide) {
  const THttpsCase& c = GetParam();
  TSite site = c.Serve();
  TagHTTP probe;
  probe.SetTimeOut(c.TimeOut);
  // The timeout timer ticks every kFastTickMs, so a TimeOut of N ends after about N fast ticks
  // instead of real seconds.
  TagSocketTestHooks::TimeOutTimer(probe)->SetInterval(kFastTickMs);
  // Only proxied cases install a system proxy, marked for https; all other cases connect directly.
  if (site.Proxy) {
    TSystemProxy proxy;
    proxy.Proxy = QStringLiteral("127.0.0.1:%1").arg(site.Proxy->Port());
    proxy.ForHttps = true;
    probe.UseSystemProxy(proxy);
  }
  const std::string port = std::to_string(site.Port);
  probe.SetURL(QString::fromStdString(Replace(c.Url, "PORT", port)));
  QElapsedTimer elapsed;
  // Started right before Outcome, which runs the ping to its end, so the bound measures the ping
  // alone.
  elapsed.start();
  const std::string outcome = Outcome(probe);
  EXPECT_EQ(outcome, c.Outcome);
  // Every ping ends within its deadline and a tick.
  EXPECT_LT(elapsed.elapsed(), (c.TimeOut + 1) * kFastTickMs + 500);
  // Success or failure, the probe must have closed its socket by the time the outcome is reported.
  EXPECT_EQ(platform::OpenSocketCount(), 0);
  if (site.Tls) {
    const std::vector<std::string> requests = site.Tls->Requests();
    // No request reaches a site whose certificate or handshake failed.
    const std::string received = requests.empty() ? "" : requests.back();
    // PORT is replaced here too, because the Host header carries the port.
    EXPECT_EQ(received, Replace(c.Request, "PORT", port));
    // SNI name and protocol exist only after a completed handshake; an empty expected name means
    // no SNI was sent, as with IP literals.
    if (site.Tls->Handshakes() > 0) {
      EXPECT_EQ(site.Tls->ServerNames().back(), c.ServerName);
      // The probe is expected to offer http/1.1 through ALPN, and the server to settle on it.
      EXPECT_EQ(site.Tls->Protocols().back(), "http/1.1");
    }
  }
  if (!c.Body.empty()) {
    EXPECT_EQ(probe.Body().toStdString(), c.Body);
  }
  const TProbeTimes times = probe.Outcome().Times;
  // Timing order is checked only for pings that did a handshake and succeeded. When neither side
  // handshook, TlsMs must stay -1; failed pings that did handshake are not checked.
  const bool handshaken = site.Tls && site.Tls->Handshakes() > 0 && probe.Https();
  if (handshaken && probe.Outcome().Succeeded()) {
    // The handshake ends after the connect and before the first byte.
    EXPECT_GE(times.TlsMs, times.ConnectMs);
    EXPECT_GE(times.FirstByteMs, times.TlsMs);
    EXPECT_GE(times.EndMs, times.FirstByteMs);
    EXPECT_GE(times.PhaseMs(TProbeTimes::TPhase::Tls), 0);
  } else if (!handshaken) {
    EXPECT_EQ(times.TlsMs, -1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sites, HttpsProbeTest,
    ::testing::Values(
        Case(
            "TrustedByName", [] { return TlsSite(Reply(kLengthAnswer)); },
            "https://site.test:PORT/index.html", "ok", Request("/index.html", "site.test:PORT"),
            "site.test", kPage),
        Case(
            "TrustedByIpNoSni", [] { return TlsSite(Reply(kLengthAnswer)); },
            "https://127.0.0.1:PORT/", "ok", Request("/", "127.0.0.1:PORT"), "", kPage),
        Case(
            "TrustedByIpv6",
            [] { return TlsSite(Reply(kLengthAnswer), {}, SiteCertificate(), "::1"); },
            "https://[::1]:PORT/", "ok", Request("/", "[::1]:PORT"), "", kPage),
        Case(
            "NameOutsideAsciiInItsAsciiForm", [] { return TlsSite(Reply(kLengthAnswer)); },
            "https://münchen.test:PORT/", "ok", Request("/", "xn--mnchen-3ya.test:PORT"),
            "xn--mnchen-3ya.test", kPage),
        Case(
            "OwnPathAndQuery", [] { return TlsSite(Reply(kLengthAnswer)); },
            "HTTPS://site.test:PORT/a/b.cgi?x=1&y=%20", "ok",
            Request("/a/b.cgi?x=1&y=%20", "site.test:PORT"), "site.test", kPage),
        Case(
            "ChunkedAnswer", [] { return TlsSite(Reply(kChunkedAnswer)); },
            "https://site.test:PORT/", "ok", Request("/", "site.test:PORT"), "site.test"),
        Case(
            "CloseDelimitedAnswer", [] { return TlsSite(Reply(kCloseDelimitedAnswer)); },
            "https://site.test:PORT/", "ok", Request("/", "site.test:PORT"), "site.test", kPage),
        // Records TLS already holds are read before the probe waits: the
        // server stays open long after its answer.
        Case(
            "RecordsArrivingTogether",
            [] {
              // Four separate sends, then the server stays open for 3000 ms while the deadline is
              // 2. The case ends in time only if records already held by TLS are read without
              // waiting for more data.
              return TlsSite({TStep::ReadRequest(), TStep::Send("HTTP/1.1 200 OK\r\n"),
                              TStep::Send("Content-Length: 14\r\n\r\n"), TStep::Send("hello "),
                              TStep::Send("over TLS"), TStep::Wait(3000), TStep::Close()});
            },
            "https://site.test:PORT/", "ok", Request("/", "site.test:PORT"), "site.test", kPage, 2),
        Case(
            "NoCloseNotifyAfterAWholeAnswer",
            [] {
              TTlsServerOptions options;
              // Without close_notify, a close-delimited answer still counts as complete here.
              options.CloseNotify = false;
              return TlsSite(Reply(kCloseDelimitedAnswer), options);
            },
            "https://site.test:PORT/", "ok", Request("/", "site.test:PORT"), "site.test", kPage),
        Case(
            "AnswerCutShortWithoutCloseNotify",
            [] {
              TTlsServerOptions options;
              // The same missing close_notify, but with a Content-Length the body never reaches,
              // so the short body is reported instead of success.
              options.CloseNotify = false;
              return TlsSite(Reply(kCutShortAnswer), options);
            },
            "https://site.test:PORT/",
            "Failure 57014: Connection closed after 14 of 100 body bytes",
            Request("/", "site.test:PORT"), "site.test"),
        Case(
            "SelfSigned",
            [] {
              // A certificate not signed by the test CA fails even though its names match.
              return TlsSite(
                  Reply(kLengthAnswer), {},
                  With(SiteCertificate(), [](TCertificateShape& s) { s.SignedByCa = false; }));
            },
            "https://site.test:PORT/", kSelfSigned),
        Case(
            "AnotherHostsName",
            [] {
              // Only other.test is named, so a request for site.test fails the name check.
              return TlsSite(Reply(kLengthAnswer), {},
                             With(SiteCertificate(),
                                  [](TCertificateShape& s) { s.Names = {"DNS:other.test"}; }));
            },
            "https://site.test:PORT/", kOtherHost),
        Case(
            "AnotherHostsAddress",
            [] {
              return TlsSite(Reply(kLengthAnswer), {},
                             With(SiteCertificate(), [](TCertificateShape& s) {
                               s.Names = {"DNS:site.test", "IP:127.0.0.2"};
                             }));
            },
            "https://127.0.0.1:PORT/", kOtherHost),
        Case(
            "Expired",
            [] {
              return TlsSite(Reply(kLengthAnswer), {},
                             With(SiteCertificate(), [](TCertificateShape& s) {
                               // Offsets are in seconds, 24 * 3600 being one day: valid from three
                               // days back until one day back.
                               s.NotBeforeSeconds = -3 * 24 * 3600;
                               s.NotAfterSeconds = -24 * 3600;
                             }));
            },
            "https://site.test:PORT/",
            "Failure 57019: Certificate not accepted: certificate has expired"),
        Case(
            "NotYetValid",
            [] {
              return TlsSite(Reply(kLengthAnswer), {},
                             With(SiteCertificate(), [](TCertificateShape& s) {
                               // Validity starts one day ahead and ends three days ahead.
                               s.NotBeforeSeconds = 24 * 3600;
                               s.NotAfterSeconds = 3 * 24 * 3600;
                             }));
            },
            "https://site.test:PORT/",
            "Failure 57019: Certificate not accepted: certificate is not yet valid"),
        Case(
            "PlainHttpServerOnTheTlsPort",
            [] {
              // A plain HTTP server reads the first 5 bytes of the ClientHello and answers in
              // HTTP, which the client cannot parse as a TLS record.
              return PlainSite({TStep::Read(5),
                                TStep::Send("HTTP/1.1 400 Bad Request\r\n"
                                            "Content-Length: 0\r\n\r\n"),
                                TStep::Close()});
            },
            "https://site.test:PORT/", "Failure 57018: TLS handshake failed: wrong version number"),
        Case(
            "OnlyTls12",
            [] {
              TTlsServerOptions options;
              // A server capped at TLS 1.2 must still succeed.
              options.MaxVersion = TLS1_2_VERSION;
              return TlsSite(Reply(kLengthAnswer), options);
            },
            "https://site.test:PORT/", "ok", Request("/", "site.test:PORT"), "site.test", kPage),
        Case(
            "OnlyTls10And11",
            [] {
              // The server offers only TLS 1.0 and 1.1, with its cipher security level lowered so
              // those versions can run at all; the client refuses with a protocol-version alert.
              TTlsServerOptions options;
              options.MinVersion = TLS1_VERSION;
              options.MaxVersion = TLS1_1_VERSION;
              options.Ciphers = "DEFAULT:@SECLEVEL=0";
              return TlsSite(Reply(kLengthAnswer), options);
            },
            "https://site.test:PORT/",
            "Failure 57018: TLS handshake failed: tlsv1 alert protocol version"),
        Case(
            "ClosedAfterTheClientHello",
            [] {
              // Closing right after the start of the ClientHello and the reset case below both map
              // to kClosedInHandshake.
              return PlainSite({TStep::Read(5), TStep::Close()});
            },
            "https://site.test:PORT/", kClosedInHandshake),
        Case(
            "ResetAfterTheClientHello",
            [] {
              return PlainSite({TStep::Read(5), TStep::Reset()});
            },
            "https://site.test:PORT/", kClosedInHandshake),
        Case(
            "ClosedInTheMiddleOfTheServersHandshake",
            [] {
              TTlsServerOptions options;
              // The server stops 60 bytes into its handshake, so the close comes mid-handshake
              // rather than before it.
              options.CloseAfterHandshakeBytes = 60;
              return TlsSite(Reply(kLengthAnswer), options);
            },
            "https://site.test:PORT/", kClosedInHandshake),
        Case(
            "GarbageInsteadOfAHandshake",
            [] {
              // 3000 bytes that do not form valid TLS records must fail the handshake.
              return PlainSite(
                  {TStep::Read(5), TStep::Send(std::string(3000, '\x16')), TStep::Close()});
            },
            "https://site.test:PORT/", "Failure 57018: TLS handshake failed: wrong version number"),
        Case(
            "EndlessCertificateChain",
            [] {
              TTlsServerOptions options;
              // The chain is repeated 400 times, so the certificate message grows past the size
              // the client accepts.
              options.ExtraChainCopies = 400;
              return TlsSite(Reply(kLengthAnswer), options);
            },
            "https://site.test:PORT/",
            "Failure 57018: TLS handshake failed: excessive message size"),
        Case(
            "HandshakeDrippedPastTheDeadline",
            [] {
              TTlsServerOptions options;
              // The handshake trickles out with 5 ms pauses and the deadline is 2, so the timeout
              // fires first and no request ever arrives.
              options.DripMs = 5;
              return TlsSite(Reply(kLengthAnswer), options);
            },
            "https://site.test:PORT/", kTimedOut, "", "", "", 2),
        Case(
            "ThroughAProxyTunnel", [] { return ProxiedSite("200 Connection established"); },
            "https://site.test:PORT/", "ok", Request("/", "site.test:PORT"), "site.test", kPage),
        Case(
            "ProxyWantsCredentials",
            [] { return ProxiedSite("407 Proxy Authentication Required"); },
            "https://site.test:PORT/", "Failure 57016: Proxy requires authentication (407)"),
        Case(
            "ProxyCannotReachTheSite", [] { return ProxiedSite("502 Bad Gateway"); },
            "https://site.test:PORT/", "Failure 57017: Proxy could not reach the site (502)"),
        // A sign-in page answers every plain request itself: over http that
        // passes for the site; over https its own certificate gives it away.
        Case(
            "SignInPageOverHttp",
            [] {
              // The sign-in page answers plain http with a redirect, and the probe reports "ok".
              return PlainSite(testsupport::HttpReply(
                  "HTTP/1.1 302 Found\r\nLocation: http://portal.test/login\r\n"
                  "Content-Length: 0\r\n\r\n"));
            },
            "http://site.test:PORT/", "ok"),
        Case(
            "SignInPageOverHttps",
            [] {
              // Over https the sign-in page shows its own self-signed portal.test certificate, and
              // the outcome names the self-signed certificate, not the name mismatch.
              return TlsSite(Reply("HTTP/1.1 302 Found\r\nLocation: "
                                   "https://portal.test/login\r\nContent-Length: 0\r\n\r\n"),
                             {}, With(SiteCertificate(), [](TCertificateShape& s) {
                               s.CommonName = "portal.test";
                               s.Names = {"DNS:portal.test"};
                               s.SignedByCa = false;
                             }));
            },
            "https://site.test:PORT/", kSelfSigned)),
    [](const auto& info) { return info.param.Name; });

TEST_F(HttpsProbeTest, StopDuringTheHandshakeEndsThePingAtOnce) {
  TTlsServerOptions options;
  // Dripping at 20 ms keeps the handshake running when the cancel comes 300 ms in.
  options.DripMs = 20;
  TSite site = TlsSite(Reply(kLengthAnswer), options);
  TagHTTP probe;
  probe.SetURL(QStringLiteral("https://site.test:%1/").arg(site.Port));
  QElapsedTimer elapsed;
  // The timer starts at the Cancel call, so the 100 ms bound measures only how long cancelling
  // takes.
  QTimer::singleShot(300, [&] {
    elapsed.start();
    probe.Cancel();
  });
  EXPECT_EQ(Outcome(probe), "Canceled: Operation has been canceled");
  EXPECT_LT(elapsed.elapsed(), 100);
  // The last recorded request is empty: the handshake never finished, so no request reached the
  // site.
  EXPECT_EQ(site.Tls->Requests().back(), "");
  EXPECT_EQ(platform::OpenSocketCount(), 0);
}

TEST_F(HttpsProbeTest, TheTrustStoreIsReadAtTheFirstHttpsPingOnly) {
  // Resetting here lets the test see which ping first builds the TLS client context.
  ResetTlsClientContext();
  TSite plain = PlainSite(testsupport::HttpReply(kLengthAnswer));
  TagHTTP probe;
  probe.SetURL(LocalUrl(plain.Port));
  EXPECT_EQ(Outcome(probe), "ok");
  // A plain http ping leaves the TLS client context unbuilt.
  EXPECT_FALSE(TlsClientContextCreated());
  TSite secure = TlsSite(Reply(kLengthAnswer));
  probe.SetURL(QStringLiteral("https://site.test:%1/").arg(secure.Port));
  EXPECT_EQ(Outcome(probe), "ok");
  EXPECT_TRUE(TlsClientContextCreated());
}

TEST_F(HttpsProbeTest, TheTunnelRequestNamesTheSiteAndCarriesTheCredentials) {
  TSite site = ProxiedSite("200 Connection established");
  TagHTTP probe;
  // http_proxy serves http pings only: this one goes to the site directly.
  probe.SetProxy(QStringLiteral("127.0.0.1:%1").arg(testsupport::RefusedPort()));
  probe.SetURL(QStringLiteral("https://site.test:%1/").arg(site.Port));
  EXPECT_FALSE(probe.UsesProxy());
  EXPECT_EQ(Outcome(probe), "ok");
  // The CONNECT proxy saw no request on the direct run.
  EXPECT_TRUE(site.Proxy->Requests().empty());

  TSystemProxy proxy;
  proxy.Proxy = QStringLiteral("127.0.0.1:%1").arg(site.Proxy->Port());
  proxy.ForHttps = true;
  // With credentials, the CONNECT carries a Basic Proxy-Authorization header, compared byte for
  // byte.
  proxy.HasCredentials = true;
  proxy.UserName = QStringLiteral("user");
  proxy.Password = QStringLiteral("secret");
  probe.UseSystemProxy(proxy);
  EXPECT_TRUE(probe.UsesProxy());
  EXPECT_EQ(Outcome(probe), "ok");
  const std::string target = "site.test:" + std::to_string(site.Port);
  // Exactly one CONNECT arrives, naming the site and its port in both the request line and Host.
  EXPECT_EQ(site.Proxy->Requests(),
            std::vector<std::string>{"CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
                                     "\r\nProxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n\r\n"});
  // The site sees the request as a direct one would send it.
  EXPECT_EQ(site.Tls->Requests().back(), Request("/", target));

  // no_proxy sends https pings directly too.
  proxy.NoProxy = QStringList{QStringLiteral("site.test")};
  // Listing site.test in NoProxy turns the proxy off for this URL, so the proxy's request count
  // stays at one.
  probe.UseSystemProxy(proxy);
  EXPECT_FALSE(probe.UsesProxy());
  EXPECT_EQ(Outcome(probe), "ok");
  EXPECT_EQ(site.Proxy->Requests().size(), 1u);
}

TEST_F(HttpsProbeTest, AnEmptyHostOrAPortThatIsNoNumberFailsAsOverHttp) {
  const struct {
    const char* url;
    std::string outcome;
  } cases[] = {
      {"https://", "Failure 57002: Server property is required"},
      {"https:///x", "Failure 57002: Server property is required"},
      {"https://site.test:abc/",
       "Failure 57020: Invalid port \"abc\" (use a number from 1 to 65535)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    TagHTTP probe;
    // SetURL accepts these URLs; the failure comes only when the ping runs, with the same messages
    // as http, and no socket stays open.
    EXPECT_TRUE(probe.SetURL(QString::fromLatin1(c.url)));
    EXPECT_EQ(Outcome(probe), c.outcome);
    EXPECT_EQ(platform::OpenSocketCount(), 0);
  }
}

// A socket client that runs TLS over its connection.
class TTlsLineClient : public TagSocket {
 protected:
  // Received lines are ignored; the test reads with ReadLine itself.
  void LineReceived(const QString&) override {}
};

TEST_F(HttpsProbeTest, DataTheSocketCannotTakeAtOnceWaitsForItsTurn) {
  // The server reads nothing for a while: the records fill the socket's
  // buffers, and the rest goes out as the server drains them.
  TSite site = TlsSite({TStep::Wait(300), TStep::ReadRequest(), TStep::Close()});
  TTlsLineClient client;
  client.SetTimeOut(3);
  client.SetServer(QStringLiteral("127.0.0.1:%1").arg(site.Port));
  // All characters are ASCII, so line.size() in QChars equals its byte count.
  const QString line = QString(4 * 1024 * 1024, QLatin1Char('x')) + QStringLiteral("\r\n");
  const std::string outcome = Outcome(client, [&] {
    QString answer;
    if (client.Open() && client.Connect() && client.StartTls(QStringLiteral("127.0.0.1")) &&
        client.WriteLine(line)) {
      // Until the server has read it all and closes.
      while (client.ReadLine(answer) && !client.PeerClosed()) {
      }
    }
    client.Close();
  });
  EXPECT_EQ(outcome, "ok");
  // The recorded request is expected to be two bytes longer than line, which already ends in CRLF.
  EXPECT_EQ(site.Tls->Requests().back().size(), line.size() + 2);
}

TEST(HttpsProxyTest, HttpsPingsTakeTheirProxyFromHttpsProxyOnly) {
  const struct {
    std::map<std::string, std::string> environment;
    TProxyScheme scheme;
    const char* proxy;
    const char* problem;
  } cases[] = {
      {{{"http_proxy", "http://web:3128"}}, TProxyScheme::Https, "", ""},
      {{{"https_proxy", "http://secure:3129"}}, TProxyScheme::Http, "", ""},
      {{{"https_proxy", "http://secure:3129"}, {"http_proxy", "http://web:3128"}},
       TProxyScheme::Https,
       "secure:3129",
       ""},
      {{{"HTTPS_PROXY", "secure:3129"}}, TProxyScheme::Https, "secure:3129", ""},
      {{{"https_proxy", "http://secure host:3129"}},
       TProxyScheme::Https,
       "",
       "Proxy in https_proxy not usable (malformed value \"http://secure host:3129\"), pinging "
       "directly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    // Names missing from the case's map read as unset variables.
    const auto environment = [&](const char* name) -> std::optional<QString> {
      const auto it = c.environment.find(name);
      if (it == c.environment.end()) return std::nullopt;
      return QString::fromStdString(it->second);
    };
    // In order, the cases check that http_proxy is ignored for https, https_proxy is ignored for
    // http, the scheme prefix is stripped, upper-case HTTPS_PROXY is honoured, and a value
    // containing a space yields a Problem and no proxy.
    const TSystemProxy proxy = ReadSystemProxy(environment, c.scheme);
    EXPECT_EQ(proxy.Proxy.toStdString(), c.proxy);
    EXPECT_EQ(proxy.Problem.toStdString(), c.problem);
    // ForHttps follows the scheme asked for, even when no proxy is found.
    EXPECT_EQ(proxy.ForHttps, c.scheme == TProxyScheme::Https);
  }
}

}  // namespace
