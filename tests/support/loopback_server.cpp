// The include is relative so that the benchmark can compile this file too.
#include "loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace testsupport {

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Reads back the port the kernel chose after a bind to port 0; if getsockname fails, the zeroed
// address gives 0.
uint16_t BoundPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

int ListenOnLoopback(int backlog, uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const sockaddr_in address = Loopback(0);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, backlog) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen failed");
  }
  *port = BoundPort(fd);
  return fd;
}

// The socket address of a dotted IPv4 or an IPv6 text, and its length.
socklen_t AddressOf(const std::string& text, uint16_t port, sockaddr_storage& storage) {
  // Zeroing first leaves unused fields, such as the IPv6 flow info and scope id, at 0.
  storage = sockaddr_storage{};
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    return sizeof(sockaddr_in6);
  }
  auto* in = reinterpret_cast<sockaddr_in*>(&storage);
  // Text that is neither form, such as a host name, throws instead of being resolved.
  if (::inet_pton(AF_INET, text.c_str(), &in->sin_addr) != 1) {
    throw std::runtime_error("not an address: " + text);
  }
  in->sin_family = AF_INET;
  in->sin_port = htons(port);
  return sizeof(sockaddr_in);
}

// Listens on the address and port (any free one for 0).
int ListenOn(const std::string& text, uint16_t wanted, int backlog, uint16_t* port) {
  sockaddr_storage address;
  const socklen_t length = AddressOf(text, wanted, address);
  const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(fd, backlog) != 0) {
    ::close(fd);
    // The message names the address and the requested port, e.g. "bind/listen failed on ::1:8080"
    // when that port is taken.
    throw std::runtime_error("bind/listen failed on " + text + ":" + std::to_string(wanted));
  }
  // Reads the bound port in whichever family the socket has; with wanted 0 this is the kernel's
  // choice, otherwise wanted itself.
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof(bound);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  *port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return fd;
}

}  // namespace

// Per-connection state, owned by connections_ through unique_ptr so its address stays fixed while
// the vector grows. The serving thread holds a raw pointer; received, sent and peerClosed are
// shared with the accessors under mutex_.
struct TLoopbackServer::TConnection {
  int fd = -1;
  std::chrono::steady_clock::time_point accepted;
  std::string received;
  size_t sent = 0;
  bool peerClosed = false;
  std::thread thread;
};

// Binding happens before the acceptor starts, so Port() is valid once the constructor returns, and
// the stop pipe exists before any thread polls it.
TLoopbackServer::TLoopbackServer(TScript script) : script_(std::move(script)) {
  listenFd_ = ListenOnLoopback(64, &port_);
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Same sequence on a caller-given address; the listening socket is closed if the stop pipe cannot
// be made.
TLoopbackServer::TLoopbackServer(TScript script, const std::string& address, uint16_t port)
    : script_(std::move(script)) {
  listenFd_ = ListenOn(address, port, 64, &port_);
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("pipe failed");
  }
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// One byte on the stop pipe wakes the acceptor and every Serve wait at once, because nothing ever
// reads it and the pipe stays readable for all pollers. The acceptor is joined first so that
// connections_ stops growing, then each connection thread.
TLoopbackServer::~TLoopbackServer() {
  const char stop = 's';
  (void)!::write(stopPipe_[1], &stop, 1);
  acceptor_.join();
  // No new connection can appear now; the list is stable.
  for (auto& connection : connections_) {
    if (connection->thread.joinable()) connection->thread.join();
  }
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

// Takes effect only for later accepts, because AcceptLoop copies script_ under the same mutex into
// each new connection's thread.
void TLoopbackServer::SetScript(TScript script) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(script);
}

int TLoopbackServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(connections_.size());
}

std::vector<std::string> TLoopbackServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> requests;
  for (const auto& connection : connections_) requests.push_back(connection->received);
  return requests;
}

std::vector<size_t> TLoopbackServer::SentBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<size_t> sent;
  for (const auto& connection : connections_) sent.push_back(connection->sent);
  return sent;
}

std::vector<std::chrono::steady_clock::time_point> TLoopbackServer::AcceptTimes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::chrono::steady_clock::time_point> times;
  for (const auto& connection : connections_) times.push_back(connection->accepted);
  return times;
}

// changed_ is notified both by AcceptLoop and by peerGone, so an index that does not exist yet is
// allowed: the wait lasts until that connection is accepted and its peer closes. At the timeout it
// returns the predicate's current value.
bool TLoopbackServer::WaitForPeerClose(int index, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return index < static_cast<int>(connections_.size()) && connections_[index]->peerClosed;
  });
}

