/*
 * Emulates a subset of Windows Sockets over POSIX sockets and Qt. Each socket is a TSocketState in
 * a map under a handle of its own. WSAAsyncSelect attaches read and write QSocketNotifiers. Their
 * handlers, together with connect, send and recv, post FD_* replies as TWindowMessage events to
 * the registered window. Host and service lookups run on detached threads: StartRequest records
 * each one in a mutex-guarded registry, and Complete removes it, fills the caller's buffer and
 * posts the reply. A destroyed window loses its sockets' notifications and its pending lookups.
 * WSAStartup must succeed before socket or any lookup.
 */
#include "platform/core/winsock.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/core/message_pump.h"
#include "platform/core/window_message.h"

namespace platform {

namespace {

// Each thread keeps its own last error, which WSAGetLastError and WSASetLastError read and set.
thread_local int t_lastError = 0;
// WSAStartup raises it and WSACleanup lowers it; socket and the lookups refuse to start while it
// is zero.
int g_startupCount = 0;
// Counts every send call, including those that fail on an unknown handle; SendCallCount reads it.
int g_sendCount = 0;

// Records the error for WSAGetLastError and returns SOCKET_ERROR, so a caller can simply return
// Fail(code).
int Fail(int code) {
  t_lastError = code;
  return SOCKET_ERROR;
}

// The lookup counterpart: a failed request is reported as handle 0, which StartRequest never hands
// out.
HANDLE FailRequest(int code) {
  t_lastError = code;
  return 0;
}

// A null window, for example one cleared by ForgetWindow, drops the message; the 32-bit lParam is
// widened to the event's field.
void Post(QObject* window, uint32_t msg, uintptr_t wParam, uint32_t lParam) {
  if (window == nullptr) return;
  QCoreApplication::postEvent(window,
                              new TWindowMessage(msg, wParam, static_cast<intptr_t>(lParam)));
}

// ---------------------------------------------------------------------------
// Sockets (GUI thread only)

struct TSocketState {
  // The POSIX descriptor behind the handle; closesocket closes it.
  int fd = -1;
  QObject* window = nullptr;
  uint32_t msg = 0;
  // The FD_* mask from WSAAsyncSelect; PostSelect posts only events in it.
  long events = 0;
  std::unique_ptr<QSocketNotifier> readNotifier;
  std::unique_ptr<QSocketNotifier> writeNotifier;
  // Set while a non-blocking connect is in progress; OnWritable clears it and reads the result
  // from SO_ERROR.
  bool connecting = false;
  bool connected = false;
  // Keeps FD_CLOSE to at most one per socket and stops EnableRead from switching the read notifier
  // back on.
  bool closeReported = false;
  // A connection error seen once (often by a peek, which consumes it) is kept
  // for every later recv/send, as Windows Sockets keeps a reset connection
  // failing.
  int pendingErrno = 0;
};

// Handles are numbers of our own that are never reused, so a notification
// still queued for a closed socket can never be taken for a newer one.
std::map<SOCKET, std::unique_ptr<TSocketState>>& Sockets() {
  // Never destroyed, so it stays usable while the process exits.
  static auto* sockets = new std::map<SOCKET, std::unique_ptr<TSocketState>>;
  return *sockets;
}
// The next handle to give out; socket hands them out counting up from here.
SOCKET g_nextSocket = 0x100;

// Returns nullptr for an unknown or closed handle; every entry point checks this before touching
// any state.
TSocketState* Find(SOCKET s) {
  auto it = Sockets().find(s);
  return it == Sockets().end() ? nullptr : it->second.get();
}

// Posts nothing for an event the window did not ask for, or once the window is gone; the event and
// the error are packed into the lParam.
void PostSelect(SOCKET s, TSocketState& st, long event, int error) {
  if ((st.events & event) == 0 || st.window == nullptr) return;
  // From a notifier inside a pump pass this needs no wake-up of the loop.
  PostMessageFromPump(st.window,
                      new TWindowMessage(st.msg, static_cast<uintptr_t>(s),
                                         WSAMAKESELECTREPLY(static_cast<uint16_t>(event),
                                                            static_cast<uint16_t>(error))));
}

// Switching the read notifier off stops further FD_READ after the close. A second call, such as
// recv after OnReadable already saw the end, posts nothing.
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

// Peeks at one byte to tell data (FD_READ), an orderly end (FD_CLOSE with 0) and an error
// (FD_CLOSE with the mapped code) apart without consuming anything.
void OnReadable(SOCKET s) {
  TSocketState* st = Find(s);
  if (st == nullptr || !st->readNotifier) return;
  // Stays off until recv turns it back on, so one FD_READ is posted per recv.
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
  // A wake-up with nothing to read: the notifier is turned back on and nothing is posted.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
    st->readNotifier->setEnabled(true);
    return;
  }
  const int error = errno;
  // The peek has consumed the socket error, so the error is kept for later recv and send calls.
  st->pendingErrno = error;
  ReportClose(s, *st, WSAErrorFromErrno(error));
}

// Fires either to finish a pending connect or to tell a blocked send to try again. It is one-shot:
// send and connect turn it back on.
void OnWritable(SOCKET s) {
  TSocketState* st = Find(s);
  if (st == nullptr || !st->writeNotifier) return;
  st->writeNotifier->setEnabled(false);
  if (st->connecting) {
    st->connecting = false;
    int error = 0;
    socklen_t length = sizeof(error);
    // SO_ERROR holds the outcome of the non-blocking connect; if that query itself fails, its
    // errno is reported instead.
    if (::getsockopt(st->fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) {
      // A failed connect posts only FD_CONNECT with the error; connected stays false, so reading
      // is never armed.
      PostSelect(s, *st, FD_CONNECT, WSAErrorFromErrno(error));
      return;
    }
    st->connected = true;
    PostSelect(s, *st, FD_CONNECT, 0);
    // A new connection is reported writable at once, and reading is then armed.
    PostSelect(s, *st, FD_WRITE, 0);
    EnableRead(*st);
    return;
  }
  PostSelect(s, *st, FD_WRITE, 0);
}

// ---------------------------------------------------------------------------
// Lookups (worker threads post back under the registry lock)

struct TRequest {
  QObject* window;
  uint32_t msg;
  // The caller's buffer, which Complete fills; the caller must keep it alive until the reply is
  // posted or the request is cancelled.
  char* buf;
  int bufLength;
};

// Shared by the GUI thread and the lookup workers; each of its fields is touched only while mutex
// is held.
struct TRegistry {
  std::mutex mutex;
  std::map<HANDLE, TRequest> requests;
  // Handles count up from 1 and skip 0, which signals failure.
  HANDLE next = 1;
  TAddressResolver hostHook;
  TServiceResolver serviceHook;
};

// Never destroyed: a worker may still finish while the process exits.
TRegistry& Registry() {
  static auto* registry = new TRegistry;
  return *registry;
}

// Windows that are watched for destruction: a destroyed window loses its
// socket registrations and its outstanding lookups.
std::set<QObject*>& WatchedWindows() {
  static auto* windows = new std::set<QObject*>;
  return *windows;
}

// Runs on the window's destroyed signal. The window's sockets keep working but post nothing, and
// its pending lookups are erased, so Complete neither writes their buffers nor posts their
// replies.
void ForgetWindow(QObject* window) {
  WatchedWindows().erase(window);
  for (auto& [handle, st] : Sockets()) {
    if (st->window == window) st->window = nullptr;
  }
  TRegistry& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  for (auto it = reg.requests.begin(); it != reg.requests.end();) {
    it = it->second.window == window ? reg.requests.erase(it) : std::next(it);
  }
}

void WatchWindow(QObject* window) {
  // Connects to destroyed only once per window, however many sockets and lookups use it.
  if (!WatchedWindows().insert(window).second) return;
  QObject::connect(window, &QObject::destroyed, [window] { ForgetWindow(window); });
}

// Lays the parts of an entry out in the caller's buffer, pointer-aligned.
class TBufferWriter {
 public:
  TBufferWriter(char* buf, int length) : begin_(buf), end_(buf + length), pos_(buf) {}
  // Rounds the position up to align, which must be a power of two, and records the bytes needed up
  // to the end of this part. Once a part does not fit, it returns nullptr and leaves pos at the
  // end, so every later take fails too. For example, with begin 8-aligned, pos at begin+5 and
  // align 8, a 4-byte take starts at begin+8 and needed becomes 12.
  void* Take(size_t size, size_t align) {
    const auto address = reinterpret_cast<uintptr_t>(pos_);
    const uintptr_t aligned = (address + align - 1) & ~(uintptr_t{align} - 1);
    needed_ = static_cast<size_t>(aligned - reinterpret_cast<uintptr_t>(begin_)) + size;
    if (aligned + size > reinterpret_cast<uintptr_t>(end_)) {
      overflow_ = true;
      pos_ = end_;
      return nullptr;
    }
    pos_ = reinterpret_cast<char*>(aligned + size);
    return reinterpret_cast<void*>(aligned);
  }
  // Copies the text with its terminating NUL, or returns nullptr when it does not fit.
  char* String(const std::string& text) {
    char* p = static_cast<char*>(Take(text.size() + 1, 1));
    if (p) std::memcpy(p, text.c_str(), text.size() + 1);
    return p;
  }
  bool Overflow() const { return overflow_; }
  size_t Needed() const { return needed_; }

 private:
  char* begin_;
  char* end_;
  char* pos_;
  size_t needed_ = 0;
  bool overflow_ = false;
};

// Lays out a hostent, an empty alias list, a null-terminated address list, the addresses and the
// name, in that order. The pointers are set only when everything fits; otherwise it returns
// WSANO_BUFS-style failure as WSAENOBUFS with needed filled in.
int WriteHostEntry(char* buf, int length, const std::string& name,
                   const std::vector<uint32_t>& addresses, size_t& needed) {
  TBufferWriter w(buf, length);
  auto* entry = static_cast<hostent*>(w.Take(sizeof(hostent), alignof(hostent)));
  auto** aliases = static_cast<char**>(w.Take(sizeof(char*), alignof(char*)));
  auto** list = static_cast<char**>(w.Take(sizeof(char*) * (addresses.size() + 1), alignof(char*)));
  std::vector<char*> stored;
  for (uint32_t address : addresses) {
    char* p = static_cast<char*>(w.Take(4, 4));
    // Each address is copied byte for byte as the resolver or hook gave it.
    if (p) std::memcpy(p, &address, 4);
    stored.push_back(p);
  }
  char* storedName = w.String(name);
  needed = w.Needed();
  if (w.Overflow()) return WSAENOBUFS;
  aliases[0] = nullptr;
  for (size_t i = 0; i < stored.size(); ++i) list[i] = stored[i];
  list[stored.size()] = nullptr;
  entry->h_name = storedName;
  entry->h_aliases = aliases;
  entry->h_addrtype = AF_INET;
  entry->h_length = 4;
  entry->h_addr_list = list;
  return 0;
}

// Uses the same layout scheme for hostaddrs: the entry, then the TInetAddress array, then the
// name.
int WriteAddressEntry(char* buf, int length, const std::string& name,
                      const std::vector<TInetAddress>& addresses, size_t& needed) {
  TBufferWriter w(buf, length);
  auto* entry = static_cast<hostaddrs*>(w.Take(sizeof(hostaddrs), alignof(hostaddrs)));
  auto* list = static_cast<TInetAddress*>(
      w.Take(sizeof(TInetAddress) * addresses.size(), alignof(TInetAddress)));
  char* storedName = w.String(name);
  needed = w.Needed();
  if (w.Overflow()) return WSAENOBUFS;
  std::copy(addresses.begin(), addresses.end(), list);
  entry->h_name = storedName;
  entry->h_count = static_cast<int32_t>(addresses.size());
  entry->h_addrs = list;
  return 0;
}

int WriteServiceEntry(char* buf, int length, const std::string& name, const std::string& proto,
                      uint16_t port, size_t& needed) {
  TBufferWriter w(buf, length);
  auto* entry = static_cast<servent*>(w.Take(sizeof(servent), alignof(servent)));
  auto** aliases = static_cast<char**>(w.Take(sizeof(char*), alignof(char*)));
  char* storedName = w.String(name);
  char* storedProto = w.String(proto);
  needed = w.Needed();
  if (w.Overflow()) return WSAENOBUFS;
  aliases[0] = nullptr;
  entry->s_name = storedName;
  entry->s_aliases = aliases;
  // port arrives in host byte order and is stored in network byte order, as a servent holds it.
  entry->s_port = static_cast<int16_t>(htons(port));
  entry->s_proto = storedProto;
  return 0;
}

// Turns getaddrinfo failures into lookup errors; any code not listed counts as unrecoverable.
int LookupErrorFromGai(int code) {
  switch (code) {
    case EAI_NONAME:
      return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
      return WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA:
      return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
      return WSANO_DATA;
#endif
    case EAI_MEMORY:
      return WSAENOBUFS;
    default:
      return WSANO_RECOVERY;
  }
}

// Both families in the resolver's order, each address once; the list is
// capped so that any entry fits the 1024-byte buffer.
int SystemResolveHost(const std::string& name, std::vector<TInetAddress>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  // Asking only for stream sockets keeps getaddrinfo from listing each address once per socket
  // type.
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
  if (rc != 0) return LookupErrorFromGai(rc);
  for (addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
    TInetAddress address;
    if (ai->ai_family == AF_INET) {
      address.family = AF_INET;
      std::memcpy(address.bytes, &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
    } else if (ai->ai_family == AF_INET6) {
      address.family = AF_INET6;
      std::memcpy(address.bytes, &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    // Drops duplicates and keeps at most 35 addresses; any beyond that are ignored without an
    // error.
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end() &&
        addresses.size() < 35) {
      addresses.push_back(address);
    }
  }
  ::freeaddrinfo(result);
  // A name that resolves only to other families ends up here as WSANO_DATA.
  return addresses.empty() ? WSANO_DATA : 0;
}

// Returns 0 for "not found", which the caller turns into WSANO_DATA. The reentrant call keeps
// concurrent workers from sharing one static result.
uint16_t SystemResolveService(const std::string& name, const std::string& proto) {
  ::servent entry{};
  ::servent* found = nullptr;
  char scratch[1024];
  if (::getservbyname_r(name.c_str(), proto.c_str(), &entry, scratch, sizeof(scratch), &found) !=
          0 ||
      found == nullptr) {
    return 0;
  }
  return ntohs(static_cast<uint16_t>(found->s_port));
}

// Hands a finished lookup to its window, unless it was cancelled meanwhile.
void Complete(HANDLE handle, const std::function<int(char*, int, size_t&)>& write, int error) {
  // The buffer is written and the reply posted while the lock is held. So WSACancelAsyncRequest or
  // ForgetWindow either removes the request first, in which case nothing is written or posted, or
  // finds it already gone with its reply queued.
  TRegistry& reg = Registry();
  {
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.requests.find(handle);
    if (it == reg.requests.end()) return;
    const TRequest request = it->second;
    reg.requests.erase(it);
    size_t needed = 0;
    if (error == 0) error = write(request.buf, request.bufLength, needed);
    // The lParam carries the size the entry needs, clamped to 0xFFFF, and the error; after
    // WSAENOBUFS the size tells the caller how large a buffer to supply.
    Post(request.window, request.msg, handle,
         WSAMAKEASYNCREPLY(static_cast<uint16_t>(std::min<size_t>(needed, 0xFFFF)),
                           static_cast<uint16_t>(error)));
  }
  WakeMessageWait();
}

// Records the request before its thread starts, so a worker that finishes at once still finds it.
// The handle it returns is the wParam of the reply.
HANDLE StartRequest(QObject* window, uint32_t msg, char* buf, int bufLength,
                    std::function<void(HANDLE)> work) {
  if (g_startupCount == 0) return FailRequest(WSANOTINITIALISED);
  if (window == nullptr || buf == nullptr || bufLength <= 0) {
    return FailRequest(WSAEINVAL);
  }
  WatchWindow(window);
  TRegistry& reg = Registry();
  HANDLE handle;
  {
    std::lock_guard<std::mutex> lock(reg.mutex);
    handle = reg.next++;
    // Skips 0 when the counter wraps, since 0 means failure.
    if (reg.next == 0) reg.next = 1;
    reg.requests[handle] = TRequest{window, msg, buf, bufLength};
  }
  try {
    // Detached and never joined; its result reaches the caller only through Complete.
    std::thread([work = std::move(work), handle] { work(handle); }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.requests.erase(handle);
    return FailRequest(WSAENOBUFS);
  }
  return handle;
}

// Lowers the text byte by byte so the host and service tables match names without regard to case.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------

int WSAErrorFromErrno(int error) {
  // Maps errno to Windows Sockets codes; 0 stays 0. An errno that is not listed becomes
  // kUnmappedErrnoBase plus that errno.
  switch (error) {
    case 0:
      return 0;
    case EINTR:
      return WSAEINTR;
    case EBADF:
      return WSAEBADF;
    case EACCES:
    case EPERM:
      return WSAEACCES;
    case EFAULT:
      return WSAEFAULT;
    case EINVAL:
      return WSAEINVAL;
    case EMFILE:
    case ENFILE:
      return WSAEMFILE;
    // Both mean the operation cannot finish now.
    case EAGAIN:
    case EINPROGRESS:
      return WSAEWOULDBLOCK;
    case EALREADY:
      return WSAEALREADY;
    case ENOTSOCK:
      return WSAENOTSOCK;
    case EDESTADDRREQ:
      return 10039;
    case EMSGSIZE:
      return 10040;
    case EPROTOTYPE:
      return 10041;
    case ENOPROTOOPT:
      return 10042;
    case EPROTONOSUPPORT:
      return 10043;
    case ESOCKTNOSUPPORT:
      return 10044;
    case EOPNOTSUPP:
      return 10045;
    case EPFNOSUPPORT:
      return 10046;
    case EAFNOSUPPORT:
      return WSAEAFNOSUPPORT;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return WSAENETDOWN;
    case ENETUNREACH:
      return WSAENETUNREACH;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:  // sending to a peer that has gone
      return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
      return WSAENOBUFS;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return WSAENOTCONN;
    case ESHUTDOWN:
      return 10058;
    case ETOOMANYREFS:
      return 10059;
    case ETIMEDOUT:
      return WSAETIMEDOUT;
    case ECONNREFUSED:
      return WSAECONNREFUSED;
    case ELOOP:
      return 10062;
    case ENAMETOOLONG:
      return 10063;
    case EHOSTDOWN:
      return 10064;
    case EHOSTUNREACH:
      return WSAEHOSTUNREACH;
    case ENOTEMPTY:
      return 10066;
    case EUSERS:
      return 10068;
    case EDQUOT:
      return 10069;
    case ESTALE:
      return 10070;
    case EREMOTE:
      return 10071;
    default:
      return kUnmappedErrnoBase + error;
  }
}

// Accepts any requested version from 1.1 up and always reports 1.1. The low byte is the major
// version: 0x0101 passes, while 0x0001 (1.0) fails.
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
  // The count lets nested start-ups work: socket and the lookups are refused again only after as
  // many WSACleanup calls.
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

int WSAGetLastError() {
  return t_lastError;
}
void WSASetLastError(int code) {
  t_lastError = code;
}

// Supports only stream sockets over IPv4 or IPv6; another type fails with the same code
// WSAErrorFromErrno gives for ESOCKTNOSUPPORT.
SOCKET socket(int af, int type, int protocol) {
  if (g_startupCount == 0) return Fail(WSANOTINITIALISED);
  if (af != AF_INET && af != AF_INET6) return Fail(WSAEAFNOSUPPORT);
  if (type != SOCK_STREAM) return Fail(10044);
  // The socket is created blocking; WSAAsyncSelect switches it to non-blocking.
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
  // The required length follows the family: an IPv6 name needs a full sockaddr_in6, and anything
  // else a sockaddr_in.
  const int needed = name != nullptr && name->sa_family == AF_INET6
                         ? static_cast<int>(sizeof(sockaddr_in6))
                         : static_cast<int>(sizeof(sockaddr_in));
  if (name == nullptr || nameLength < needed) return Fail(WSAEFAULT);
  if (::connect(st->fd, name, static_cast<socklen_t>(nameLength)) == 0) {
    st->connected = true;
    // An immediate success is reported just as one after a wait would be, but only when
    // notifications are set up.
    if (st->window) {
      PostSelect(s, *st, FD_CONNECT, 0);
      PostSelect(s, *st, FD_WRITE, 0);
      EnableRead(*st);
    }
    return 0;
  }
  // Without a write notifier the same WSAEWOULDBLOCK comes back, but nothing watches for the
  // result.
  if (errno == EINPROGRESS && st->writeNotifier) {
    st->connecting = true;
    st->writeNotifier->setEnabled(true);
    return Fail(WSAEWOULDBLOCK);
  }
  return Fail(WSAErrorFromErrno(errno));
}

// Counted before any check. MSG_NOSIGNAL turns writing to a peer that has gone into EPIPE instead
// of a signal, and only MSG_OOB is kept from the caller's flags.
int send(SOCKET s, const char* buf, int len, int flags) {
  ++g_sendCount;
  TSocketState* st = Find(s);
  if (st == nullptr) return Fail(WSAENOTSOCK);
  if (len < 0 || (buf == nullptr && len > 0)) return Fail(WSAEFAULT);
  // Once a connection error has been seen, every later send fails with it.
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

// Keeps only MSG_PEEK from the flags. Received data turns the read notifier back on, so the next
// arrival posts FD_READ.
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
    // A zero-length read also ends up here and is not taken as the end of the data.
    return 0;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    EnableRead(*st);
    return Fail(WSAEWOULDBLOCK);
  }
  const int error = errno;
  // ENOTCONN and EINTR are returned without closing the connection or keeping the error.
  if (error != ENOTCONN && error != EINTR) {
    st->pendingErrno = error;
    ReportClose(s, *st, WSAErrorFromErrno(error));
  }
  return Fail(WSAErrorFromErrno(error));
}

// Removes the entry first, so a notifier callback still pending finds no state and returns without
// effect.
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
  // A null text gives INADDR_NONE, just as unparsable text does from the system call.
  if (cp == nullptr) return INADDR_NONE;
  return ::inet_addr(cp);
}

bool TInetAddress::operator==(const TInetAddress& other) const {
  return family == other.family && std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
}

// Tries IPv4 first, then IPv6; address is left unchanged when neither parses.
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
  // Any other family, or a failed conversion, gives empty text.
  if (address.family != AF_INET && address.family != AF_INET6) return {};
  if (::inet_ntop(address.family, address.bytes, text, sizeof(text)) == nullptr) return {};
  return text;
}

// Returns the length to pass to connect, or 0 for an unknown family; storage is zeroed first, so
// every unused field is 0.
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

// Each call replaces the previous registration. The notifiers and window are dropped first, so a
// failure further on leaves the socket with no notifications at all.
int WSAAsyncSelect(SOCKET s, QObject* window, uint32_t msg, long events) {
  TSocketState* st = Find(s);
  if (st == nullptr) return Fail(WSAENOTSOCK);
  st->readNotifier.reset();
  st->writeNotifier.reset();
  st->window = nullptr;
  st->events = 0;
  if (events == 0) return 0;  // notifications off; the socket stays non-blocking
  if (window == nullptr || msg == 0) return Fail(WSAEINVAL);
  // The socket is made non-blocking before any notifier exists, and it stays so even if
  // notifications are turned off later.
  const int flagsNow = ::fcntl(st->fd, F_GETFL);
  if (flagsNow < 0 || ::fcntl(st->fd, F_SETFL, flagsNow | O_NONBLOCK) < 0) {
    return Fail(WSAErrorFromErrno(errno));
  }
  WatchWindow(window);
  st->window = window;
  st->msg = msg;
  st->events = events;
  // Created off: a notifier registered and dropped again costs the event
  // loop two wake-ups for nothing.
  st->readNotifier = std::make_unique<QSocketNotifier>(QSocketNotifier::Read);
  st->readNotifier->setSocket(st->fd);
  // The handlers capture the handle rather than the state and look it up on each call, so they do
  // nothing once the socket is closed or re-registered.
  QObject::connect(st->readNotifier.get(), &QSocketNotifier::activated,
                   [s](QSocketDescriptor, QSocketNotifier::Type) { OnReadable(s); });
  st->writeNotifier = std::make_unique<QSocketNotifier>(QSocketNotifier::Write);
  st->writeNotifier->setSocket(st->fd);
  QObject::connect(st->writeNotifier.get(), &QSocketNotifier::activated,
                   [s](QSocketDescriptor, QSocketNotifier::Type) { OnWritable(s); });
  // A socket already connected gets its FD_WRITE at once and has reading armed; one still
  // connecting watches for the connect result.
  if (st->connected) {
    PostSelect(s, *st, FD_WRITE, 0);
    EnableRead(*st);
  } else if (st->connecting) {
    st->writeNotifier->setEnabled(true);
  }
  return 0;
}

namespace {

// Copies the name and takes the current hook under the lock before the worker starts, so a hook
// set later does not affect this lookup.
HANDLE StartHostLookup(QObject* window, uint32_t msg, const char* name, char* buf, int bufLength,
                       bool bothFamilies) {
  if (name == nullptr) return FailRequest(WSAEFAULT);
  const std::string host = name;
  TAddressResolver hook;
  {
    std::lock_guard<std::mutex> lock(Registry().mutex);
    hook = Registry().hostHook;
  }
  return StartRequest(window, msg, buf, bufLength, [host, hook, bothFamilies](HANDLE handle) {
    std::vector<TInetAddress> found;
    // When a hook is set, it replaces the system resolver entirely.
    int error = hook ? hook(host, found) : SystemResolveHost(host, found);
    std::vector<uint32_t> ipv4;
    // The classic hostent keeps only IPv4 addresses, so a name with only IPv6 addresses fails with
    // WSANO_DATA.
    if (!bothFamilies) {
      for (const TInetAddress& a : found) {
        if (a.family != AF_INET) continue;
        uint32_t address;
        std::memcpy(&address, a.bytes, 4);
        ipv4.push_back(address);
      }
    }
    if (error == 0 && (bothFamilies ? found.empty() : ipv4.empty())) error = WSANO_DATA;
    // The writer runs inside Complete, under the registry lock, and only when error is 0.
    Complete(
        handle,
        [&](char* buf, int length, size_t& needed) {
          return bothFamilies ? WriteAddressEntry(buf, length, host, found, needed)
                              : WriteHostEntry(buf, length, host, ipv4, needed);
        },
        error);
  });
}

}  // namespace

// The reply buffer receives a hostent holding IPv4 addresses only.
HANDLE WSAAsyncGetHostByName(QObject* window, uint32_t msg, const char* name, char* buf,
                             int bufLength) {
  return StartHostLookup(window, msg, name, buf, bufLength, false);
}

// The reply buffer receives a hostaddrs holding addresses of both families.
HANDLE WSAAsyncGetAddrsByName(QObject* window, uint32_t msg, const char* name, char* buf,
                              int bufLength) {
  return StartHostLookup(window, msg, name, buf, bufLength, true);
}

HANDLE WSAAsyncGetServByName(QObject* window, uint32_t msg, const char* name, const char* proto,
                             char* buf, int bufLength) {
  if (name == nullptr) return FailRequest(WSAEFAULT);
  const std::string service = name;
  // A null protocol means "tcp"; the protocol is also stored in the entry as given.
  const std::string protocol = proto ? proto : "tcp";
  TServiceResolver hook;
  {
    std::lock_guard<std::mutex> lock(Registry().mutex);
    hook = Registry().serviceHook;
  }
  return StartRequest(window, msg, buf, bufLength, [service, protocol, hook](HANDLE handle) {
    // A port of 0 from either the hook or the system counts as not found.
    const uint16_t port = hook ? hook(service, protocol) : SystemResolveService(service, protocol);
    Complete(
        handle,
        [&](char* buf, int length, size_t& needed) {
          return WriteServiceEntry(buf, length, service, protocol, port, needed);
        },
        port == 0 ? WSANO_DATA : 0);
  });
}

// Erases under the lock that Complete holds. A request already completed or cancelled fails with
// WSAEINVAL, and its reply may already be queued.
int WSACancelAsyncRequest(HANDLE request) {
  TRegistry& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  if (reg.requests.erase(request) == 0) return Fail(WSAEINVAL);
  return 0;
}

// Always reports that no blocking call is in progress; cancelling one always fails.
bool WSAIsBlocking() {
  return false;
}
int WSACancelBlockingCall() {
  return Fail(WSAEINVAL);
}

// Adapts an IPv4-only hook to the address hook, copying each value's four bytes as given; an empty
// hook restores the system resolver. It shares one slot with SetAddressResolverHook and
// SetHostTable, so the last one set wins.
void SetHostResolverHook(THostResolver hook) {
  if (!hook) {
    SetAddressResolverHook({});
    return;
  }
  SetAddressResolverHook([hook](const std::string& name, std::vector<TInetAddress>& addresses) {
    std::vector<uint32_t> ipv4;
    const int error = hook(name, ipv4);
    for (uint32_t a : ipv4) {
      TInetAddress address;
      address.family = AF_INET;
      std::memcpy(address.bytes, &a, 4);
      addresses.push_back(address);
    }
    return error;
  });
}

void SetAddressResolverHook(TAddressResolver hook) {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  Registry().hostHook = std::move(hook);
}

void SetServiceResolverHook(TServiceResolver hook) {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  Registry().serviceHook = std::move(hook);
}

// Keys are lowered so lookups match without regard to case; names that differ only in case have
// their address lists joined.
void SetHostTable(const std::map<std::string, THostAddresses>& table) {
  std::map<std::string, std::vector<TInetAddress>> lowered;
  for (const auto& [name, entry] : table) {
    std::vector<TInetAddress>& list = lowered[Lower(name)];
    for (const std::string& text : entry.Texts) {
      TInetAddress address;
      if (!InetPton(text, address)) {
        // Kept as the system's inet_addr reads it (255.255.255.255 included).
        address.family = AF_INET;
        const uint32_t v4 = ::inet_addr(text.c_str());
        std::memcpy(address.bytes, &v4, 4);
      }
      list.push_back(address);
    }
  }
  SetAddressResolverHook([lowered](const std::string& name, std::vector<TInetAddress>& addresses) {
    auto it = lowered.find(Lower(name));
    // An unknown name fails with WSAHOST_NOT_FOUND without asking the system resolver.
    if (it == lowered.end()) return WSAHOST_NOT_FOUND;
    addresses = it->second;
    return 0;
  });
}

// The protocol is ignored. Names that differ only in case share one key, and the last in map order
// wins.
void SetServiceTable(const std::map<std::string, uint16_t>& table) {
  std::map<std::string, uint16_t> lowered;
  for (const auto& [name, port] : table) lowered[Lower(name)] = port;
  SetServiceResolverHook([lowered](const std::string& name, const std::string&) -> uint16_t {
    auto it = lowered.find(Lower(name));
    return it == lowered.end() ? 0 : it->second;
  });
}

// Counts the handles that closesocket has not yet closed.
int OpenSocketCount() {
  return static_cast<int>(Sockets().size());
}

int SendCallCount() {
  return g_sendCount;
}

}  // namespace platform
