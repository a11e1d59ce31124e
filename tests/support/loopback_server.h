#pragma once

// A small scripted TCP server on 127.0.0.1 for tests (and the benchmark).
//
// It listens on a port of its own (port 0, so parallel tests never collide)
// and serves every accepted connection on a thread of its own with plain
// POSIX calls, so it keeps serving while the test's GUI thread is blocked in a
// wait. Each connection follows the script that was current when it was
// accepted: a list of steps such as "read the request", "send these bytes",
// "wait 200 ms", "close" or "reset". Everything a connection receives is
// recorded and can be read back with Requests().
//
//   testsupport::TLoopbackServer server(
//       testsupport::HttpReply(testsupport::HttpResponse("hello")));
//   probe.SetURL(QString("http://127.0.0.1:%1/").arg(server.Port()));
//   probe.Get();
//   EXPECT_EQ(server.Requests()[0], "GET / HTTP/1.1\r\n...");
//
// Pure POSIX and the standard library: no Qt, no test framework.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct TStep {
  enum class TKind {
    Send,         // send Bytes
    Drip,         // send Bytes one byte at a time, Ms between bytes
    Stream,       // send Bytes again and again until the peer goes away
    Wait,         // pause Ms milliseconds
    ReadRequest,  // read until an empty line (CR LF CR LF or LF LF) or the peer closes
    Read,         // read Count bytes (or until the peer closes)
    Silent,       // read and record, answer nothing, until the peer closes
    Close,        // graceful close: FIN, then read until the peer closes too
    Reset,        // abortive close: RST (SO_LINGER 0)
  };
  TKind Kind = TKind::Close;
  std::string Bytes;
  int Ms = 0;
  size_t Count = 0;

  static TStep Send(std::string bytes) { return Make(TKind::Send, std::move(bytes)); }
  static TStep Drip(std::string bytes, int msPerByte) {
    return Make(TKind::Drip, std::move(bytes), msPerByte);
  }
  static TStep Stream(std::string chunk) { return Make(TKind::Stream, std::move(chunk)); }
  static TStep Wait(int ms) { return Make(TKind::Wait, {}, ms); }
  static TStep ReadRequest() { return Make(TKind::ReadRequest); }
  static TStep Read(size_t count) { return Make(TKind::Read, {}, 0, count); }
  static TStep Silent() { return Make(TKind::Silent); }
  static TStep Close() { return Make(TKind::Close); }
  static TStep Reset() { return Make(TKind::Reset); }

 private:
  static TStep Make(TKind kind, std::string bytes = {}, int ms = 0, size_t count = 0) {
    TStep step;
    step.Kind = kind;
    step.Bytes = std::move(bytes);
    step.Ms = ms;
    step.Count = count;
    return step;
  }
};

// A script ends with a graceful close unless its last step closed or reset.
using TScript = std::vector<TStep>;

class TLoopbackServer {
 public:
  explicit TLoopbackServer(TScript script = {});
  // On another local address (IPv4 or IPv6 text, such as "::1" or
  // "127.0.0.2") and port (0: any free one); throws when it is taken.
  TLoopbackServer(TScript script, const std::string& address, uint16_t port);
  ~TLoopbackServer();
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  uint16_t Port() const { return port_; }

  // The script for connections accepted from now on.
  void SetScript(TScript script);

  // Connections accepted so far, and the bytes each one received (in order of
  // acceptance). Thread-safe.
  int ConnectionCount() const;
  std::vector<std::string> Requests() const;
  // The bytes each connection has sent so far, in the same order.
  std::vector<size_t> SentBytes() const;
  // When each connection was accepted, in the same order.
  std::vector<std::chrono::steady_clock::time_point> AcceptTimes() const;

  // Whether connection `index` has seen its peer close (or reset), waiting for
  // it at most timeoutMs.
  bool WaitForPeerClose(int index, int timeoutMs) const;

 private:
  struct TConnection;
  void AcceptLoop();
  void Serve(TConnection* connection, TScript script);

  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  TScript script_;
  std::vector<std::unique_ptr<TConnection>> connections_;
  std::thread acceptor_;
};

// "HTTP/1.1 200 OK", the headers (each without its line end), a
// Content-Length header, an empty line and the body; lines end with CR LF.
std::string HttpResponse(const std::string& body, const std::vector<std::string>& headers = {},
                         const std::string& statusLine = "HTTP/1.1 200 OK");

// Read the request, send the response, close.
TScript HttpReply(const std::string& response);

// A port on 127.0.0.1 where nothing listens (connects are refused).
uint16_t RefusedPort();

// A port on 127.0.0.1 whose connects never complete: it listens with its
// accept queue kept full, so new connection attempts go unanswered.
class TUnansweredPort {
 public:
  TUnansweredPort();
  // On another local address and port (0: any free one).
  TUnansweredPort(const std::string& address, uint16_t port);
  ~TUnansweredPort();
  TUnansweredPort(const TUnansweredPort&) = delete;
  TUnansweredPort& operator=(const TUnansweredPort&) = delete;
  uint16_t Port() const { return port_; }

 private:
  int listenFd_ = -1;
  int fillerFd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace testsupport
