// The name and service lookups: each runs on a worker thread of its own and
// posts its completion to the window, so the result arrives on the GUI
// thread; a cancelled request neither writes its buffer nor posts.

#include <netdb.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/core/message_pump.h"
#include "platform/core/window_message.h"
#include "platform/core/winsock.h"
#include "platform/core/winsock_internal.h"

namespace platform {

using namespace winsock_detail;

namespace {

// Callable from a worker thread: Qt takes ownership of the posted event and delivers it on the
// window's thread.
void Post(QObject* window, uint32_t msg, uintptr_t wParam, uint32_t lParam) {
  if (window == nullptr) return;
  QCoreApplication::postEvent(window,
                              new TWindowMessage(msg, wParam, static_cast<intptr_t>(lParam)));
}

// The caller owns the buffer and must keep it alive until the completion arrives or the request is
// cancelled.
struct TRequest {
  QObject* window;
  uint32_t msg;
  char* buf;
  int bufLength;
};

// A handle that is no longer in `requests` has completed, been cancelled or been dropped. The
// mutex guards every field because lookup workers and the GUI thread both use them. `next` starts
// at 1 so that 0 stays the failure value.
struct TRegistry {
  std::mutex mutex;
  std::map<HANDLE, TRequest> requests;
  HANDLE next = 1;
  TAddressResolver hostHook;
  TServiceResolver serviceHook;
};

// Never destroyed: a worker may still finish while the process exits.
TRegistry& Registry() {
  static auto* registry = new TRegistry;
  return *registry;
}

// Lays the parts of an entry out in the caller's buffer, pointer-aligned.
class TBufferWriter {
 public:
  TBufferWriter(char* buf, int length) : begin_(buf), end_(buf + length), pos_(buf) {}
  // Rounds up with a mask, so align must be a power of two. Example, with begin_ 8-aligned and
  // pos_ at offset 5: Take(24, 8) aligns to offset 8 and moves pos_ to 32. needed_ becomes 32 and
  // always reports where the last Take ended, whether or not it fit.
  void* Take(size_t size, size_t align) {
    const auto address = reinterpret_cast<uintptr_t>(pos_);
    const uintptr_t aligned = (address + align - 1) & ~(uintptr_t{align} - 1);
    needed_ = static_cast<size_t>(aligned - reinterpret_cast<uintptr_t>(begin_)) + size;
    if (aligned + size > reinterpret_cast<uintptr_t>(end_)) {
      overflow_ = true;
      // After an overflow, pos_ sits at the end, so every later Take fails and returns nullptr as
      // well.
      pos_ = end_;
      return nullptr;
    }
    pos_ = reinterpret_cast<char*>(aligned + size);
    return reinterpret_cast<void*>(aligned);
  }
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

// Lays out the hostaddrs, then the address array, then the name. Every Take runs before anything
// is written, so on WSAENOBUFS the buffer stays untouched. An empty address list takes 0 bytes.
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

// The alias list has one slot, which holds only its nullptr terminator. The port is stored in
// network byte order.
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
  entry->s_port = static_cast<int16_t>(htons(port));
  entry->s_proto = storedProto;
  return 0;
}

// Both families in the resolver's order, each address once; the list is
// capped so that any entry fits the 1024-byte buffer.
int SystemResolveHost(const std::string& name, std::vector<TInetAddress>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // With a single socket type, getaddrinfo gives each address once instead of once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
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
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end() &&
        addresses.size() < 35) {
      addresses.push_back(address);
    }
  }
  ::freeaddrinfo(result);
  // This is also reached when getaddrinfo succeeds but returns no IPv4 or IPv6 entry.
  return addresses.empty() ? WSANO_DATA : 0;
}

uint16_t SystemResolveService(const std::string& name, const std::string& proto) {
  ::servent entry{};
  ::servent* found = nullptr;
  // Uses the reentrant call because several workers may look up services at once. Any failure,
  // including a scratch buffer that is too small, counts as an unknown service (0).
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
  TRegistry& reg = Registry();
  {
    // Find, erase, write and post all happen under one lock. WSACancelAsyncRequest either removes
    // the request first, so nothing is written or posted, or it waits until the post is done.
    // Erasing first also means a request can complete only once.
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.requests.find(handle);
    if (it == reg.requests.end()) return;
    const TRequest request = it->second;
    reg.requests.erase(it);
    size_t needed = 0;
    // When the lookup failed, nothing is written and the reported length is 0. When the buffer is
    // too small, the length carries the writer's needed count, capped to the 16-bit field.
    if (error == 0) error = write(request.buf, request.bufLength, needed);
    Post(request.window, request.msg, handle,
         WSAMAKEASYNCREPLY(static_cast<uint16_t>(std::min<size_t>(needed, 0xFFFF)),
                           static_cast<uint16_t>(error)));
  }
  WakeMessageWait();
}

