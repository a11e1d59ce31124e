/*
 * Tests an emulation of the Windows Sockets API and checks it against its Windows behaviour.
 * Covered are errno mapping, the startup count, handle checks, asynchronous socket notifications,
 * and asynchronous host and service lookups. Notifications reach a TRecorder QObject as
 * TWindowMessage events. Tests drive delivery with PumpUntil or PumpFor and then inspect the
 * recorded list. WinsockTest opens each test with one WSAStartup. Its TearDown closes the sockets,
 * clears the resolver hooks and calls WSACleanup, so the startup count is back at zero for the
 * next test.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/core/message_pump.h"
#include "platform/core/window_message.h"
#include "platform/core/winsock.h"
#include "platform/core/winsock_test_hooks.h"
#include "probe_fixture.h"
#include "support/loopback_server.h"

namespace {

using nettest::TGate;

using namespace platform;
// The stand-ins, not the POSIX calls of the same names (socket and connect
// are written out: their arguments would find the POSIX ones as well).
using nettest::PumpFor;
using nettest::PumpUntil;
using platform::closesocket;
using platform::inet_addr;
using platform::recv;
using platform::send;
using testsupport::TLoopbackServer;
using testsupport::TStep;

// Socket events and lookup completions use different ids, so Count and Find can pick out socket
// events alone; the service lookup uses a third id.
constexpr uint32_t kSelectMsg = WM_USER + 3;
constexpr uint32_t kLookupMsg = WM_USER + 1;

// A notification window that records what it is sent.
class TRecorder : public QObject {
 public:
  // Event and Error are the low and high words of LParam; for a lookup completion the high word
  // holds its error the same way.
  struct TMsg {
    uint32_t Msg;
    uintptr_t WParam;
    uint16_t Event;
    uint16_t Error;
  };

  // Other events are passed on to QObject::event so that Qt's own event handling on the recorder
  // keeps working.
  bool event(QEvent* e) override {
    if (e->type() != TWindowMessage::EventType()) return QObject::event(e);
    const auto* m = static_cast<TWindowMessage*>(e);
    messages.push_back(
        {m->Msg, m->WParam, WSAGETSELECTEVENT(m->LParam), WSAGETSELECTERROR(m->LParam)});
    return true;
  }

  // Only socket-event messages count; each match adds 1 through the bool-to-int conversion.
  int Count(uint16_t event) const {
    int n = 0;
    for (const TMsg& m : messages) n += m.Msg == kSelectMsg && m.Event == event;
    return n;
  }
  // The pointer points into messages and is invalidated by a later push_back, so use it before
  // pumping again.
  const TMsg* Find(uint16_t event) const {
    for (const TMsg& m : messages) {
      if (m.Msg == kSelectMsg && m.Event == event) return &m;
    }
    return nullptr;
  }

  std::vector<TMsg> messages;
};

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  return address;
}

class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  }
  // Sockets are closed before WSACleanup while the startup is still held. The hooks are cleared so
  // later tests get the default resolvers. WSACleanup balances SetUp, because WinsockStartupTest
  // requires a count of zero.
  void TearDown() override {
    for (SOCKET s : sockets_) closesocket(s);
    SetHostResolverHook({});
    SetServiceResolverHook({});
    WSACleanup();
  }

  // A non-blocking socket registered with the recorder and connecting to
  // the port.
  SOCKET ConnectTo(uint16_t port) {
    // The handle is kept for TearDown even when creation failed.
    const SOCKET s = platform::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    sockets_.push_back(s);
    // Registration comes before connect so the FD_CONNECT of a fast loopback connect cannot be
    // missed; it also makes the socket non-blocking.
    EXPECT_EQ(WSAAsyncSelect(s, &window_, kSelectMsg, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE),
              0);
    const sockaddr_in address = Loopback(port);
    // Even on loopback, connect does not finish at once; its outcome arrives later as FD_CONNECT.
    EXPECT_EQ(platform::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    return s;
  }

  TRecorder window_;
  std::vector<SOCKET> sockets_;
};

TEST(WinsockErrnoTest, ErrnoValuesMapToWindowsSocketsCodes) {
  const struct {
    int error;
    int code;
  } cases[] = {
      {ECONNREFUSED, 10061},
      {ECONNRESET, 10054},
      {EPIPE, 10054},
      {EAGAIN, 10035},
      {EWOULDBLOCK, 10035},
      {EINPROGRESS, 10035},
      {ETIMEDOUT, 10060},
      {ENETUNREACH, 10051},
      {EHOSTUNREACH, 10065},
      {ENOTSOCK, 10038},
      {EADDRINUSE, 10048},
      {ECONNABORTED, 10053},
      {ENOTCONN, 10057},
      {EINVAL, 10022},
      {EACCES, 10013},
      {EMFILE, 10024},
      {ENOBUFS, 10055},
      {EDOM, kUnmappedErrnoBase + EDOM},
      {0, 0},
  };
  // The trace names the errno of a failing case, e.g. the strerror text for EDOM, which has no
  // mapping and so becomes kUnmappedErrnoBase + EDOM.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    EXPECT_EQ(WSAErrorFromErrno(c.error), c.code);
  }
}

// This test runs without the fixture, so no startup is held. Socket creation and even WSACleanup
// fail with WSANOTINITIALISED.
TEST(WinsockStartupTest, StartupIsCountedAndSocketsNeedIt) {
  ASSERT_EQ(WSAStartupCount(), 0);
  EXPECT_EQ(platform::socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

  WSADATA data;
  // Version 1.0 is refused, while 1.1 and 2.2 succeed, and each success adds one to the count,
  // which two cleanups bring back to zero.
  EXPECT_EQ(WSAStartup(0x0001, &data), WSAVERNOTSUPPORTED);  // 1.0
  EXPECT_EQ(WSAStartup(0x0101, &data), 0);
  EXPECT_EQ(data.wVersion, 0x0101);
  EXPECT_EQ(WSAStartup(0x0202, &data), 0);
  EXPECT_EQ(WSAStartupCount(), 2);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSAStartupCount(), 0);
}

TEST_F(WinsockTest, CallsOnSomethingThatIsNoSocketFail) {
  char byte = 0;
  EXPECT_EQ(send(INVALID_SOCKET, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(recv(INVALID_SOCKET, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  // inet_addr parses only dotted numbers, returned in network order; a host name gives
  // INADDR_NONE.
  EXPECT_EQ(inet_addr("10.1.2.3"), htonl(0x0A010203));
  EXPECT_EQ(inet_addr("probe.test"), INADDR_NONE);
}

// A closed handle value is not handed out again, so a stale handle cannot reach a newer socket.
TEST_F(WinsockTest, SocketHandlesAreNotReused) {
  const SOCKET first = platform::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(first, INVALID_SOCKET);
  ASSERT_EQ(closesocket(first), 0);
  const SOCKET second = platform::socket(AF_INET, SOCK_STREAM, 0);
  sockets_.push_back(second);
  EXPECT_NE(second, first);
}

TEST_F(WinsockTest, RefusedConnectIsReportedByFdConnect) {
  const SOCKET s = ConnectTo(testsupport::RefusedPort());
  ASSERT_TRUE(PumpUntil([&] { return window_.Count(FD_CONNECT) > 0; }));
  // The extra 50 ms shows that a refused connect produces exactly one message: no FD_WRITE or
  // FD_CLOSE follows it.
  PumpFor(50);
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0].WParam, static_cast<uintptr_t>(s));
  EXPECT_EQ(window_.messages[0].Error, WSAECONNREFUSED);
}

// Trace: the server sends 5 bytes and then holds the connection open. Reading 2 bytes leaves 3 and
// re-arms FD_READ for a second message. A 2-byte peek consumes nothing but also re-arms it, giving
// a third. The final recv drains "llo", and with nothing left no fourth FD_READ comes.
TEST_F(WinsockTest, OneReadNotificationUntilTheNextRecv) {
  TLoopbackServer server({TStep::Send("hello"), TStep::Wait(5000)});
  const SOCKET s = ConnectTo(server.Port());
  ASSERT_TRUE(PumpUntil([&] { return window_.Count(FD_READ) > 0; }));
  ASSERT_NE(window_.Find(FD_CONNECT), nullptr);
  EXPECT_EQ(window_.Find(FD_CONNECT)->Error, 0);
  EXPECT_EQ(window_.Count(FD_WRITE), 1);
  PumpFor(100);
  EXPECT_EQ(window_.Count(FD_READ), 1) << "data left unread must not repeat FD_READ";

  char buffer[16];
  EXPECT_EQ(recv(s, buffer, 2, 0), 2);
  ASSERT_TRUE(PumpUntil([&] { return window_.Count(FD_READ) == 2; }));
  EXPECT_EQ(recv(s, buffer, 2, MSG_PEEK), 2);  // a peek re-enables it too
  ASSERT_TRUE(PumpUntil([&] { return window_.Count(FD_READ) == 3; }));
  EXPECT_EQ(recv(s, buffer, sizeof(buffer), 0), 3);
  EXPECT_EQ(std::string(buffer, 3), "llo");
  PumpFor(100);
  EXPECT_EQ(window_.Count(FD_READ), 3);
  EXPECT_EQ(recv(s, buffer, sizeof(buffer), 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_EQ(window_.Count(FD_CLOSE), 0);
}

// After the server's graceful close, FD_CLOSE carries error 0 and comes once. recv keeps returning
// 0 rather than an error.
TEST_F(WinsockTest, GracefulCloseComesOnceAfterTheData) {
  TLoopbackServer server({TStep::Send("bye")});  // then a graceful close
  const SOCKET s = ConnectTo(server.Port());
  ASSERT_TRUE(PumpUntil([&] { return window_.Count(FD_READ) > 0; }));
  char buffer[16];
  EXPECT_EQ(recv(s, buffer, sizeof(buffer), 0), 3);
  ASSERT_TRUE(PumpUntil([&] { return window_.Count(FD_CLOSE) > 0; }));
  EXPECT_EQ(window_.Find(FD_CLOSE)->Error, 0);
  EXPECT_EQ(recv(s, buffer, sizeof(buffer), 0), 0);
  EXPECT_EQ(recv(s, buffer, sizeof(buffer), 0), 0);
  PumpFor(50);
  EXPECT_EQ(window_.Count(FD_CLOSE), 1);
}

TEST_F(WinsockTest, ResetAfterDataKeepsFailingWithConnectionReset) {
  // The 100 ms wait lets the data arrive before the reset, so it can still be read first.
  TLoopbackServer server({TStep::Send("data"), TStep::Wait(100), TStep::Reset()});
  const SOCKET s = ConnectTo(server.Port());
  ASSERT_TRUE(PumpUntil([&] { return window_.Count(FD_READ) > 0; }));
  char buffer[16];
  EXPECT_EQ(recv(s, buffer, sizeof(buffer), 0), 4);
  ASSERT_TRUE(PumpUntil([&] { return window_.Count(FD_CLOSE) > 0; }));
  EXPECT_EQ(window_.Find(FD_CLOSE)->Error, WSAECONNRESET);
  // The reset stays on the socket: every later recv and send fails with WSAECONNRESET.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(recv(s, buffer, sizeof(buffer), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  }
  EXPECT_EQ(send(s, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(WinsockTest, SendingToAPeerThatHasGoneFailsWithoutSigpipe) {
  TLoopbackServer server({TStep::Reset()});
  const SOCKET s = ConnectTo(server.Port());
  ASSERT_TRUE(PumpUntil([&] { return window_.Count(FD_CONNECT) > 0; }));
  // On POSIX a send to a reset peer could raise SIGPIPE and end the process; reaching the final
  // check shows it did not.
  const std::string block(65536, 'x');
  int result = 0;
  // The first sends may still be taken by the kernel; the reset stops them.
  ASSERT_TRUE(PumpUntil(
      [&] {
        result = send(s, block.data(), static_cast<int>(block.size()), 0);
        return result == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK;
      },
      5000));
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
}

TEST_F(WinsockTest, HostLookupWritesTheEntryAndPostsItsCompletion) {
  // Names match regardless of case; h_name echoes the name as asked, and addresses keep the
  // table's order, IPv6 included.
  SetHostTable({{"Alpha.Test", "10.1.2.3"}, {"both.test", {"::1", "10.1.2.4"}}});
  struct {
    const char* name;
    uint16_t error;
    std::vector<std::string> addresses;  // in the order the entry holds them
  } cases[] = {{"alpha.test", 0, {"10.1.2.3"}},
               {"ALPHA.TEST", 0, {"10.1.2.3"}},
               {"both.test", 0, {"::1", "10.1.2.4"}},
               {"beta.test", WSAHOST_NOT_FOUND, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_.messages.clear();
    // The alignment is needed because the buffer is read back as a hostaddrs entry.
    alignas(8) char buffer[MAXGETHOSTSTRUCT];
    const HANDLE handle =
        WSAAsyncGetAddrsByName(&window_, kLookupMsg, c.name, buffer, sizeof(buffer));
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(PumpUntil([&] { return !window_.messages.empty(); }));
    ASSERT_EQ(window_.messages.size(), 1u);
    EXPECT_EQ(window_.messages[0].Msg, kLookupMsg);
    // WParam of the completion is the handle returned by the request, which is how a caller
    // matches answers to requests.
    EXPECT_EQ(window_.messages[0].WParam, handle);
    EXPECT_EQ(window_.messages[0].Error, c.error);
    if (c.error == 0) {
      const auto* entry = reinterpret_cast<const platform::hostaddrs*>(buffer);
      EXPECT_STREQ(entry->h_name, c.name);
      std::vector<std::string> found;
      for (int32_t i = 0; i < entry->h_count; ++i) found.push_back(InetNtop(entry->h_addrs[i]));
      EXPECT_EQ(found, c.addresses);
    }
  }
}

TEST_F(WinsockTest, ServiceLookupGivesThePortInNetworkOrder) {
  SetServiceTable({{"http", 8080}});
  for (const char* name : {"http", "gopher"}) {
    SCOPED_TRACE(name);
    window_.messages.clear();
    alignas(8) char buffer[MAXGETHOSTSTRUCT];
    const HANDLE handle =
        WSAAsyncGetServByName(&window_, WM_USER + 2, name, "tcp", buffer, sizeof(buffer));
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(PumpUntil([&] { return !window_.messages.empty(); }));
    if (std::string(name) == "http") {
      EXPECT_EQ(window_.messages[0].Error, 0);
      const auto* entry = reinterpret_cast<const platform::servent*>(buffer);
      EXPECT_EQ(static_cast<uint16_t>(entry->s_port), htons(8080));
      EXPECT_STREQ(entry->s_proto, "tcp");
    } else {
      EXPECT_EQ(window_.messages[0].Error, WSANO_DATA);
    }
  }
}

TEST_F(WinsockTest, CancelledLookupNeitherWritesNorPosts) {
  // The gate is shared because the hook's copy may still be held by the library's worker after the
  // test body ends.
  auto gate = std::make_shared<TGate>();
  SetHostResolverHook([gate](const std::string&, std::vector<uint32_t>& addresses) {
    gate->Pass();
    addresses.push_back(inet_addr("10.0.0.1"));
    return 0;
  });
  alignas(8) char buffer[MAXGETHOSTSTRUCT];
  // Filling the buffer with a marker byte lets the final loop detect any write into the buffer
  // after the cancel.
  std::memset(buffer, 0xAB, sizeof(buffer));
  const HANDLE handle = WSAAsyncGetAddrsByName(&window_, kLookupMsg, "x", buffer, sizeof(buffer));
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(WSACancelAsyncRequest(handle), 0);
  // A cancelled handle is no longer known, so a second cancel fails.
  EXPECT_EQ(WSACancelAsyncRequest(handle), SOCKET_ERROR);
  gate->Open();
  PumpFor(150);
  EXPECT_TRUE(window_.messages.empty());
  for (char c : buffer) ASSERT_EQ(static_cast<unsigned char>(c), 0xAB);
}

TEST_F(WinsockTest, LookupOfADestroyedWindowIsDropped) {
  auto gate = std::make_shared<TGate>();
  SetHostResolverHook([gate](const std::string&, std::vector<uint32_t>& addresses) {
    gate->Pass();
    addresses.push_back(inet_addr("10.0.0.1"));
    return 0;
  });
  // Window and buffer are heap objects so they can be freed while the lookup is still held at the
  // gate.
  auto window = std::make_unique<TRecorder>();
  auto buffer = std::make_unique<char[]>(MAXGETHOSTSTRUCT);
  ASSERT_NE(WSAAsyncGetAddrsByName(window.get(), kLookupMsg, "x", buffer.get(), MAXGETHOSTSTRUCT),
            0u);
  window.reset();
  buffer.reset();
  gate->Open();
  PumpFor(100);  // a write into the freed buffer or a post to the dead window would show here
  SUCCEED();
}

TEST_F(WinsockTest, CompletionFromTheWorkerWakesABlockedWait) {
  // The resolver sleeps 50 ms on the worker thread, so the completion is posted from that thread
  // while the main thread waits.
  SetHostResolverHook([](const std::string&, std::vector<uint32_t>& addresses) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    addresses.push_back(inet_addr("10.0.0.1"));
    return 0;
  });
  alignas(8) char buffer[MAXGETHOSTSTRUCT];
  ASSERT_NE(WSAAsyncGetAddrsByName(&window_, kLookupMsg, "x", buffer, sizeof(buffer)), 0u);
  // Only a far-off timer besides the completion: a wait that the worker's
  // post does not wake would sit until it fires. The loop has the shape of
  // every wait of the socket client.
  QTimer backstop;
  // The 3 s backstop and the 3.5 s loop bound keep a missed wake from hanging the test. A woken
  // wait finishes in about 50 ms, so the 1000 ms bound tells the two cases apart.
  backstop.start(3000);
  QElapsedTimer elapsed;
  elapsed.start();
  for (;;) {
    ProcessMessages();
    if (!window_.messages.empty() || elapsed.elapsed() > 3500) break;
    WaitMessage();
  }
  EXPECT_FALSE(window_.messages.empty());
  EXPECT_LT(elapsed.elapsed(), 1000);
}

}  // namespace
