/*
 * Tests TagSocket, the line-based socket client, through TLineClient, which records every line it
 * hands to LineReceived. The tests cover how Server splits into host and port, where the port
 * comes from, host lookup, and time-outs during lookups, connects, reads and sends. They also
 * cover cancel, the failure state that makes later steps return at once until ResetState,
 * line-length limits, and cleanup in the destructor. Each exchange runs ResetState, Open, Connect,
 * then reads or writes, then Close, inside Outcome with a TEventLog attached. NetTest installs the
 * resolver tables, and FastTicks shortens the countdown.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "net/tag_socket.h"
#include "probe_fixture.h"
#include "support/loopback_server.h"

namespace {

using nettest::TGate;

using nettest::NetTest;
using nettest::Outcome;
using nettest::TEventLog;
using testsupport::TLoopbackServer;
using testsupport::TStep;

// The socket client itself, with the lines it hands on recorded.
class TLineClient : public TagSocket {
 public:
  using TagSocket::TagSocket;
  // Lines in the order LineReceived got them; ReadLineTest checks that only complete lines arrive
  // here.
  std::vector<QString> received;

 protected:
  void LineReceived(const QString& line) override { received.push_back(line); }
};

// A Server text that names the loopback address with an explicit port, so no service lookup is
// made.
QString Local(uint16_t port) {
  return QStringLiteral("127.0.0.1:%1").arg(port);
}

// User plus system CPU time of the whole process in seconds, with the microsecond parts summed
// before dividing by 1e6. It is used to show that waits block rather than spin.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class SocketClientTest : public NetTest {
 protected:
  // Opens and connects the client to the server (a port in Server wins).
  std::string OpenAndConnect(TLineClient& client, const QString& server) {
    // Set outside Outcome, so the watchdog times only the exchange itself.
    client.SetServer(server);
    return Outcome(client, [&] {
      client.ResetState();
      client.Open();
      client.Connect();
    });
  }
  // Time-outs in these tests run on a fast countdown (TimeOut 1 = one tick).
  static void FastTicks(TagSocket& socket, int ms = nettest::kFastTickMs) {
    // With TimeOut 1, a single tick ends a wait, so a time-out takes ms rather than the real one
    // second.
    socket.SetTimeOut(1);
    TagSocketTestHooks::TimeOutTimer(socket)->SetInterval(ms);
  }
};

// A port counts only as plain decimal digits in the range 1 to 65535. Leading zeros are allowed
// ("0080" gives 80), while a sign, a space, 0 or 65616 give 0. Two or more colons outside brackets
// make the whole text the host.
TEST(SocketClientPartsTest, HostPartAndPortPart) {
  const struct {
    const char* server;
    const char* host;
    int port;
  } cases[] = {
      {"host", "host", 0},
      {"host:8080", "host", 8080},
      {"host:abc", "host", 0},
      {"host:0", "host", 0},
      {"host:65616", "host", 0},
      {"host:65535", "host", 65535},
      {"host:0080", "host", 80},
      {"host: 81", "host", 0},
      {"host:+82", "host", 0},
      {"host:", "host", 0},
      {":80", "", 80},
      {"10.1.2.3:21", "10.1.2.3", 21},
      {"", "", 0},
      // Two or more colons without brackets: an IPv6 address, never a port.
      {"a:1:2", "a:1:2", 0},
      {"2001:db8::1", "2001:db8::1", 0},
      {"::1", "::1", 0},
      // In brackets, with or without a port.
      {"[2001:db8::1]:8080", "2001:db8::1", 8080},
      {"[::1]", "::1", 0},
      {"[::1]:", "::1", 0},
      {"[::1]:abc", "::1", 0},
      // Anything else after the bracket leaves the text whole.
      {"[::1]x", "[::1]x", 0},
      {"[::1", "[::1", 0},
      // Brackets around anything but an IPv6 address are part of the host.
      {"[a]", "[a]", 0},
      {"[]", "[]", 0},
      {"[a]:81", "[a]", 81},
      {"[10.1.2.3]:21", "[10.1.2.3]", 21},
      {"[::1]x:80", "[::1]x:80", 0},
  };
  // One client is reused for every case, because each SetServer replaces both parts.
  TLineClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    client.SetServer(QString::fromLatin1(c.server));
    EXPECT_EQ(client.HostPart().toStdString(), c.host);
    EXPECT_EQ(client.PortPart(), c.port);
  }
}

// The countdown timer starts at 1000 ms and stays disabled until a wait begins; no socket exists
// yet.
TEST(SocketClientPartsTest, Defaults) {
  TLineClient client;
  EXPECT_EQ(client.TimeOut(), 60);
  EXPECT_EQ(client.DefaultPort(), 0);
  EXPECT_TRUE(client.ServiceName().isEmpty());
  EXPECT_EQ(client.SocketHandle(), platform::INVALID_SOCKET);
  EXPECT_EQ(TagSocketTestHooks::TimeOutTimer(client)->Interval(), 1000);
  EXPECT_FALSE(TagSocketTestHooks::TimeOutTimer(client)->Enabled());
}

// The hook counts lookups and answers only http over tcp, with 8081. A lookup happens only when
// Server carries no port; an empty port after the colon counts as none. An unknown service makes
// the hook return 0, so DefaultPort 7 is used. Open alone already creates the socket.
TEST_F(SocketClientTest, PortComesFromServerElseServiceElseDefault) {
  std::atomic<int> lookups{0};
  platform::SetServiceResolverHook([&](const std::string& name, const std::string& proto) {
    ++lookups;
    return name == "http" && proto == "tcp" ? uint16_t{8081} : uint16_t{0};
  });
  const struct {
    const char* server;
    const char* service;
    int expectedPort;
    int expectedLookups;
  } cases[] = {
      {"127.0.0.1:8080", "http", 8080, 0}, {"[::1]:8080", "http", 8080, 0},
      {"127.0.0.1:", "http", 8081, 1},     {"[::1]", "http", 8081, 1},
      {"127.0.0.1", "nosuch", 7, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + std::string(" / ") + c.service);
    lookups = 0;
    TLineClient client;
    client.SetDefaultPort(7);
    client.SetServiceName(QString::fromLatin1(c.service));
    client.SetServer(QString::fromLatin1(c.server));
    EXPECT_EQ(Outcome(client, [&] { client.Open(); }), "ok");
    EXPECT_EQ(client.RemotePort(), c.expectedPort);
    EXPECT_EQ(lookups, c.expectedLookups);
    EXPECT_NE(client.SocketHandle(), platform::INVALID_SOCKET);
  }
}

// Each client first opens probe.test, so HostAddress holds 127.0.0.1. The case then shows the
// following. A dotted address is used as is, with no lookup, and HostAddress keeps the earlier
// result. Host names are matched without regard to case. A broadcast answer is stored but fails
// with 57004. An empty Server fails with 57002 before any lookup.
TEST_F(SocketClientTest, HostIsADottedAddressOrLookedUp) {
  const struct {
    const char* server;
    const char* outcome;
    const char* hostAddress;  // after a first lookup that gave 127.0.0.1
    const char* remote;
  } cases[] = {
      {"10.1.2.3:80", "ok", "127.0.0.1", "10.1.2.3"},
      {"WWW.Probe.Test:80", "ok", "127.0.0.1", "127.0.0.1"},
      {"nowhere.test:80", "Failure 11001: [11001] Host not found", "127.0.0.1", nullptr},
      {"broadcast.test:80", "Failure 57004: Error resolving remote host", "255.255.255.255",
       nullptr},
      {"", "Failure 57002: Server property is required", "127.0.0.1", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    TLineClient client;
    client.SetServer(QStringLiteral("probe.test:1"));
    ASSERT_EQ(Outcome(client, [&] { client.Open(); }), "ok");
    client.Close();
    TEventLog log;
    log.Attach(client);
    client.SetServer(QString::fromLatin1(c.server));
    EXPECT_EQ(Outcome(client,
                      [&] {
                        client.ResetState();
                        client.Open();
                      }),
              c.outcome);
    EXPECT_EQ(client.HostAddress().toStdString(), c.hostAddress);
    if (c.remote) {
      EXPECT_EQ(platform::InetNtop(client.RemoteAddress()), c.remote);
      // A successful Open logs only Open. A failed one logs Open and then Error with the outcome's
      // text, and no close events, because no socket was made.
      EXPECT_EQ(log.events, std::vector<std::string>{"Open"});
    } else {
      // Open fails before a socket exists: nothing to close.
      EXPECT_EQ(client.SocketHandle(), platform::INVALID_SOCKET);
      EXPECT_EQ(log.events,
                (std::vector<std::string>{"Open", "Error: " + nettest::OutcomeMessage(c.outcome)}));
    }
  }
}

TEST_F(SocketClientTest, HostLookupTimeOutEndsOpenWithoutCloseEvents) {
  // The gate is shared with the hook's copy, so the held worker still has a live gate after the
  // test's own copy is gone. The gate's destructor opens it, so the worker is never left blocked.
  auto gate = std::make_shared<TGate>();
  platform::SetHostResolverHook([gate](const std::string&, std::vector<uint32_t>& addresses) {
    gate->Pass();
    addresses.push_back(platform::inet_addr("127.0.0.1"));
    return 0;
  });
  TLineClient client;
  // The lookup is held at the gate, so after one tick Open ends as a time-out. It logs no Closing
  // or Closed, because it never had a socket.
  FastTicks(client);
  TEventLog log;
  log.Attach(client);
  client.SetServer(QStringLiteral("slow.test:80"));
  EXPECT_EQ(Outcome(client,
                    [&] {
                      client.ResetState();
                      client.Open();
                    }),
            "TimedOut: Operation timed out");
  EXPECT_EQ(log.events, (std::vector<std::string>{"Open", "Error: Operation timed out"}));
  // The late answer is dropped; the next exchange is not disturbed by it.
  gate->Open();
  platform::SetHostTable({{"slow.test", "127.0.0.1"}});
  nettest::PumpFor(50);
  client.SetServer(QStringLiteral("slow.test:80"));
  EXPECT_EQ(Outcome(client,
                    [&] {
                      client.ResetState();
                      client.Open();
                    }),
            "ok");
  client.Close();
}

// The service lookup is held, so after one 200 ms tick Open stops waiting. It then uses
// DefaultPort, the server's port, and still reports ok, but it leaves TimedOut set.
TEST_F(SocketClientTest, ServiceLookupTimeOutUsesTheDefaultPortAndEndsConnectAtOnce) {
  auto gate = std::make_shared<TGate>();
  platform::SetServiceResolverHook([gate](const std::string&, const std::string&) {
    gate->Pass();
    return uint16_t{1};
  });
  TLoopbackServer server({TStep::Silent()});
  TLineClient client;
  FastTicks(client, 200);
  client.SetServiceName(QStringLiteral("http"));
  client.SetDefaultPort(server.Port());
  TEventLog log;
  log.Attach(client);
  client.SetServer(QStringLiteral("127.0.0.1"));
  EXPECT_EQ(Outcome(client,
                    [&] {
                      client.ResetState();
                      client.Open();
                    }),
            "ok");
  EXPECT_EQ(client.RemotePort(), server.Port());
  EXPECT_TRUE(client.TimedOut());
  QElapsedTimer elapsed;
  elapsed.start();
  // Because TimedOut is already set, Connect fails in under 150 ms, which is shorter than one 200
  // ms tick. It also closes the socket, which gives the Closing and Closed events.
  EXPECT_EQ(Outcome(client, [&] { client.Connect(); }), "TimedOut: Operation timed out");
  EXPECT_LT(elapsed.elapsed(), 150);  // no further tick was needed
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"Open", "Error: Operation timed out", "Closing", "Closed"}));
}

// A refused connect fails well before the one-second default time-out. It leaves the socket open,
// so Closing and Closed appear only after the explicit Close.
TEST_F(SocketClientTest, RefusedConnectEndsAtOnceWithItsOwnText) {
  TLineClient client;
  TEventLog log;
  log.Attach(client);
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_EQ(OpenAndConnect(client, Local(testsupport::RefusedPort())),
            "Failure 10061: [10061] Connection refused");
  EXPECT_LT(elapsed.elapsed(), 900);
  client.Close();
  EXPECT_EQ(log.events, (std::vector<std::string>{"Open", "Error: [10061] Connection refused",
                                                  "Closing", "Closed"}));
}

// After a failure, Connect, WriteLine and ReadLine return false at once. ReadLine empties its
// argument, no send call is made, no event fires, and the outcome stays the same.
TEST_F(SocketClientTest, AfterAFailureLaterStepsReturnAtOnceUntilTheNextExchange) {
  TLineClient client;
  TEventLog log;
  log.Attach(client);
  ASSERT_EQ(OpenAndConnect(client, Local(testsupport::RefusedPort())),
            "Failure 10061: [10061] Connection refused");
  log.events.clear();
  const int sends = platform::SendCallCount();
  QString line = QStringLiteral("left over");
  EXPECT_FALSE(client.Connect());
  EXPECT_FALSE(client.WriteLine(QStringLiteral("hello")));
  EXPECT_FALSE(client.ReadLine(line));
  EXPECT_TRUE(line.isEmpty());
  EXPECT_EQ(platform::SendCallCount(), sends);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(nettest::OutcomeText(client.Outcome()), "Failure 10061: [10061] Connection refused");
  // Close still closes, and the next exchange starts without the failure.
  client.Close();
  EXPECT_EQ(log.events, (std::vector<std::string>{"Closing", "Closed"}));
  client.ResetState();
  EXPECT_FALSE(client.Failed());
  EXPECT_EQ(nettest::OutcomeText(client.Outcome()), "ok");
}

// The port never answers, so only the countdown ends the connect. Unlike a refusal, a time-out
// closes the socket by itself.
TEST_F(SocketClientTest, ConnectThatNeverCompletesTimesOut) {
  testsupport::TUnansweredPort port;
  TLineClient client;
  FastTicks(client);
  TEventLog log;
  log.Attach(client);
  EXPECT_EQ(OpenAndConnect(client, Local(port.Port())), "TimedOut: Operation timed out");
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"Open", "Error: Operation timed out", "Closing", "Closed"}));
  EXPECT_EQ(client.SocketHandle(), platform::INVALID_SOCKET);
}

// reads is the number of ReadLine calls to make, and lines holds the text each call must return.
struct TLineCase {
  const char* name;
  std::vector<TStep> script;  // after the connection is accepted
  int reads;
  std::vector<std::string> lines;
};

std::string Repeat(char c, int n) {
  return std::string(static_cast<size_t>(n), c);
}

class ReadLineTest : public SocketClientTest, public ::testing::WithParamInterface<TLineCase> {};

TEST_P(ReadLineTest, LinesComeBackWithoutTheirLineEnds) {
  const TLineCase& c = GetParam();
  TLoopbackServer server(c.script);
  TLineClient client;
  client.SetTimeOut(5);
  ASSERT_EQ(OpenAndConnect(client, Local(server.Port())), "ok");
  std::vector<std::string> lines;
  for (int i = 0; i < c.reads; ++i) {
    // Starting each read with "stale" proves that every ReadLine overwrites its argument, even
    // when it returns nothing.
    QString line = QStringLiteral("stale");
    EXPECT_EQ(Outcome(client, [&] { client.ReadLine(line); }), "ok");
    lines.push_back(line.toLatin1().toStdString());
  }
  EXPECT_EQ(lines, c.lines);
  // Only complete lines are handed on.
  std::vector<std::string> handedOn;
  for (const QString& line : client.received) handedOn.push_back(line.toLatin1().toStdString());
  std::vector<std::string> complete;
  for (size_t i = 0; i < lines.size(); ++i) {
    // The last line of a case whose name begins with "Partial" was cut off by the close, so it
    // must not be handed on.
    if (!(i + 1 == lines.size() && std::string(c.name).find("Partial") == 0)) {
      complete.push_back(lines[i]);
    }
  }
  EXPECT_EQ(handedOn, complete);
  client.Close();
}

using namespace std::string_literals;

// CRLF, a bare LF and CR CR LF all end a line; a CR inside the line is kept. Zero bytes are kept
// and do not hide a later line end. A line holds at most 255 characters. For example, 300 y's read
// as 255 and then 45, and 600 z's with no LF read as two pieces of 255. A line end that arrives
// after a full 255 characters closes that line, with no extra empty line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLineTest,
    ::testing::Values(
        TLineCase{"CrLf", {TStep::Send("text\r\n"), TStep::Silent()}, 1, {"text"}},
        TLineCase{"LfAlone", {TStep::Send("text\n"), TStep::Silent()}, 1, {"text"}},
        TLineCase{"CrCrLf", {TStep::Send("text\r\r\n"), TStep::Silent()}, 1, {"text"}},
        TLineCase{"EmptyLine", {TStep::Send("\r\n"), TStep::Silent()}, 1, {""}},
        TLineCase{"CrInside", {TStep::Send("a\rb\r\n"), TStep::Silent()}, 1, {"a\rb"}},
        TLineCase{"BytesAfterTheLineStay",
                  {TStep::Send("one\r\ntwo\r\n"), TStep::Silent()},
                  2,
                  {"one", "two"}},
        TLineCase{"ZeroBytesDoNotHideTheLineEnd",
                  {TStep::Send("a\0b\r\n\0\r\nc\r\n"s), TStep::Silent()},
                  3,
                  {"a\0b"s, "\0"s, "c"}},
        TLineCase{"LongestLineComesWhole",
                  {TStep::Send(Repeat('x', 255) + "\r\nnext\r\n"), TStep::Silent()},
                  2,
                  {Repeat('x', 255), "next"}},
        TLineCase{"LongestLineWhoseLineEndArrivesLater",
                  {TStep::Send(Repeat('x', 255) + "\r"), TStep::Wait(100),
                   TStep::Send("\nnext\r\n"), TStep::Silent()},
                  2,
                  {Repeat('x', 255), "next"}},
        TLineCase{"LongerLineIsCutAt255",
                  {TStep::Send(Repeat('y', 300) + "\r\n"), TStep::Silent()},
                  2,
                  {Repeat('y', 255), Repeat('y', 45)}},
        TLineCase{"VeryLongLineWithoutLineFeed",
                  {TStep::Send(Repeat('z', 600)), TStep::Silent()},
                  2,
                  {Repeat('z', 255), Repeat('z', 255)}},
        TLineCase{"PartialLineThenClose", {TStep::Send("no line end")}, 1, {""}}),
    [](const auto& info) { return std::string(info.param.name); });

// The real one-second countdown is used here. The read must end between 900 and 1500 ms while
// using under 0.1 s of CPU time.
TEST_F(SocketClientTest, SilentPeerTimesOutWithinASecondAtNextToNoCpu) {
  TLoopbackServer server({TStep::Silent()});
  TLineClient client;
  client.SetTimeOut(1);  // the real one-second countdown
  TEventLog log;
  log.Attach(client);
  ASSERT_EQ(OpenAndConnect(client, Local(server.Port())), "ok");
  const double cpuBefore = CpuSeconds();
  QElapsedTimer elapsed;
  elapsed.start();
  QString line;
  EXPECT_EQ(Outcome(client, [&] { client.ReadLine(line); }), "TimedOut: Operation timed out");
  EXPECT_GE(elapsed.elapsed(), 900);
  EXPECT_LE(elapsed.elapsed(), 1500);
  EXPECT_LT(CpuSeconds() - cpuBefore, 0.1) << "the wait must block, not spin";
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"Open", "Error: Operation timed out", "Closing", "Closed"}));
}

// Ticks every 5 ms would end a wait at once under any positive TimeOut. With 0, only the Cancel
// fired from the pump after 300 ms ends the read, and TimedOut stays false.
TEST_F(SocketClientTest, TimeOutZeroNeverExpires) {
  TLoopbackServer server({TStep::Silent()});
  TLineClient client;
  client.SetTimeOut(0);
  TagSocketTestHooks::TimeOutTimer(client)->SetInterval(
      5);  // many ticks, none of them ends the wait
  TEventLog log;
  log.Attach(client);
  ASSERT_EQ(OpenAndConnect(client, Local(server.Port())), "ok");
  QTimer::singleShot(300, [&] { client.Cancel(); });
  QString line;
  EXPECT_EQ(Outcome(client, [&] { client.ReadLine(line); }),
            "Canceled: Operation has been canceled");
  EXPECT_FALSE(client.TimedOut());
  // The Cancel event comes first and closes the socket; the two Error events follow the close.
  EXPECT_EQ(log.events, (std::vector<std::string>{"Open", "Cancel", "Closing", "Closed",
                                                  "Error: Operation has been canceled",
                                                  "Error: Operation has been canceled"}));
}

// The handler's msg becomes the outcome's text, while the kind and code stay as they were. This
// holds for a lookup failure and for a time-out alike.
TEST_F(SocketClientTest, ErrorHandlerRewritesTheTextOfTheOutcome) {
  TLineClient client;
  FastTicks(client);
  client.OnError = [](QObject*, QString& msg) { msg = QStringLiteral("rewritten ") + msg; };
  client.SetServer(QStringLiteral("nowhere.test:80"));
  EXPECT_EQ(Outcome(client, [&] { client.Open(); }),
            "Failure 11001: rewritten [11001] Host not found");

  TLoopbackServer server({TStep::Silent()});
  client.OnError = {};
  ASSERT_EQ(OpenAndConnect(client, Local(server.Port())), "ok");
  client.OnError = [](QObject*, QString& msg) { msg = QStringLiteral("rewritten"); };
  QString line;
  EXPECT_EQ(Outcome(client, [&] { client.ReadLine(line); }), "TimedOut: rewritten");
}

// On an idle client, Cancel fires only OnCancel and sets Canceled. The ResetState in
// OpenAndConnect clears it, so the next exchange runs normally.
TEST_F(SocketClientTest, CancelWhileIdleFiresOnlyOnCancel) {
  TLoopbackServer server({TStep::Send("hello\r\n"), TStep::Silent()});
  TLineClient client;
  TEventLog log;
  log.Attach(client);
  client.Cancel();
  EXPECT_EQ(log.events, std::vector<std::string>{"Cancel"});
  EXPECT_TRUE(client.Canceled());
  // The next exchange starts with ResetState and is not affected.
  ASSERT_EQ(OpenAndConnect(client, Local(server.Port())), "ok");
  QString line;
  EXPECT_EQ(Outcome(client, [&] { client.ReadLine(line); }), "ok");
  EXPECT_EQ(line, QStringLiteral("hello"));
  client.Close();
  EXPECT_EQ(log.events, (std::vector<std::string>{"Cancel", "Open", "Closing", "Closed"}));
}

TEST_F(SocketClientTest, SendTimesOutWhenThePeerTakesNothing) {
  // The server never reads. A 64 Mi-character line fills the socket buffers, so WriteLine has to
  // wait for the countdown.
  TLoopbackServer server({TStep::Wait(10000)});  // never reads
  TLineClient client;
  FastTicks(client, 200);
  ASSERT_EQ(OpenAndConnect(client, Local(server.Port())), "ok");
  const QString huge(64 * 1024 * 1024, QLatin1Char('s'));
  // Encoding the line costs real CPU (much more in a sanitizer build); only
  // the waiting that follows must cost next to none.
  const double encodeBefore = CpuSeconds();
  const QByteArray encoded = (huge + QStringLiteral("\r\n")).toUtf8();
  // The CPU cost of one UTF-8 encoding of the same text is measured first and subtracted. That
  // leaves only the cost of waiting, which must stay under 0.5 s.
  const double encoding = CpuSeconds() - encodeBefore;
  const double cpuBefore = CpuSeconds();
  EXPECT_EQ(Outcome(client, [&] { client.WriteLine(huge); }), "TimedOut: Operation timed out");
  EXPECT_LT(CpuSeconds() - cpuBefore - encoding, 0.5);
}

TEST_F(SocketClientTest, PeerThatResetsWhileWeSendIsASocketError) {
  // The server takes 10 bytes and then resets. Sending 16 Mi characters meets the reset partway
  // through.
  TLoopbackServer server({TStep::Read(10), TStep::Reset()});
  TLineClient client;
  client.SetTimeOut(5);
  TEventLog log;
  log.Attach(client);
  ASSERT_EQ(OpenAndConnect(client, Local(server.Port())), "ok");
  const QString big(16 * 1024 * 1024, QLatin1Char('s'));
  EXPECT_EQ(Outcome(client, [&] { client.WriteLine(big); }),
            "Failure 10054: [10054] Connection reset by peer");
  // A reset is a failure, not a time-out: it logs Error without closing, so the test closes the
  // socket itself.
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"Open", "Error: [10054] Connection reset by peer"}));
  client.Close();
}

TEST_F(SocketClientTest, DestructorClosesTheSocketAndUndoesEveryStartup) {
  TLoopbackServer server({TStep::Silent()});
  const int startupsBefore = platform::WSAStartupCount();
  const int socketsBefore = platform::OpenSocketCount();
  {
    TLineClient client;
    // Each Open makes one startup call. The first two connections are closed by hand, and the
    // third is left open for the destructor.
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(OpenAndConnect(client, Local(server.Port())), "ok");
      if (i < 2) client.Close();
    }
    EXPECT_EQ(client.StartupCount(), 3);
    EXPECT_EQ(platform::WSAStartupCount(), startupsBefore + 3);
    EXPECT_FALSE(server.WaitForPeerClose(2, 0));
  }
  EXPECT_EQ(platform::WSAStartupCount(), startupsBefore);
  EXPECT_EQ(platform::OpenSocketCount(), socketsBefore);
  // Only the destructor closes the last open socket, because the same wait that fails at once
  // while the client lives succeeds afterwards.
  EXPECT_TRUE(server.WaitForPeerClose(2, 2000)) << "the open socket must be closed";
}

}  // namespace