HANDLE StartRequest(QObject* window, uint32_t msg, char* buf, int bufLength,
                    std::function<void(HANDLE)> work) {
  // Start-up is checked before the arguments, so before WSAStartup even bad arguments give
  // WSANOTINITIALISED.
  if (!SocketsStarted()) return FailRequest(WSANOTINITIALISED);
  if (window == nullptr || buf == nullptr || bufLength <= 0) {
    return FailRequest(WSAEINVAL);
  }
  WatchWindow(window);
  TRegistry& reg = Registry();
  HANDLE handle;
  {
    std::lock_guard<std::mutex> lock(reg.mutex);
    handle = reg.next++;
    // Skips 0 when the counter wraps, so a live handle is never the failure value.
    if (reg.next == 0) reg.next = 1;
    // The request is registered before the worker starts, so the worker's Complete is sure to find
    // it.
    reg.requests[handle] = TRequest{window, msg, buf, bufLength};
  }
  try {
    // The detached worker holds only the handle, so it never touches a request that was cancelled
    // or dropped meanwhile.
    std::thread([work = std::move(work), handle] { work(handle); }).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.requests.erase(handle);
    return FailRequest(WSAENOBUFS);
  }
  return handle;
}

}  // namespace

namespace winsock_detail {

// The lookup keeps running, but its later Complete finds no entry, so it neither writes the
// destroyed window's buffer nor posts to it.
void DropLookupsOf(QObject* window) {
  TRegistry& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  for (auto it = reg.requests.begin(); it != reg.requests.end();) {
    it = it->second.window == window ? reg.requests.erase(it) : std::next(it);
  }
}

void SetAddressResolver(TAddressResolver resolver) {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  Registry().hostHook = std::move(resolver);
}

void SetServiceResolver(TServiceResolver resolver) {
  std::lock_guard<std::mutex> lock(Registry().mutex);
  Registry().serviceHook = std::move(resolver);
}

}  // namespace winsock_detail

HANDLE WSAAsyncGetAddrsByName(QObject* window, uint32_t msg, const char* name, char* buf,
                              int bufLength) {
  // A null name gives WSAEFAULT even before start-up is checked. The name is copied now because
  // the worker outlives this call.
  if (name == nullptr) return FailRequest(WSAEFAULT);
  const std::string host = name;
  TAddressResolver hook;
  {
    std::lock_guard<std::mutex> lock(Registry().mutex);
    // The hook is copied when the request starts, so replacing it later does not affect lookups
    // already running.
    hook = Registry().hostHook;
  }
  return StartRequest(window, msg, buf, bufLength, [host, hook](HANDLE handle) {
    std::vector<TInetAddress> found;
    int error = hook ? hook(host, found) : SystemResolveHost(host, found);
    // A hook that returns 0 but finds no address also reports WSANO_DATA.
    if (error == 0 && found.empty()) error = WSANO_DATA;
    Complete(
        handle,
        [&](char* buf, int length, size_t& needed) {
          return WriteAddressEntry(buf, length, host, found, needed);
        },
        error);
  });
}

HANDLE WSAAsyncGetServByName(QObject* window, uint32_t msg, const char* name, const char* proto,
                             char* buf, int bufLength) {
  if (name == nullptr) return FailRequest(WSAEFAULT);
  const std::string service = name;
  // A null protocol means "tcp".
  const std::string protocol = proto ? proto : "tcp";
  TServiceResolver hook;
  {
    std::lock_guard<std::mutex> lock(Registry().mutex);
    hook = Registry().serviceHook;
  }
  return StartRequest(window, msg, buf, bufLength, [service, protocol, hook](HANDLE handle) {
    const uint16_t port = hook ? hook(service, protocol) : SystemResolveService(service, protocol);
    Complete(
        handle,
        [&](char* buf, int length, size_t& needed) {
          return WriteServiceEntry(buf, length, service, protocol, port, needed);
        },
        port == 0 ? WSANO_DATA : 0);
  });
}

int WSACancelAsyncRequest(HANDLE request) {
  TRegistry& reg = Registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  // Returns WSAEINVAL for a handle that is unknown, already completed, cancelled or dropped. The
  // worker itself keeps running, and its result is discarded.
  if (reg.requests.erase(request) == 0) return Fail(WSAEINVAL);
  return 0;
}

}  // namespace platform