// Polls the listening socket and the stop pipe with no timeout; the stop byte ends the loop even
// when a connection is pending, a poll error other than EINTR ends it silently, and a failed
// accept is skipped.
void TLoopbackServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    // Accepted sockets are non-blocking, so recv and send in Serve return EAGAIN instead of
    // blocking, and every wait goes through poll, which also watches the stop pipe.
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    // Scripted bytes go out as they are sent (a drip must not be batched).
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    // The lock covers both the append and the copy of script_, so SetScript and the accessors
    // always see a consistent list.
    std::lock_guard<std::mutex> lock(mutex_);
    auto connection = std::make_unique<TConnection>();
    connection->fd = fd;
    connection->accepted = std::chrono::steady_clock::now();
    // The pointer stays valid after the move because the object lives on the heap and connections
    // are only freed after the destructor has joined their threads.
    TConnection* raw = connection.get();
    connections_.push_back(std::move(connection));
    // The script is captured by value, so each connection runs the script that was current when it
    // was accepted.
    raw->thread = std::thread([this, raw, script = script_] { Serve(raw, script); });
    changed_.notify_all();
  }
}

// One connection, on its own thread. Every wait also watches the stop pipe,
// so the destructor never waits for a peer.
void TLoopbackServer::Serve(TConnection* connection, TScript script) {
  // A copy of the descriptor: after a Reset step connection->fd becomes -1 while fd keeps the
  // closed number, so the cleanup at the end checks connection->fd.
  const int fd = connection->fd;
  // open goes false once the peer is gone or a step closed the socket, and stopped once the stop
  // pipe is seen; either one ends the script.
  bool open = true;
  bool stopped = false;

  // Waits for the socket (events) or the stop pipe; false when stopping or
  // when the time is up.
  auto waitFor = [&](short events, int timeoutMs) {
    // A timeout (rc 0) or a poll error returns false without setting stopped; with -1 the wait
    // ends only on an event or a stop.
    pollfd fds[2] = {{fd, events, 0}, {stopPipe_[0], POLLIN, 0}};
    for (;;) {
      const int rc = ::poll(fds, 2, timeoutMs);
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) return false;
      if (fds[1].revents != 0) {
        stopped = true;
        return false;
      }
      // Any socket event, including POLLHUP or POLLERR, returns true, so the recv or send that
      // follows reports the condition itself.
      return true;
    }
  };
  // Pauses, watching only the stop pipe.
  auto sleepFor = [&](int ms) {
    // Pauses for Wait and Drip: a stop byte ends the pause early and sets stopped, and a signal
    // also ends it early.
    pollfd stop{stopPipe_[0], POLLIN, 0};
    if (::poll(&stop, 1, ms) > 0) stopped = true;
  };
  auto peerGone = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    connection->peerClosed = true;
    changed_.notify_all();
  };
  // Reads what is there; false once the peer has closed or reset.
  auto readSome = [&]() {
    char buffer[16384];
    // recv returning 0 (an orderly FIN) or any error other than EAGAIN or EINTR, such as
    // ECONNRESET, counts as the peer gone.
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      connection->received.append(buffer, static_cast<size_t>(n));
      return true;
    }
    // EAGAIN can follow a wake-up that brought no data, so it is not treated as a close.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    peerGone();
    return false;
  };
  auto receivedSize = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    return connection->received.size();
  };
  auto receivedFrom = [&](size_t start) {
    std::lock_guard<std::mutex> lock(mutex_);
    return connection->received.substr(start);
  };
  // Loops over partial sends and adds each accepted chunk to sent; MSG_NOSIGNAL turns a write to a
  // closed peer into an EPIPE error instead of SIGPIPE. A full send buffer waits for POLLOUT with
  // no limit, broken only by a stop.
  auto sendAll = [&](const char* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n > 0) {
        data += n;
        size -= static_cast<size_t>(n);
        std::lock_guard<std::mutex> lock(mutex_);
        connection->sent += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (!waitFor(POLLOUT, -1)) return false;
      } else {
        peerGone();
        return false;
      }
    }
    return true;
  };
  // Drains and records until FIN, reset or stop, so bytes the peer sends late still end up in
  // received.
  auto readUntilPeerCloses = [&] {
    while (waitFor(POLLIN, -1) && readSome()) {
    }
  };

  for (const TStep& step : script) {
    if (!open || stopped) break;
    switch (step.Kind) {
      case TStep::TKind::Send:
        open = sendAll(step.Bytes.data(), step.Bytes.size());
        break;
      case TStep::TKind::Drip:
        // For "abc" with Ms 100: three one-byte sends, each followed by a 100 ms pause, the last
        // one included.
        for (char c : step.Bytes) {
          if (!(open = sendAll(&c, 1))) break;
          sleepFor(step.Ms);
          if (stopped) break;
        }
        break;
      case TStep::TKind::Stream:
        // Resends the chunk until a send fails or a stop is seen, so this step never ends on its
        // own.
        while (sendAll(step.Bytes.data(), step.Bytes.size())) {
        }
        open = false;
        break;
      case TStep::TKind::Wait:
        sleepFor(step.Ms);
        break;
      // Only bytes that arrived after this step began are searched, so a second ReadRequest waits
      // for a new empty line. Bytes one recv read past the empty line still count toward this
      // step, and the next step starts after them.
      case TStep::TKind::ReadRequest: {
        const size_t start = receivedSize();
        for (;;) {
          const std::string got = receivedFrom(start);
          if (got.find("\r\n\r\n") != std::string::npos || got.find("\n\n") != std::string::npos) {
            break;
          }
          if (!waitFor(POLLIN, -1) || !(open = readSome())) break;
        }
        break;
      }
      case TStep::TKind::Read: {
        const size_t start = receivedSize();
        // Counts only new bytes; one recv takes up to 16384, so the step can consume more than
        // Count: with Count 10 and 30 bytes arriving together, all 30 are taken.
        while (receivedSize() - start < step.Count) {
          if (!waitFor(POLLIN, -1) || !(open = readSome())) break;
        }
        break;
      }
      case TStep::TKind::Silent:
        readUntilPeerCloses();
        open = false;
        break;
      // SHUT_WR sends FIN but keeps the read side open, so the peer's own close is seen and
      // recorded as peerClosed before the socket is closed.
      case TStep::TKind::Close:
        ::shutdown(fd, SHUT_WR);
        readUntilPeerCloses();
        open = false;
        break;
      case TStep::TKind::Reset: {
        // SO_LINGER on with a zero timeout makes close drop unsent data and send RST instead of
        // FIN.
        const linger abortive{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
        ::close(connection->fd);
        connection->fd = -1;
        open = false;
        break;
      }
    }
  }
  // Reached when the script ends or breaks: a script whose last step neither closed nor reset
  // still gets a graceful close, but when stopping the socket is closed at once without waiting
  // for the peer.
  if (connection->fd >= 0) {
    if (open && !stopped) {
      ::shutdown(fd, SHUT_WR);
      readUntilPeerCloses();
    }
    ::close(connection->fd);
    connection->fd = -1;
  }
}

