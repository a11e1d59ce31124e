// The socket registry: sockets are numbers of our own mapped to POSIX
// descriptors, and WSAAsyncSelect turns their readiness (seen by
// QSocketNotifier) into the notification messages of Windows Sockets.

#include <fcntl.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "platform/core/message_pump.h"
#include "platform/core/window_message.h"
#include "platform/core/winsock.h"
#include "platform/core/winsock_internal.h"

namespace platform {

using winsock_detail::Fail;

namespace {

int g_startupCount = 0;
int g_sendCount = 0;

struct TSocketState {
  int fd = -1;
  QObject* window = nullptr;
  uint32_t msg = 0;
  long events = 0;
  std::unique_ptr<QSocketNotifier> readNotifier;
  std::unique_ptr<QSocketNotifier> writeNotifier;
  bool connecting = false;
  bool connected = false;
  bool closeReported = false;
  // A connection error seen once (often by a peek, which consumes it) is kept
  // for every later recv/send, as Windows Sockets keeps a reset connection
  // failing.
  int pendingErrno = 0;
};

// Handles are numbers of our own that are never reused, so a notification
// still queued for a closed socket can never be taken for a newer one.
std::map<SOCKET, std::unique_ptr<TSocketState>>& Sockets() {
  static auto* sockets = new std::map<SOCKET, std::unique_ptr<TSocketState>>;
  return *sockets;
}
SOCKET g_nextSocket = 0x100;

TSocketState* Find(SOCKET s) {
  auto it = Sockets().find(s);
  return it == Sockets().end() ? nullptr : it->second.get();
}

void PostSelect(SOCKET s, TSocketState& st, long event, int error) {
  if ((st.events & event) == 0 || st.window == nullptr) return;
  // From a notifier inside a pump pass this needs no wake-up of the loop.
  PostMessageFromPump(st.window,
                      new TWindowMessage(st.msg, static_cast<uintptr_t>(s),
                                         WSAMAKESELECTREPLY(static_cast<uint16_t>(event),
                                                            static_cast<uint16_t>(error))));
}

void ReportClose(SOCKET s, TSocketState& st, int error) {
  if (st.closeReported) return;
  st.closeReported = true;
  if (st.readNotifier) st.readNotifier->setEnabled(false);
  PostSelect(s, st, FD_CLOSE, error);
}

// Level-triggered notifiers: the read notifier is switched off when it fires
// and back on by the next recv(), which gives "one FD_READ until the next
// recv" without a notifier that fires continuously.
void EnableRead(TSocketState& st) {
  if (st.readNotifier && st.connected && !st.closeReported) st.readNotifier->setEnabled(true);
}

void OnReadable(SOCKET s) {
  TSocketState* st = Find(s);
  if (st == nullptr || !st->readNotifier) return;
  st->readNotifier->setEnabled(false);
  char byte;
  const ssize_t n = ::recv(st->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) {
    PostSelect(s, *st, FD_READ, 0);
    return;
  }
  if (n == 0) {
    ReportClose(s, *st, 0);
    return;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    st->readNotifier->setEnabled(true);
    return;
  }
  const int error = errno;
  st->pendingErrno = error;
  ReportClose(s, *st, WSAErrorFromErrno(error));
}

void OnWritable(SOCKET s) {
  TSocketState* st = Find(s);
  if (st == nullptr || !st->writeNotifier) return;
  st->writeNotifier->setEnabled(false);
  if (st->connecting) {
    st->connecting = false;
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(st->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
      PostSelect(s, *st, FD_CONNECT, WSAErrorFromErrno(error));
      return;
    }
    st->connected = true;
    PostSelect(s, *st, FD_CONNECT, 0);
    PostSelect(s, *st, FD_WRITE, 0);
    EnableRead(*st);
    return;
  }
  PostSelect(s, *st, FD_WRITE, 0);
}

std::set<QObject*>& WatchedWindows() {
  static auto* windows = new std::set<QObject*>;
  return *windows;
}

void ForgetWindow(QObject* window) {
  WatchedWindows().erase(window);
  for (auto& [handle, st] : Sockets()) {
    if (st->window == window) st->window = nullptr;
  }
  winsock_detail::DropLookupsOf(window);
}

}  // namespace

namespace winsock_detail {

void WatchWindow(QObject* window) {
  if (!WatchedWindows().insert(window).second) return;
  QObject::connect(window, &QObject::destroyed, [window] { ForgetWindow(window); });
}

}  // namespace winsock_detail

int WSAStartup(uint16_t versionRequested, WSADATA* data) {
  const int major = versionRequested & 0xFF;
  const int minor = (versionRequested >> 8) & 0xFF;
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  if (data != nullptr) {
    *data = WSADATA{};
    data->wVersion = 0x0101;
    data->wHighVersion = 0x0101;
    std::strcpy(data->szDescription, "POSIX sockets");
    std::strcpy(data->szSystemStatus, "Running");
    data->iMaxSockets = 1024;
  }
  ++g_startupCount;
  return 0;
}

int WSACleanup() {
  if (g_startupCount == 0) return Fail(WSANOTINITIALISED);
  --g_startupCount;
  return 0;
}

int WSAStartupCount() {
  return g_startupCount;
}

bool winsock_detail::SocketsStarted() {
  return g_startupCount > 0;
}

SOCKET socket(int af, int type, int protocol) {
  if (g_startupCount == 0) return Fail(WSANOTINITIALISED);
  if (af != AF_INET && af != AF_INET6) return Fail(WSAEAFNOSUPPORT);
  if (type != SOCK_STREAM) return Fail(10044);
  const int fd = ::socket(af, SOCK_STREAM | SOCK_CLOEXEC, protocol);
  if (fd < 0) return Fail(WSAErrorFromErrno(errno));
  // The probe sends its request as several short lines; without this each
  // line after the first could wait for the peer's delayed acknowledgement.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  const SOCKET s = g_nextSocket++;
  if (g_nextSocket == INT_MAX) g_nextSocket = 0x100;
  auto st = std::make_unique<TSocketState>();
  st->fd = fd;
  Sockets()[s] = std::move(st);
  return s;
}

int connect(SOCKET s, const sockaddr* name, int nameLength) {
  TSocketState* st = Find(s);
  if (st == nullptr) return Fail(WSAENOTSOCK);
  const int needed = name != nullptr && name->sa_family == AF_INET6
                         ? static_cast<int>(sizeof(sockaddr_in6))
                         : static_cast<int>(sizeof(sockaddr_in));
  if (name == nullptr || nameLength < needed) return Fail(WSAEFAULT);
  if (::connect(st->fd, name, static_cast<socklen_t>(nameLength)) == 0) {
    st->connected = true;
    if (st->window) {
      PostSelect(s, *st, FD_CONNECT, 0);
      PostSelect(s, *st, FD_WRITE, 0);
      EnableRead(*st);
    }
    return 0;
  }
  if (errno == EINPROGRESS && st->writeNotifier) {
    st->connecting = true;
    st->writeNotifier->setEnabled(true);
    return Fail(WSAEWOULDBLOCK);
  }
  return Fail(WSAErrorFromErrno(errno));
}

int send(SOCKET s, const char* buf, int len, int flags) {
  ++g_sendCount;
  TSocketState* st = Find(s);
  if (st == nullptr) return Fail(WSAENOTSOCK);
  if (len < 0 || (buf == nullptr && len > 0)) return Fail(WSAEFAULT);
  if (st->pendingErrno != 0) return Fail(WSAErrorFromErrno(st->pendingErrno));
  const ssize_t n = ::send(st->fd, buf, static_cast<size_t>(len), (flags & MSG_OOB) | MSG_NOSIGNAL);
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    // One FD_WRITE once the socket can take data again.
    if (st->writeNotifier && st->connected) st->writeNotifier->setEnabled(true);
    return Fail(WSAEWOULDBLOCK);
  }
  return Fail(WSAErrorFromErrno(errno));
}

