/*
 * Drives TagHTTP against scripted loopback servers and judges each exchange by its outcome text,
 * the events it raised in order, and how long it took. Outcome gives the result as text, such as
 * "ok" or a failure with its code. A TEventLog attached to the probe records events and the
 * running totals passed to OnReceiving; several tests wrap that handler to cancel mid-exchange.
 * Platform hooks set the host table, resolver, service table and tick count. TagSocketTestHooks
 * shortens the countdown's tick, so a time-out of N ticks ends after N intervals. The tables cover
 * outcomes, one countdown across every phase, the request bytes, the parsing of header and body,
 * the URL and proxy setters, and hostile servers.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "net/tag_http.h"
#include "platform/core/clock_test_hooks.h"
#include "probe_fixture.h"
#include "support/loopback_server.h"

namespace {

using nettest::TGate;

using namespace std::string_literals;
using nettest::NetTest;
using nettest::Outcome;
using nettest::TEventLog;
using testsupport::HttpReply;
using testsupport::HttpResponse;
using testsupport::TLoopbackServer;
using testsupport::TScript;
using testsupport::TStep;

// Events carry "Error: " plus the text, while outcomes carry a kind word plus the same text. That
// is why a cancel appears as kCanceled in the events but as kCanceledOutcome as the result.
const std::string kTimedOut = "TimedOut: Operation timed out";
const std::string kCanceled = "Error: Operation has been canceled";
const std::string kCanceledOutcome = "Canceled: Operation has been canceled";

// Converts header lines to Latin-1 byte strings, so zero bytes and long lines compare byte for
// byte with the expected std::string values.
std::vector<std::string> Lines(const QStringList& lines) {
  std::vector<std::string> result;
  for (const QString& line : lines) result.push_back(line.toLatin1().toStdString());
  return result;
}

// Replaces every occurrence. Each search resumes after the inserted text, so a replacement that
// itself contains the pattern is not replaced again. For example, "PORT" to "8080" in
// "a:PORT/PORT" gives "a:8080/8080".
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// ---------------------------------------------------------------------------
// What one Get does, by outcome: the events in order and how Get ends.

enum class TTarget { Server, RefusedPort, UnansweredPort, UnknownHost, HangingLookup };

// One row gives where the probe connects, what the server does, whether to cancel, and the outcome
// text and events expected.
struct TOutcomeCase {
  const char* name;
  TTarget target;
  TScript script;
  // When set, the probe cancels while the log holds exactly one total, which is from inside the
  // first OnReceiving call.
  bool cancelOnFirstReceiving;
  int tickMs;  // the countdown's tick (TimeOut is 1); 1000 is the real one
  std::string outcome;
  std::vector<std::string> events;
};

class HttpOutcomeTest : public NetTest, public ::testing::WithParamInterface<TOutcomeCase> {};

TEST_P(HttpOutcomeTest, EventsAndEnd) {
  const TOutcomeCase& c = GetParam();
  // The server and the unanswered port live through the whole test; each row uses only the one its
  // target names.
  TLoopbackServer server(c.script);
  testsupport::TUnansweredPort unanswered;
  auto gate = std::make_shared<TGate>();
  // probe.test maps to loopback. nowhere.test is not listed, and the HostNotFound row expects its
  // lookup to fail.
  platform::SetHostTable({{"probe.test", "127.0.0.1"}});
  TagHTTP probe;
  probe.SetTimeOut(1);
  // A time-out of one tick at the row's interval makes every time-out row end after about tickMs.
  TagSocketTestHooks::TimeOutTimer(probe)->SetInterval(c.tickMs);
  TEventLog log;
  log.Attach(probe);
  switch (c.target) {
    case TTarget::Server:
      probe.SetURL(nettest::LocalUrl(server.Port()));
      break;
    case TTarget::RefusedPort:
      probe.SetURL(nettest::LocalUrl(testsupport::RefusedPort()));
      break;
    case TTarget::UnansweredPort:
      probe.SetURL(nettest::LocalUrl(unanswered.Port()));
      break;
    case TTarget::UnknownHost:
      probe.SetURL(QStringLiteral("http://nowhere.test/index.html"));
      break;
    case TTarget::HangingLookup:
      // The row expects a time-out, not the not-found this hook returns, so the countdown has to
      // end the ping before the lookup's result is taken.
      platform::SetHostResolverHook([gate](const std::string&, std::vector<uint32_t>&) {
        gate->Pass();
        return platform::WSAHOST_NOT_FOUND;
      });
      probe.SetURL(QStringLiteral("http://slow.test/index.html"));
      break;
  }
  if (c.cancelOnFirstReceiving) {
    // As the main window does with "Rapid ping recovery".
    auto logged = probe.OnReceiving;
    probe.OnReceiving = [&, logged](QObject* sender, int32_t total) {
      logged(sender, total);
      // The log holds one total only during the first receive, the header's Receiving(0), so
      // Cancel runs from inside that call.
      if (log.totals.size() == 1) probe.Cancel();
    };
  }
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_EQ(Outcome(probe), c.outcome);
  EXPECT_EQ(log.events, c.events);
  // Every row, time-outs included, must end within its tick plus 900 ms of slack.
  EXPECT_LT(elapsed.elapsed(), c.tickMs + 900);
  // The socket is closed on every path, failures and cancels alike.
  EXPECT_EQ(probe.SocketHandle(), platform::INVALID_SOCKET);
  if (c.cancelOnFirstReceiving) {
    // A cancel from the first receive leaves Body empty, even when body bytes came in with the
    // header, as in the short-body row.
    EXPECT_TRUE(probe.Body().isEmpty());
  }
}

// This header gives no length and no chunking, so its body runs until the server closes.
const std::string kResponseHeader = "HTTP/1.1 200 OK\r\nServer: loop\r\n\r\n";

// In the complete row, the first Closed is the end of the data, followed by the probe's own
// Closing and Closed. A refused or timed-out connect still closes its socket. Lookup failures end
// after Open, with no socket to close. ResetMidBody uses the 1000 ms tick, so the reset after 200
// ms comes well inside the countdown.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpOutcomeTest,
    ::testing::Values(
        TOutcomeCase{
            "CompleteResponse",
            TTarget::Server,
            HttpReply(HttpResponse(std::string(100, 'b'))),
            false,
            nettest::kFastTickMs,
            "ok",
            {"Open", "Sending", "Receiving(0)", "Receiving", "Closed", "Closing", "Closed"}},
        TOutcomeCase{"CancelFromFirstReceiving",
                     TTarget::Server,
                     HttpReply(HttpResponse(std::string(100, 'b'))),
                     true,
                     nettest::kFastTickMs,
                     kCanceledOutcome,
                     {"Open", "Sending", "Receiving(0)", "Cancel", "Closing", "Closed", kCanceled,
                      kCanceled}},
        // "Rapid ping recovery": a whole header is enough, whatever follows.
        TOutcomeCase{"CancelFromFirstReceivingOfAShortBody",
                     TTarget::Server,
                     HttpReply("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nhello"),
                     true,
                     nettest::kFastTickMs,
                     kCanceledOutcome,
                     {"Open", "Sending", "Receiving(0)", "Cancel", "Closing", "Closed", kCanceled,
                      kCanceled}},
        TOutcomeCase{"HostNotFound",
                     TTarget::UnknownHost,
                     {},
                     false,
                     nettest::kFastTickMs,
                     "Failure 11001: [11001] Host not found",
                     {"Open", "Error: [11001] Host not found"}},
        TOutcomeCase{"HostLookupTimeOut",
                     TTarget::HangingLookup,
                     {},
                     false,
                     nettest::kFastTickMs,
                     kTimedOut,
                     {"Open", "Error: Operation timed out"}},
        TOutcomeCase{"RefusedPort",
                     TTarget::RefusedPort,
                     {},
                     false,
                     nettest::kFastTickMs,
                     "Failure 10061: [10061] Connection refused",
                     {"Open", "Error: [10061] Connection refused", "Closing", "Closed"}},
        TOutcomeCase{"ConnectTimeOut",
                     TTarget::UnansweredPort,
                     {},
                     false,
                     nettest::kFastTickMs,
                     kTimedOut,
                     {"Open", "Error: Operation timed out", "Closing", "Closed"}},
        TOutcomeCase{"HeaderTimeOutOnTheRealCountdown",
                     TTarget::Server,
                     {TStep::ReadRequest(), TStep::Silent()},
                     false,
                     1000,
                     kTimedOut,
                     {"Open", "Sending", "Error: Operation timed out", "Closing", "Closed"}},
        TOutcomeCase{
            "BodyTimeOutBeforeAnyBodyByte",
            TTarget::Server,
            {TStep::ReadRequest(), TStep::Send(kResponseHeader), TStep::Silent()},
            false,
            nettest::kFastTickMs,
            kTimedOut,
            {"Open", "Sending", "Receiving(0)", "Error: Operation timed out", "Closing", "Closed"}},
        TOutcomeCase{
            "BodyTimeOutAfterSomeBody",
            TTarget::Server,
            {TStep::ReadRequest(), TStep::Send(kResponseHeader + "0123456789"), TStep::Silent()},
            false,
            nettest::kFastTickMs,
            kTimedOut,
            {"Open", "Sending", "Receiving(0)", "Receiving", "Error: Operation timed out",
             "Closing", "Closed"}},
        TOutcomeCase{"ResetMidBody",
                     TTarget::Server,
                     {TStep::ReadRequest(), TStep::Send(kResponseHeader + std::string(50, 'b')),
                      TStep::Wait(200), TStep::Reset()},
                     false,
                     1000,
                     "Failure 10054: [10054] Connection reset by peer",
                     {"Open", "Sending", "Receiving(0)", "Receiving",
                      "Error: [10054] Connection reset by peer", "Closing", "Closed"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetTest, CancelIsToleratedAtEveryReceiveOfTheBody) {
  // The body comes in pieces, so the probe sees several receives; it cancels
  // from the k-th OnReceiving.
  TScript script = {TStep::ReadRequest(), TStep::Send(kResponseHeader)};
  // These are five 1000-byte pieces 20 ms apart. With the header's Receiving(0), that makes six
  // receives when no pieces are joined, hence k up to 6.
  for (int i = 0; i < 5; ++i) {
    script.push_back(TStep::Wait(20));
    script.push_back(TStep::Send(std::string(1000, 'p')));
  }
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    TLoopbackServer server(script);
    TagHTTP probe;
    TEventLog log;
    log.Attach(probe);
    auto logged = probe.OnReceiving;
    // k is captured by value, so each run cancels at its own receive.
    probe.OnReceiving = [&, logged, k](QObject* sender, int32_t total) {
      logged(sender, total);
      if (static_cast<int>(log.totals.size()) == k) probe.Cancel();
    };
    probe.SetURL(nettest::LocalUrl(server.Port()));
    EXPECT_EQ(Outcome(probe), kCanceledOutcome);
    // The events before the cancel depend on timing, so only the tail from "Cancel" on is
    // compared.
    const auto cancel = std::find(log.events.begin(), log.events.end(), "Cancel");
    ASSERT_NE(cancel, log.events.end());
    // From OnReceiving(0) the first wait and the loop's end both report it;
    // later only the loop's end does.
    std::vector<std::string> expected = {"Cancel", "Closing", "Closed", kCanceled};
    if (k == 1) expected.push_back(kCanceled);
    EXPECT_EQ(std::vector<std::string>(cancel, log.events.end()), expected);
    // totals stops at k, because any receive after Cancel would add an entry.
    EXPECT_EQ(static_cast<int>(log.totals.size()), k) << "no receive after the cancel";
    EXPECT_EQ(probe.SocketHandle(), platform::INVALID_SOCKET);
    // The body holds what the last receive before the cancel reported (a
    // loaded machine may join pieces, so its size is not a fixed multiple).
    EXPECT_EQ(probe.Body().size(), log.totals.back());
  }
}

// ---------------------------------------------------------------------------
// One countdown bounds the whole ping, from the host lookup to the end of the
// answer, however a server spreads its answer over the steps.

struct TDeadlineCase {
  const char* name;
  int lookupMs;  // how long the host lookup takes
  TScript script;
  // Counted in countdown ticks; 0 means no time-out.
  int timeOut;
  std::string outcome;
  std::vector<std::string> events;
};

class HttpDeadlineTest : public NetTest, public ::testing::WithParamInterface<TDeadlineCase> {};

TEST_P(HttpDeadlineTest, TheWholePingEndsWithinTimeOutAndOneTick) {
  const TDeadlineCase& c = GetParam();
  // With 300 ms ticks, a time-out of 4 ends near 1200 ms. That is shorter than any of these
  // scripts would take with a fresh countdown per phase.
  constexpr int kTickMs = 300;
  TLoopbackServer server(c.script);
  const int lookupMs = c.lookupMs;
  // The lookup takes its time unless the test is over: no worker outlives it.
  auto over = std::make_shared<TGate>();
  platform::SetHostResolverHook([lookupMs, over](const std::string&,
                                                 std::vector<uint32_t>& addresses) {
    // Waiting on the gate's condition rather than sleeping lets over->Open cut a pending lookup
    // short. Because of the predicate, a lookup that starts after Open returns at once.
    std::unique_lock<std::mutex> lock(over->mutex);
    over->changed.wait_for(lock, std::chrono::milliseconds(lookupMs), [&] { return over->open; });
    // Each lookup resolves to loopback after its delay, whatever the name, so slow.test reaches
    // the server.
    addresses.push_back(htonl(INADDR_LOOPBACK));
    return 0;
  });
  TagHTTP probe;
  probe.SetTimeOut(c.timeOut);
  TagSocketTestHooks::TimeOutTimer(probe)->SetInterval(kTickMs);
  TEventLog log;
  log.Attach(probe);
  probe.SetURL(QStringLiteral("http://slow.test:%1/index.html").arg(server.Port()));
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_EQ(Outcome(probe), c.outcome);
  EXPECT_EQ(log.events, c.events);
  if (c.outcome == kTimedOut) {
    // Never before the deadline, and at most a tick (and a loaded machine's
    // slack) after it; each step on a countdown of its own took far longer.
    EXPECT_GE(elapsed.elapsed(), c.timeOut * kTickMs - 20);
    // For a time-out of 4, the ping must take at least 1180 ms and less than (4 + 1) * 300 + 300 =
    // 1800 ms.
    EXPECT_LT(elapsed.elapsed(), (c.timeOut + 1) * kTickMs + 300);
  }
  EXPECT_EQ(probe.SocketHandle(), platform::INVALID_SOCKET);
  // The countdown must be off once Get returns, on success and time-out alike.
  EXPECT_FALSE(TagSocketTestHooks::TimeOutTimer(probe)->Enabled())
      << "the countdown runs on after the ping";
  // Opened only after every check, so a lookup still waiting is released once the probe is done
  // with it.
  over->Open();
}

// A header dripping in for 700 ms, then nothing for 700 ms, then a body
// byte every 200 ms: each step alone stays within a countdown of 1200 ms.
TScript HeaderThenLateDrippingBody() {
  TScript script = {TStep::ReadRequest(), TStep::Send("HTTP/1.1 200 OK\r\n")};
  for (int i = 0; i < 7; ++i) {
    script.push_back(TStep::Wait(100));
    script.push_back(TStep::Send("X-Drip: " + std::to_string(i) + "\r\n"));
  }
  script.push_back(TStep::Send("Content-Length: 1000\r\n\r\n"));
  script.push_back(TStep::Wait(700));
  // The header is in by about 700 ms, and the body starts near 1400 ms. A time-out of 4 ticks of
  // 300 ms falls in the silence at 1200 ms, which is why the row expects Receiving(0) but no body
  // receive.
  script.push_back(TStep::Drip(std::string(1000, 'b'), 200));
  return script;
}

// A header dripping in for 1.5 s, with no time-out at all.
TScript SlowHeaderThenBody() {
  TScript script = {TStep::ReadRequest(), TStep::Send("HTTP/1.1 200 OK\r\n")};
  for (int i = 0; i < 15; ++i) {
    script.push_back(TStep::Wait(100));
    script.push_back(TStep::Send("X-Drip: " + std::to_string(i) + "\r\n"));
  }
  // After a 300 ms lookup the answer completes near 1.8 s, beyond any time-out of a few 300 ms
  // ticks, so only timeOut 0 lets it end "ok".
  script.push_back(TStep::Send("Content-Length: 2\r\n\r\nok"));
  script.push_back(TStep::Silent());
  return script;
}

// Each time-out row ends near 1200 ms however its time is split. A 900 ms lookup leaves the later
// phases only about 300 ms. The 2000 ms lookup times out before any socket exists, so its events
// stop after the error. The dripping body of 100 bytes at 150 ms each would take 15 s on its own.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpDeadlineTest,
    ::testing::Values(TDeadlineCase{"SlowLookupThenSilentServer",
                                    900,
                                    {TStep::ReadRequest(), TStep::Silent()},
                                    4,
                                    kTimedOut,
                                    {"Open", "Sending", "Error: Operation timed out", "Closing",
                                     "Closed"}},
                      TDeadlineCase{"HeaderThenLateDrippingBody",
                                    0,
                                    HeaderThenLateDrippingBody(),
                                    4,
                                    kTimedOut,
                                    {"Open", "Sending", "Receiving(0)",
                                     "Error: Operation timed out", "Closing", "Closed"}},
                      TDeadlineCase{"SlowLookupThenDrippingBody",
                                    900,
                                    {TStep::ReadRequest(),
                                     TStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"),
                                     TStep::Drip(std::string(100, 'b'), 150)},
                                    4,
                                    kTimedOut,
                                    {"Open", "Sending", "Receiving(0)", "Receiving",
                                     "Error: Operation timed out", "Closing", "Closed"}},
                      TDeadlineCase{"LookupAloneOutlastsTheTimeOut",
                                    2000,
                                    {},
                                    4,
                                    kTimedOut,
                                    {"Open", "Error: Operation timed out"}},
                      TDeadlineCase{"NoTimeOutWaitsForTheWholeAnswer",
                                    300,
                                    SlowHeaderThenBody(),
                                    0,
                                    "ok",
                                    {"Open", "Sending", "Receiving(0)", "Receiving", "Closed",
                                     "Closing", "Closed"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The request bytes.

struct TRequestCase {
  const char* name;
  const char* proxy;  // set before the URL; "PORT" is the server's port
  const char* url;
  const char* proxyAfter;  // set after the URL
  // The expected request bytes, with PORT replaced by the server's port.
  std::string request;
};

class HttpRequestTest : public NetTest, public ::testing::WithParamInterface<TRequestCase> {};

TEST_P(HttpRequestTest, RequestBytes) {
  const TRequestCase& c = GetParam();
  TLoopbackServer server(HttpReply(HttpResponse("ok")));
  const std::string port = std::to_string(server.Port());
  // Maps the http service to the server's port, so a URL without a port still reaches the loopback
  // server.
  platform::SetServiceTable({{"http", server.Port()}});
  TagHTTP probe;
  // A proxy set before or after the URL must give the same absolute-form request.
  if (c.proxy) probe.SetProxy(QString::fromStdString(Replace(c.proxy, "PORT", port)));
  probe.SetURL(QString::fromStdString(Replace(c.url, "PORT", port)));
  if (c.proxyAfter) probe.SetProxy(QString::fromStdString(Replace(c.proxyAfter, "PORT", port)));
  // Counted from here, so only sends during the exchange count; exactly one must carry the whole
  // request.
  const int sendsBefore = platform::SendCallCount();
  ASSERT_EQ(Outcome(probe), "ok");
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], Replace(c.request, "PORT", port));
  EXPECT_EQ(platform::SendCallCount() - sendsBefore, 1) << "the request goes out in one send";
  EXPECT_EQ(probe.Body().toStdString(), "ok");
}

// Direct requests send the path, and their Host carries a port only when the URL has one. Through
// a proxy, the request line carries the whole URL as given, while Host still names the far host.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpRequestTest,
    ::testing::Values(
        TRequestCase{"HostNameAndServicePort", nullptr, "http://probe.test/index.html", nullptr,
                     "GET /index.html HTTP/1.1\r\nHost: probe.test\r\nAccept: */*\r\n"
                     "Connection: close\r\n\r\n"},
        TRequestCase{"HostWithPort", nullptr, "http://127.0.0.1:PORT/a/b.html", nullptr,
                     "GET /a/b.html HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\n"
                     "Connection: close\r\n\r\n"},
        TRequestCase{"NoPath", nullptr, "http://127.0.0.1:PORT", nullptr,
                     "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\n"
                     "Connection: close\r\n\r\n"},
        TRequestCase{"SchemeInCapitals", nullptr, "HTTP://127.0.0.1:PORT/x.htm", nullptr,
                     "GET /x.htm HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: */*\r\n"
                     "Connection: close\r\n\r\n"},
        TRequestCase{"ProxyThenUrl", "127.0.0.1:PORT", "http://far.away.test/index.html", nullptr,
                     "GET http://far.away.test/index.html HTTP/1.1\r\nHost: far.away.test\r\n"
                     "Accept: */*\r\nConnection: close\r\n\r\n"},
        TRequestCase{"UrlThenProxy", nullptr, "http://far.away.test:8080/", "127.0.0.1:PORT",
                     "GET http://far.away.test:8080/ HTTP/1.1\r\nHost: far.away.test:8080\r\n"
                     "Accept: */*\r\nConnection: close\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetTest, HostNameLookupSetsHostAddress) {
  TLoopbackServer server(HttpReply(HttpResponse("ok")));
  platform::SetServiceTable({{"http", server.Port()}});
  TagHTTP probe;
  probe.SetURL(QStringLiteral("http://www.probe.test/index.html"));
  EXPECT_EQ(Outcome(probe), "ok");
  // The probe records the address it resolved, and the port the service table supplied.
  EXPECT_EQ(probe.HostAddress(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(probe.RemotePort(), server.Port());
}

// ---------------------------------------------------------------------------
// Header and body.

TEST_F(NetTest, HeaderLinesThenTheRawBody) {
  // PlainBody puts a blank line inside its body, to show that only the first blank line ends the
  // header and the rest is kept raw.
  const struct {
    const char* name;
    std::string header;
    std::string body;
    std::vector<std::string> lines;
    bool untilClose;  // else the header tells where the body ends
  } cases[] = {
      {"PlainBody",
       "HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\n\r\n",
       std::string(40, 'x') + "\r\n\r\n" + std::string(56, 'y'),
       {"HTTP/1.1 200 OK", "A: 1", "B: 2", ""},
       true},
      {"ChunkedIsNotDecoded",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
       "5\r\nhello\r\n0\r\n\r\n",
       {"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", ""},
       false},
      {"EmptyBody", "HTTP/1.1 204 No Content\r\n\r\n", "", {"HTTP/1.1 204 No Content", ""}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLoopbackServer server(HttpReply(c.header + c.body));
    TagHTTP probe;
    TEventLog log;
    log.Attach(probe);
    probe.SetURL(nettest::LocalUrl(server.Port()));
    EXPECT_EQ(Outcome(probe), "ok");
    // HeaderLines keeps the header's blank line as its final, empty entry.
    EXPECT_EQ(Lines(probe.HeaderLines()), c.lines);
    EXPECT_EQ(probe.Body().toStdString(), c.body);
    EXPECT_EQ(probe.BodyPosition(), 0);
    const int32_t size = static_cast<int32_t>(c.body.size());
    ASSERT_GE(log.totals.size(), 1u);
    // The first receive reports 0, raised when the header ends and before any body byte is
    // counted.
    EXPECT_EQ(log.totals.front(), 0);
    EXPECT_EQ(log.totals.back(), size);
    // Read until the close, the last receive is the empty one that shows the
    // end.
    if (c.untilClose) {
      ASSERT_GE(log.totals.size(), 2u);
      EXPECT_EQ(log.totals[log.totals.size() - 2], size);
    }
    // Totals are running sums, so they never decrease.
    EXPECT_TRUE(std::is_sorted(log.totals.begin(), log.totals.end()));
  }
}

TEST_F(NetTest, ProbeIsReusableAfterAFailure) {
  TLoopbackServer silent({TStep::ReadRequest(), TStep::Silent()});
  TLoopbackServer good(HttpReply(HttpResponse("fine")));
  TagHTTP probe;
  probe.SetTimeOut(1);
  TagSocketTestHooks::TimeOutTimer(probe)->SetInterval(nettest::kFastTickMs);
  probe.SetURL(nettest::LocalUrl(silent.Port()));
  EXPECT_EQ(Outcome(probe), kTimedOut);
  probe.SetURL(nettest::LocalUrl(good.Port()));
  // Attached after the failure, so only the second exchange's events are recorded. They must end
  // with the probe's own close.
  TEventLog log;
  log.Attach(probe);
  EXPECT_EQ(Outcome(probe), "ok");
  EXPECT_EQ(probe.Body().toStdString(), "fine");
  EXPECT_EQ(log.events.back(), "Closed");
}

// ---------------------------------------------------------------------------
// URL and Proxy.

TEST_F(NetTest, UrlSetterSplitsHostAndPath) {
  const struct {
    const char* url;
    const char* server;
    const char* path;
  } cases[] = {
      {"http://host/index.html", "host", "/index.html"},
      {"HTTP://Host/x.htm", "Host", "/x.htm"},
      {"hTtP://host:8080/a/b.html", "host:8080", "/a/b.html"},
      {"http://host", "host", "/"},
      {"http://host/", "host", "/"},
      {"http://", "", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    TagHTTP probe;
    probe.SetURL(QString::fromLatin1(c.url));
    // URL returns the text exactly as it was set.
    EXPECT_EQ(probe.URL(), QString::fromLatin1(c.url));
    EXPECT_EQ(probe.Server().toStdString(), c.server);
    EXPECT_EQ(probe.Path().toStdString(), c.path);
  }
  // Longer than 255 characters after the scheme: parsed all the same.
  const QString host = QString(300, QLatin1Char('h'));
  const QString path = QStringLiteral("/") + QString(400, QLatin1Char('p'));
  TagHTTP probe;
  probe.SetURL(QStringLiteral("http://") + host + path);
  EXPECT_EQ(probe.Server(), host);
  EXPECT_EQ(probe.Path(), path);
}

TEST_F(NetTest, RefusedUrlOrProxyChangesNothing) {
  TagHTTP probe;
  probe.SetURL(QStringLiteral("http://good/page.html"));
  const struct {
    bool proxy;
    const char* value;
    const char* text;
  } cases[] = {
      {false, "ftp://host/file", "Invalid URL"},
      {false, "http:/host", "Invalid URL"},
      {false, "", "Invalid URL"},
      {false, "www.host.com", "Invalid URL"},
      {true, "proxyhost", "Proxy port is required"},
      {true, "", "Proxy port is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TEventLog log;
    log.Attach(probe);
    // Starts true, so the check below proves that the setter itself returned false.
    bool taken = true;
    const std::string outcome = Outcome(probe, [&] {
      taken = c.proxy ? probe.SetProxy(QString::fromLatin1(c.value))
                      : probe.SetURL(QString::fromLatin1(c.value));
    });
    // Refused through OnError and the result; no exchange ran, so there is
    // no outcome to change.
    EXPECT_FALSE(taken);
    EXPECT_EQ(outcome, "ok");
    EXPECT_EQ(log.events, std::vector<std::string>{"Error: " + std::string(c.text)});
    // A refused value leaves URL, Server, Path and Proxy as they were.
    EXPECT_EQ(probe.URL(), QStringLiteral("http://good/page.html"));
    EXPECT_EQ(probe.Server(), QStringLiteral("good"));
    EXPECT_EQ(probe.Path(), QStringLiteral("/page.html"));
    EXPECT_TRUE(probe.Proxy().isEmpty());
  }
  // A proxy replaces Server, also for a URL set later.
  probe.SetProxy(QStringLiteral("proxy:3128"));
  EXPECT_EQ(probe.Server(), QStringLiteral("proxy:3128"));
  // With a proxy set, a new URL changes Path but not Server.
  probe.SetURL(QStringLiteral("http://other/"));
  EXPECT_EQ(probe.Server(), QStringLiteral("proxy:3128"));
  EXPECT_EQ(probe.Path(), QStringLiteral("/"));
}

TEST(HttpDefaultsTest, Defaults) {
  TagHTTP probe;
  EXPECT_EQ(probe.DefaultPort(), 80);
  // TimeOut counts countdown ticks, so 60 is a minute only with the real 1000 ms tick.
  EXPECT_EQ(probe.TimeOut(), 60);
  EXPECT_EQ(probe.ServiceName(), QStringLiteral("http"));
  EXPECT_TRUE(probe.URL().isEmpty());
  EXPECT_TRUE(probe.Proxy().isEmpty());
  EXPECT_TRUE(probe.HeaderLines().isEmpty());
  EXPECT_TRUE(probe.Body().isEmpty());
}

// ---------------------------------------------------------------------------
// Hostile servers: every one ends with the right text, bounded in time and
// memory.

struct THostileCase {
  const char* name;
  TScript script;
  int tickMs;
  std::string outcome;
  // Row-specific checks run after the common ones; nullptr skips them.
  std::function<void(const TagHTTP&, const TEventLog&, const TLoopbackServer&)> check;
  int timeOut = 1;  // 0: no time-out at all, so only the probe's own end can stop it
};

class HttpHostileTest : public NetTest, public ::testing::WithParamInterface<THostileCase> {};

TEST_P(HttpHostileTest, EndsWithTheRightText) {
  const THostileCase& c = GetParam();
  TLoopbackServer server(c.script);
  // The sockets already open, the server's included, form the baseline that the count must return
  // to.
  const int socketsBefore = platform::OpenSocketCount();
  TagHTTP probe;
  probe.SetTimeOut(c.timeOut);
  TagSocketTestHooks::TimeOutTimer(probe)->SetInterval(c.tickMs);
  TEventLog log;
  log.Attach(probe);
  probe.SetURL(nettest::LocalUrl(server.Port()));
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_EQ(Outcome(probe), c.outcome);
  // Only a time-out may take its countdown's time; every other end comes soon.
  const int limitMs = (c.outcome == kTimedOut ? c.tickMs * std::max(c.timeOut, 1) : 500) + 1500;
  EXPECT_LT(elapsed.elapsed(), limitMs);
  // Nothing left open on either side.
  EXPECT_EQ(probe.SocketHandle(), platform::INVALID_SOCKET);
  EXPECT_EQ(platform::OpenSocketCount(), socketsBefore);
  // Each row's probe connects once; a retry would show as a second connection.
  ASSERT_EQ(server.ConnectionCount(), 1);
  // A reset ends the connection from the server's side, so only other rows wait to see the probe
  // close its end.
  if (c.script.back().Kind != TStep::TKind::Reset) {
    EXPECT_TRUE(server.WaitForPeerClose(0, 2000)) << "the server never saw the probe close";
  }
  if (c.check) c.check(probe, log, server);
}

std::function<void(const TagHTTP&, const TEventLog&, const TLoopbackServer&)> Expect(
    std::vector<std::string> lines, std::string body) {
  // Checks only the header lines and the body, leaving events and server to the other helpers.
  return [lines, body](const TagHTTP& probe, const TEventLog&, const TLoopbackServer&) {
    EXPECT_EQ(Lines(probe.HeaderLines()), lines);
    EXPECT_EQ(probe.Body().toStdString(), body);
  };
}

// As Expect, and the exchange ended as a complete answer does: the last
// receive, the end of the data, then the close.
std::function<void(const TagHTTP&, const TEventLog&, const TLoopbackServer&)> ExpectComplete(
    std::vector<std::string> lines, std::string body) {
  return [lines, body](const TagHTTP& probe, const TEventLog& log, const TLoopbackServer& server) {
    Expect(lines, body)(probe, log, server);
    EXPECT_EQ(log.events, (std::vector<std::string>{"Open", "Sending", "Receiving(0)", "Receiving",
                                                    "Closed", "Closing", "Closed"}));
    // The final receive reports the whole body, so the last total equals its size.
    EXPECT_EQ(log.totals.back(), static_cast<int32_t>(body.size()));
  };
}

// A header that arrives one short line every 100 ms, for four seconds: each
// line comes well within one countdown tick.
TScript TricklingHeader() {
  TScript script = {TStep::ReadRequest(), TStep::Send("HTTP/1.1 200 OK\r\n")};
  for (int i = 0; i < 40; ++i) {
    script.push_back(TStep::Wait(100));
    script.push_back(TStep::Send("X-Drip: " + std::to_string(i) + "\r\n"));
  }
  // The blank line comes only after 40 lines, about 4 s in. That is far past a time-out of two
  // short ticks, so the row times out while still in the header.
  script.push_back(TStep::Send("\r\nbody"));
  return script;
}

// For failures the probe raises itself, the outcome is "Failure", its code and the text, while the
// event carries the text alone.
const std::string kClosedWithoutResponse = "Failure 57010: Connection closed without a response";
const std::string kNotHttp = "Failure 57012: Not an HTTP response";
const std::string kClosedInHeader =
    "Failure 57013: Connection closed before the response header ended";

// The events of an answer that failed after its header, with this error:
// reported in place of the end of the data, then the one close.
std::function<void(const TagHTTP&, const TEventLog&, const TLoopbackServer&)> ExpectCutInBody(
    std::string error) {
  // A failure after the header takes the place of the end-of-data Closed, so one Closing and
  // Closed follow the error.
  return [error](const TagHTTP&, const TEventLog& log, const TLoopbackServer&) {
    EXPECT_EQ(log.events, (std::vector<std::string>{"Open", "Sending", "Receiving(0)", "Receiving",
                                                    "Error: " + error, "Closing", "Closed"}));
  };
}

// The events of an answer that failed in its header.
std::function<void(const TagHTTP&, const TEventLog&, const TLoopbackServer&)> ExpectCutInHeader(
    std::string error) {
  // No Receiving appears at all, since Receiving(0) comes only once a header has ended.
  return [error](const TagHTTP&, const TEventLog& log, const TLoopbackServer&) {
    EXPECT_EQ(log.events, (std::vector<std::string>{"Open", "Sending", "Error: " + error, "Closing",
                                                    "Closed"}));
  };
}
const std::string kBodyTooLong =
    "Failure 57011: Response body too long (over 8 MiB) - choose another site";

// 8 bytes of name plus 600 of value make 608, which the LongHeaderLines row expects split into
// lines of 255, 255 and 98.
const std::string kLong = "X-Long: " + std::string(600, 'a');

// A partial version such as "HT" still counts as a header cut by the close, while a first byte
// that cannot start one, or an empty first line, is not HTTP. Rows with a time-out of 0 show
// verdicts that need no countdown. A status line is judged on its first line, a counted or chunked
// body ends at its last byte, and a 100 answer is passed over for the one after it.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpHostileTest,
    ::testing::Values(
        // Half an answer is no answer: each of these is a failure with its
        // own text, never a success.
        THostileCase{"NoHeaderEndThenClose", HttpReply("HTTP/1.1 200 OK\r\nServer: x\r\nX-Partial"),
                     nettest::kFastTickMs, kClosedInHeader,
                     ExpectCutInHeader("Connection closed before the response header ended")},
        THostileCase{"StatusLineOnlyThenClose", HttpReply("HTTP/1.1 200 OK\r\n"),
                     nettest::kFastTickMs, kClosedInHeader, nullptr},
        THostileCase{"HalfAStatusLineThenClose", HttpReply("HTTP/1.1 2"), nettest::kFastTickMs,
                     kClosedInHeader, nullptr},
        THostileCase{"AStartOfTheVersionThenClose", HttpReply("HT"), nettest::kFastTickMs,
                     kClosedInHeader, nullptr},
        THostileCase{"OneByteThenClose", HttpReply("X"), nettest::kFastTickMs, kNotHttp,
                     ExpectCutInHeader("Not an HTTP response")},
        THostileCase{"NotAStatusLineThenClose", HttpReply("Hello there\r\n"), nettest::kFastTickMs,
                     kNotHttp, nullptr},
        THostileCase{"EmptyFirstLine", HttpReply("\r\nHTTP/1.1 200 OK\r\n\r\nbody"),
                     nettest::kFastTickMs, kNotHttp, nullptr},
        // Judged on its first line, without waiting for the rest.
        THostileCase{"NotAStatusLineHeldOpen",
                     {TStep::ReadRequest(), TStep::Send("SSH-2.0-server\r\n"), TStep::Silent()},
                     nettest::kFastTickMs,
                     kNotHttp,
                     nullptr,
                     0},
        THostileCase{"InterimThenClose", HttpReply("HTTP/1.1 100 Continue\r\n\r\n"),
                     nettest::kFastTickMs, kClosedInHeader, nullptr},
        THostileCase{"LengthShortByMostThenClose",
                     HttpReply("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nhello"),
                     nettest::kFastTickMs,
                     "Failure 57014: Connection closed after 5 of 1000 body bytes",
                     ExpectCutInBody("Connection closed after 5 of 1000 body bytes")},
        THostileCase{"LengthShortByOneThenClose",
                     HttpReply("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhello"),
                     nettest::kFastTickMs,
                     "Failure 57014: Connection closed after 5 of 6 body bytes", nullptr},
        THostileCase{"ChunkedCutShortThenClose",
                     HttpReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5\r\nhello\r\n"),
                     nettest::kFastTickMs,
                     "Failure 57015: Connection closed before the chunked body ended",
                     ExpectCutInBody("Connection closed before the chunked body ended")},
        THostileCase{"ChunkedWithoutItsTrailerThenClose",
                     HttpReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5\r\nhello\r\n0\r\n"),
                     nettest::kFastTickMs,
                     "Failure 57015: Connection closed before the chunked body ended", nullptr},
        // A whole answer is a success whatever its status: the site answered.
        THostileCase{"NotFoundIsAnAnswer",
                     HttpReply(HttpResponse("gone", {}, "HTTP/1.1 404 Not Found")),
                     nettest::kFastTickMs, "ok",
                     ExpectComplete({"HTTP/1.1 404 Not Found", "Content-Length: 4", ""}, "gone")},
        THostileCase{"ServerErrorUntilClose",
                     HttpReply("HTTP/1.0 500 Internal Server Error\r\n\r\noops"),
                     nettest::kFastTickMs, "ok",
                     ExpectComplete({"HTTP/1.0 500 Internal Server Error", ""}, "oops")},
        THostileCase{"BadGatewayWithoutAProxyIsTheSitesAnswer",
                     HttpReply(HttpResponse("", {}, "HTTP/1.1 502 Bad Gateway")),
                     nettest::kFastTickMs, "ok", nullptr},
        THostileCase{"CloseBeforeAnyByte",
                     {TStep::ReadRequest(), TStep::Close()},
                     nettest::kFastTickMs,
                     kClosedWithoutResponse,
                     [](const TagHTTP&, const TEventLog& log, const TLoopbackServer&) {
                       // The close comes before any byte, so no Receiving appears, and the error
                       // precedes the probe's close.
                       EXPECT_EQ(log.events, (std::vector<std::string>{
                                                 "Open", "Sending",
                                                 "Error: Connection closed without a response",
                                                 "Closing", "Closed"}));
                     }},
        THostileCase{"CloseBeforeAnyByteWithoutTimeOut",
                     {TStep::ReadRequest(), TStep::Close()},
                     nettest::kFastTickMs,
                     kClosedWithoutResponse,
                     nullptr,
                     0},
        THostileCase{"CloseBeforeReadingTheRequest",
                     {TStep::Wait(100), TStep::Close()},
                     nettest::kFastTickMs,
                     kClosedWithoutResponse,
                     nullptr,
                     0},
        THostileCase{"ResetBeforeAnyByte",
                     {TStep::ReadRequest(), TStep::Reset()},
                     nettest::kFastTickMs,
                     "Failure 10054: [10054] Connection reset by peer",
                     nullptr},
        THostileCase{"OnlyLineFeeds", HttpReply("HTTP/1.1 200 OK\nA: b\n\nbody"),
                     nettest::kFastTickMs, "ok", Expect({"HTTP/1.1 200 OK", "A: b", ""}, "body")},
        THostileCase{"OnlyLineFeedsAndNoBody", HttpReply("HTTP/1.1 204 No Content\nA: b\n\n"),
                     nettest::kFastTickMs, "ok",
                     Expect({"HTTP/1.1 204 No Content", "A: b", ""}, "")},
        // No line feed ever ends a line, so the close cuts the header.
        THostileCase{"OnlyCarriageReturns", HttpReply("HTTP/1.1 200 OK\rA: b\r\rbody"),
                     nettest::kFastTickMs, kClosedInHeader, nullptr},
        THostileCase{"LongHeaderLines", HttpReply("HTTP/1.1 200 OK\r\n" + kLong + "\r\n\r\nbody"),
                     nettest::kFastTickMs, "ok",
                     Expect({"HTTP/1.1 200 OK", kLong.substr(0, 255), kLong.substr(255, 255),
                             kLong.substr(510), ""},
                            "body")},
        THostileCase{"ZeroBytes", HttpReply("HTTP/1.1 200 OK\r\n\0X: a\0b\r\n\r\n\0body"s),
                     nettest::kFastTickMs, "ok",
                     Expect({"HTTP/1.1 200 OK", "\0X: a\0b"s, ""}, "\0body"s)},
        THostileCase{"GarbageStatusLine", HttpReply("\x16\x03\x01garbage\r\n\r\nbody"),
                     nettest::kFastTickMs, kNotHttp, ExpectCutInHeader("Not an HTTP response")},
        THostileCase{"OneBytePer200Ms",
                     {TStep::ReadRequest(), TStep::Drip(HttpResponse("slow"), 200)},
                     1000,
                     kTimedOut,
                     nullptr},
        // Ends at the body bound, long before the (20 s) time-out.
        THostileCase{"EndlessBody",
                     {TStep::ReadRequest(), TStep::Send(kResponseHeader),
                      TStep::Stream(std::string(65536, 'e'))},
                     1000,
                     kBodyTooLong,
                     [](const TagHTTP& probe, const TEventLog& log, const TLoopbackServer& server) {
                       // The read stops within one block past the bound: the last total exceeds
                       // kMaxBodyBytes by at most kBlockSize, while Body keeps exactly
                       // kMaxBodyBytes.
                       ASSERT_FALSE(log.totals.empty());
                       const int64_t total = log.totals.back();
                       EXPECT_GT(total, TagHTTP::kMaxBodyBytes);
                       EXPECT_LE(total, TagHTTP::kMaxBodyBytes + TagHTTP::kBlockSize);
                       EXPECT_EQ(probe.Body().size(), TagHTTP::kMaxBodyBytes);
                       // What the server got rid of: the body the probe read
                       // plus what the two socket buffers held at the end.
                       ASSERT_EQ(server.SentBytes().size(), 1u);
                       EXPECT_LT(server.SentBytes()[0], 2u * TagHTTP::kMaxBodyBytes);
                       EXPECT_EQ(log.events.back(), "Closed");
                     },
                     20},
        THostileCase{"EndlessBodyWithALength",
                     {TStep::ReadRequest(),
                      TStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n"),
                      TStep::Stream(std::string(65536, 'e'))},
                     1000,
                     kBodyTooLong,
                     nullptr,
                     20},
        THostileCase{"TricklingHeader", TricklingHeader(), nettest::kFastTickMs, kTimedOut,
                     [](const TagHTTP& probe, const TEventLog& log, const TLoopbackServer&) {
                       // Fewer than 20 header lines shows that the time-out came well before the
                       // 40 lines the server would send.
                       EXPECT_EQ(log.events, (std::vector<std::string>{"Open", "Sending",
                                                                       "Error: Operation timed out",
                                                                       "Closing", "Closed"}));
                       EXPECT_LT(probe.HeaderLines().size(), 20);
                     },
                     2},
        // Servers that keep the connection open after a complete answer; with
        // no time-out only the answer's own end can end the exchange.
        THostileCase{"ContentLengthHeldOpen",
                     {TStep::ReadRequest(), TStep::Send(HttpResponse("hello")), TStep::Silent()},
                     nettest::kFastTickMs,
                     "ok",
                     ExpectComplete({"HTTP/1.1 200 OK", "Content-Length: 5", ""}, "hello"),
                     0},
        THostileCase{
            "ContentLengthThenMoreBytesHeldOpen",
            {TStep::ReadRequest(), TStep::Send(HttpResponse("hello") + "EXTRA"), TStep::Silent()},
            nettest::kFastTickMs,
            "ok",
            ExpectComplete({"HTTP/1.1 200 OK", "Content-Length: 5", ""}, "hello"),
            0},
        THostileCase{
            "ChunkedHeldOpen",
            {TStep::ReadRequest(),
             TStep::Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                         "5\r\nhello\r\n"),
             TStep::Wait(50), TStep::Send("6;x=y\r\n world\r\n0\r\nT: 1\r\n\r\n"), TStep::Silent()},
            nettest::kFastTickMs,
            "ok",
            Expect({"HTTP/1.1 200 OK", "Transfer-Encoding: chunked", ""},
                   "5\r\nhello\r\n6;x=y\r\n world\r\n0\r\nT: 1\r\n\r\n"),
            0},
        THostileCase{"ContinueThenOk",
                     {TStep::ReadRequest(), TStep::Send("HTTP/1.1 100 Continue\r\n\r\n"),
                      TStep::Wait(50), TStep::Send(HttpResponse("hello")), TStep::Silent()},
                     nettest::kFastTickMs,
                     "ok",
                     ExpectComplete({"HTTP/1.1 200 OK", "Content-Length: 5", ""}, "hello"),
                     0},
        THostileCase{
            "NotModifiedHeldOpen",
            {TStep::ReadRequest(), TStep::Send("HTTP/1.1 304 Not Modified\r\nETag: x\r\n\r\n"),
             TStep::Silent()},
            nettest::kFastTickMs,
            "ok",
            [](const TagHTTP& probe, const TEventLog& log, const TLoopbackServer&) {
              // A 304 has no body, so the end of data follows straight after Receiving(0) even
              // though the server keeps the connection open.
              EXPECT_EQ(Lines(probe.HeaderLines()),
                        (std::vector<std::string>{"HTTP/1.1 304 Not Modified", "ETag: x", ""}));
              EXPECT_TRUE(probe.Body().isEmpty());
              EXPECT_EQ(log.events, (std::vector<std::string>{"Open", "Sending", "Receiving(0)",
                                                              "Closed", "Closing", "Closed"}));
            },
            0},
        // Fewer bytes than announced, then a close: the answer was cut short.
        THostileCase{
            "ShortBodyThenClose", HttpReply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"),
            nettest::kFastTickMs, "Failure 57014: Connection closed after 5 of 100 body bytes",
            Expect({"HTTP/1.1 200 OK", "Content-Length: 100", ""}, "short")},
        THostileCase{"EndlessHeaderLines",
                     {TStep::ReadRequest(), TStep::Send("HTTP/1.1 200 OK\r\n"),
                      TStep::Stream("X-Filler: yes\r\n")},
                     1000,
                     "Failure 57008: Response header too long",
                     [](const TagHTTP& probe, const TEventLog& log, const TLoopbackServer&) {
                       // Each filler line "X-Filler: yes\r\n" is 15 bytes, so at most
                       // kMaxHeaderBytes / 15 of them fit. The 2 leaves room for the status line
                       // and one more.
                       EXPECT_LE(probe.HeaderLines().size(), TagHTTP::kMaxHeaderBytes / 15 + 2);
                       EXPECT_EQ(log.events,
                                 (std::vector<std::string>{"Open", "Sending",
                                                           "Error: Response header too long",
                                                           "Closing", "Closed"}));
                     }},
        THostileCase{"EndlessBytesWithoutLineFeed",
                     {TStep::ReadRequest(), TStep::Send("HTTP/1.1 200 OK "),
                      TStep::Stream(std::string(4096, 'a'))},
                     1000,
                     "Failure 57008: Response header too long",
                     nullptr},
        // Not even the start of a status line: no need to read on.
        THostileCase{"EndlessGarbage",
                     {TStep::ReadRequest(), TStep::Stream(std::string(4096, 'a'))},
                     1000,
                     kNotHttp,
                     nullptr},
        // A line of nothing but line-end characters is an empty line: it ends
        // the header, and the rest is body up to the body bound.
        THostileCase{"EndlessCarriageReturns",
                     {TStep::ReadRequest(), TStep::Send("HTTP/1.1 200 OK\r\n"),
                      TStep::Stream(std::string(4096, '\r'))},
                     300,
                     kBodyTooLong,
                     [](const TagHTTP& probe, const TEventLog&, const TLoopbackServer&) {
                       // The header is the status line and one empty line. The carriage returns
                       // after it are body, capped at the bound.
                       EXPECT_EQ(Lines(probe.HeaderLines()),
                                 (std::vector<std::string>{"HTTP/1.1 200 OK", ""}));
                       EXPECT_LE(probe.Body().size(), TagHTTP::kMaxBodyBytes);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Each phase is timed from the start of Get on the platform's clock; a
// phase the exchange never reached keeps -1, and the end is always timed.
TEST_F(NetTest, OutcomeTimesThePhasesReached) {
  // The hooked clock starts at 5000, so a phase stamped before the clock moves reads 0.
  std::atomic<uint32_t> now{5000};
  platform::SetTickCountHook([&] { return now.load(); });
  // The clock moves only inside the lookup, on sending and on closing, so
  // each time tells at which point its phase was taken.
  platform::SetHostResolverHook([&](const std::string& name, std::vector<uint32_t>& addresses) {
    // Only probe.test resolves, and it moves the clock to 5010, so its rows read a LookupMs of 10.
    // The numeric address of ClosedWithoutResponse reads 0 there, so it never moves the clock
    // through this hook.
    if (name != "probe.test") return int{platform::WSAHOST_NOT_FOUND};
    now = 5010;
    addresses.push_back(platform::inet_addr("127.0.0.1"));
    return 0;
  });
  TLoopbackServer answering(HttpReply(HttpResponse("body")));
  TLoopbackServer closing({TStep::ReadRequest(), TStep::Close()});
  const struct {
    const char* name;
    QString url;
    std::string outcome;
    TProbeTimes times;
  } cases[] = {
      {"Success",
       nettest::LocalUrl(answering.Port())
           .replace(QStringLiteral("127.0.0.1"), QStringLiteral("probe.test")),
       "ok",
       {.LookupMs = 10, .ConnectMs = 10, .FirstByteMs = 30, .EndMs = 60}},
      {"HostNotFound",
       QStringLiteral("http://nowhere.test/"),
       "Failure 11001: [11001] Host not found",
       {.LookupMs = -1, .ConnectMs = -1, .FirstByteMs = -1, .EndMs = 0}},
      {"Refused",
       QStringLiteral("http://probe.test:%1/").arg(testsupport::RefusedPort()),
       "Failure 10061: [10061] Connection refused",
       {.LookupMs = 10, .ConnectMs = -1, .FirstByteMs = -1, .EndMs = 60}},
      {"ClosedWithoutResponse",
       nettest::LocalUrl(closing.Port()),
       "Failure 57010: Connection closed without a response",
       {.LookupMs = 0, .ConnectMs = 0, .FirstByteMs = -1, .EndMs = 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each row, since the previous row's close left the clock at 5060.
    now = 5000;
    TagHTTP probe;
    // Each send adds 20 ms. In the Success row the connect is stamped at 10 before sending, and
    // the first byte at 30 after it.
    probe.OnSending = [&](QObject*) { now = now + 20; };
    // Closing sets the clock to 5060, so EndMs is 60 wherever a socket was closed. HostNotFound
    // never opens one, so its end reads 0.
    probe.OnClosing = [&](QObject*) { now = 5060; };
    probe.SetURL(c.url);
    const TProbeOutcome outcome = probe.Get();
    EXPECT_EQ(nettest::OutcomeText(outcome), c.outcome);
    EXPECT_EQ(outcome.Times.LookupMs, c.times.LookupMs);
    EXPECT_EQ(outcome.Times.ConnectMs, c.times.ConnectMs);
    // The TLS phase keeps -1 in every row.
    EXPECT_EQ(outcome.Times.TlsMs, -1);  // no handshake over http
    EXPECT_EQ(outcome.Times.FirstByteMs, c.times.FirstByteMs);
    EXPECT_EQ(outcome.Times.EndMs, c.times.EndMs);
  }
  // Clears the clock hook, so later tests do not read this test's fixed times.
  platform::SetTickCountHook({});
}