std::string HttpResponse(const std::string& body, const std::vector<std::string>& headers,
                         const std::string& statusLine) {
  std::string response = statusLine + "\r\n";
  for (const std::string& header : headers) response += header + "\r\n";
  // Content-Length is the body's byte count, e.g. body "hi" gives "Content-Length: 2", written
  // after any given headers.
  response += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return response + body;
}

TScript HttpReply(const std::string& response) {
  return {TStep::ReadRequest(), TStep::Send(response), TStep::Close()};
}

// Binds to get a free port from the kernel and closes the socket at once, so nothing listens on
// that port afterwards.
uint16_t RefusedPort() {
  uint16_t port = 0;
  const int fd = ListenOnLoopback(1, &port);
  ::close(fd);
  return port;
}

// The filler connect is non-blocking, and the poll waits up to 1000 ms for the handshake, so the
// queue is normally already full when the constructor returns.
TUnansweredPort::TUnansweredPort() {
  listenFd_ = ListenOnLoopback(0, &port_);
  // One connection that is never accepted fills the queue of a backlog of 0;
  // further SYNs are then dropped and a connect stays pending until it gives
  // up (minutes).
  const sockaddr_in address = Loopback(port_);
  fillerFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ::connect(fillerFd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  pollfd connected{fillerFd_, POLLOUT, 0};
  ::poll(&connected, 1, 1000);
}

// Same filling step on a caller-given address, aimed at the port actually bound, so 0 works too.
TUnansweredPort::TUnansweredPort(const std::string& address, uint16_t port) {
  listenFd_ = ListenOn(address, port, 0, &port_);
  sockaddr_storage target;
  const socklen_t length = AddressOf(address, port_, target);
  fillerFd_ = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ::connect(fillerFd_, reinterpret_cast<const sockaddr*>(&target), length);
  pollfd connected{fillerFd_, POLLOUT, 0};
  ::poll(&connected, 1, 1000);
}

TUnansweredPort::~TUnansweredPort() {
  ::close(fillerFd_);
  ::close(listenFd_);
}

}  // namespace testsupport