int recv(SOCKET s, char* buf, int len, int flags) {
  TSocketState* st = Find(s);
  if (st == nullptr) return Fail(WSAENOTSOCK);
  if (len < 0 || (buf == nullptr && len > 0)) return Fail(WSAEFAULT);
  if (st->pendingErrno != 0) return Fail(WSAErrorFromErrno(st->pendingErrno));
  const ssize_t n = ::recv(st->fd, buf, static_cast<size_t>(len), flags & MSG_PEEK);
  if (n > 0) {
    EnableRead(*st);
    return static_cast<int>(n);
  }
  if (n == 0) {
    // The end of the data: make sure FD_CLOSE is on its way, even if the
    // notifier has not looked at the socket yet.
    if (len > 0 && st->connected) ReportClose(s, *st, 0);
    return 0;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    EnableRead(*st);
    return Fail(WSAEWOULDBLOCK);
  }
  const int error = errno;
  if (error != ENOTCONN && error != EINTR) {
    st->pendingErrno = error;
    ReportClose(s, *st, WSAErrorFromErrno(error));
  }
  return Fail(WSAErrorFromErrno(error));
}

int closesocket(SOCKET s) {
  auto it = Sockets().find(s);
  if (it == Sockets().end()) return Fail(WSAENOTSOCK);
  std::unique_ptr<TSocketState> st = std::move(it->second);
  Sockets().erase(it);
  // Notifiers go before their descriptor does.
  st->readNotifier.reset();
  st->writeNotifier.reset();
  ::close(st->fd);
  return 0;
}

