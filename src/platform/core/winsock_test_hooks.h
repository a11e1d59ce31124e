#pragma once

// What the tests may change and count in the sockets layer: resolvers and
// host tables in place of the system's, so that no test depends on DNS, and
// the counts of sockets, sends and start-ups. The program never includes
// this header.

#include <arpa/inet.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/core/winsock.h"
#include "platform/core/winsock_internal.h"

namespace platform {

using winsock_detail::TAddressResolver;
using winsock_detail::TServiceResolver;

// An empty function goes back to the system's resolver. The hooks run on
// the lookup's worker thread and are taken when a request starts.
inline void SetAddressResolverHook(TAddressResolver hook) {
  winsock_detail::SetAddressResolver(std::move(hook));
}
inline void SetServiceResolverHook(TServiceResolver hook) {
  winsock_detail::SetServiceResolver(std::move(hook));
}

// A resolver of IPv4 addresses only (network byte order).
using THostResolver = std::function<int(const std::string& name, std::vector<uint32_t>& addresses)>;
inline void SetHostResolverHook(THostResolver hook) {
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

// The addresses of one host-table name: one text ("127.0.0.1") or several
// ({"::1", "127.0.0.1"}), dotted IPv4 or IPv6, in the order a lookup gives
// them.
struct THostAddresses {
  THostAddresses(const char* address) : Texts{address} {}             // NOLINT: implicit on purpose
  THostAddresses(std::string address) : Texts{std::move(address)} {}  // NOLINT
  THostAddresses(std::initializer_list<std::string> addresses) : Texts(addresses) {}
  std::vector<std::string> Texts;
};

inline std::string LowerName(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Names (without regard to case) mapped to their addresses; any other name
// is not found (11001). Likewise services to ports.
inline void SetHostTable(const std::map<std::string, THostAddresses>& table) {
  std::map<std::string, std::vector<TInetAddress>> lowered;
  for (const auto& [name, entry] : table) {
    std::vector<TInetAddress>& list = lowered[LowerName(name)];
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
    auto it = lowered.find(LowerName(name));
    if (it == lowered.end()) return WSAHOST_NOT_FOUND;
    addresses = it->second;
    return 0;
  });
}

inline void SetServiceTable(const std::map<std::string, uint16_t>& table) {
  std::map<std::string, uint16_t> lowered;
  for (const auto& [name, port] : table) lowered[LowerName(name)] = port;
  SetServiceResolverHook([lowered](const std::string& name, const std::string&) -> uint16_t {
    auto it = lowered.find(LowerName(name));
    return it == lowered.end() ? 0 : it->second;
  });
}

// Sockets created and not yet closed, send() calls so far, and WSAStartup
// calls not yet matched by WSACleanup.
int OpenSocketCount();
int SendCallCount();
int WSAStartupCount();

}  // namespace platform