uint32_t inet_addr(const char* cp) {
  if (cp == nullptr) return INADDR_NONE;
  return ::inet_addr(cp);
}

bool TInetAddress::operator==(const TInetAddress& other) const {
  return family == other.family && std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
}

bool InetPton(const std::string& text, TInetAddress& address) {
  TInetAddress parsed;
  if (::inet_pton(AF_INET, text.c_str(), parsed.bytes) == 1) {
    parsed.family = AF_INET;
  } else if (::inet_pton(AF_INET6, text.c_str(), parsed.bytes) == 1) {
    parsed.family = AF_INET6;
  } else {
    return false;
  }
  address = parsed;
  return true;
}

std::string InetNtop(const TInetAddress& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.family != AF_INET && address.family != AF_INET6) return {};
  if (::inet_ntop(address.family, address.bytes, text, sizeof(text)) == nullptr) return {};
  return text;
}

int MakeSockAddr(const TInetAddress& address, uint16_t port, sockaddr_storage& storage) {
  storage = sockaddr_storage{};
  if (address.family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(port);
    std::memcpy(&in->sin_addr, address.bytes, 4);
    return sizeof(sockaddr_in);
  }
  if (address.family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    std::memcpy(&in6->sin6_addr, address.bytes, 16);
    return sizeof(sockaddr_in6);
  }
  return 0;
}

int WSAAsyncSelect(SOCKET s, QObject* window, uint32_t msg, long events) {
  TSocketState* st = Find(s);
  if (st == nullptr) return Fail(WSAENOTSOCK);
  st->readNotifier.reset();
  st->writeNotifier.reset();
  st->window = nullptr;
  st->events = 0;
  if (events == 0) return 0;  // notifications off; the socket stays non-blocking
  if (window == nullptr || msg == 0) return Fail(WSAEINVAL);
  const int flagsNow = ::fcntl(st->fd, F_GETFL);
  if (flagsNow < 0 || ::fcntl(st->fd, F_SETFL, flagsNow | O_NONBLOCK) < 0) {
    return Fail(WSAErrorFromErrno(errno));
  }
  winsock_detail::WatchWindow(window);
  st->window = window;
  st->msg = msg;
  st->events = events;
  // Created off: a notifier registered and dropped again costs the event
  // loop two wake-ups for nothing.
  st->readNotifier = std::make_unique<QSocketNotifier>(QSocketNotifier::Read);
  st->readNotifier->setSocket(st->fd);
  QObject::connect(st->readNotifier.get(), &QSocketNotifier::activated,
                   [s](QSocketDescriptor, QSocketNotifier::Type) { OnReadable(s); });
  st->writeNotifier = std::make_unique<QSocketNotifier>(QSocketNotifier::Write);
  st->writeNotifier->setSocket(st->fd);
  QObject::connect(st->writeNotifier.get(), &QSocketNotifier::activated,
                   [s](QSocketDescriptor, QSocketNotifier::Type) { OnWritable(s); });
  if (st->connected) {
    PostSelect(s, *st, FD_WRITE, 0);
    EnableRead(*st);
  } else if (st->connecting) {
    st->writeNotifier->setEnabled(true);
  }
  return 0;
}

// The counts the tests look at (declared in winsock_test_hooks.h).
int OpenSocketCount() {
  return static_cast<int>(Sockets().size());
}

int SendCallCount() {
  return g_sendCount;
}

}  // namespace platform
