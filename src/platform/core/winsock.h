#pragma once

// A small Windows Sockets 1.1 work-alike over POSIX sockets and the Qt event
// loop: just the calls the socket client makes, with the same names, numbers
// and notification model.
//
// - Sockets are plain POSIX descriptors. WSAAsyncSelect() makes one
//   non-blocking and reports its events as a TWindowMessage posted to a
//   "notification window" (any QObject that lives on the GUI thread): WParam is
//   the socket, LParam holds the event in its low word and the error code in
//   its high word (WSAMAKESELECTREPLY).
// - Notifications are re-enabled the Windows way: after an FD_READ no further
//   FD_READ comes until the next recv(); after a send() that would block, one
//   FD_WRITE comes once the socket can take data again; FD_CONNECT and
//   FD_CLOSE come once each.
// - Addresses of both families travel as TInetAddress; sockets, connect and
//   the address lookup (WSAAsyncGetAddrsByName) work for IPv4 and IPv6.
// - Host and service lookups run on a worker thread and post their completion
//   to the window (WSAMAKEASYNCREPLY(length, error) in LParam, the request
//   handle in WParam), so the result arrives on the GUI thread. A cancelled
//   request never writes its buffer and never posts.
// - Errors come back through WSAGetLastError() as Windows Sockets codes.
//
// Every call except the lookup workers runs on the GUI thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

// Event bits of WSAAsyncSelect.
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

// Error codes (the subset this layer produces).
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// errno values without a Windows Sockets counterpart come back as this base
// plus errno; such numbers have no text and show as "Error #2xxxx".
constexpr int kUnmappedErrnoBase = 20000;

// The largest host or service entry a lookup writes (the Windows maximum).
constexpr int MAXGETHOSTSTRUCT = 1024;

struct WSADATA {
  uint16_t wVersion = 0;
  uint16_t wHighVersion = 0;
  char szDescription[257] = {};
  char szSystemStatus[129] = {};
  uint16_t iMaxSockets = 0;
  uint16_t iMaxUdpDg = 0;
};

// An IPv4 or IPv6 address in network byte order (4 or 16 bytes used).
struct TInetAddress {
  int16_t family = 0;  // AF_INET or AF_INET6; 0 when unset
  uint8_t bytes[16] = {};
  bool operator==(const TInetAddress& other) const;
  bool operator!=(const TInetAddress& other) const { return !(*this == other); }
};

// Host and service entries as the lookups write them into the caller's
// buffer: the structure first, then the strings and lists it points to.
// The entry WSAAsyncGetAddrsByName writes: every address of the name, both
// families, in the resolver's order.
struct hostaddrs {
  char* h_name;
  int32_t h_count;
  TInetAddress* h_addrs;
};

struct servent {
  char* s_name;
  char** s_aliases;
  int16_t s_port;  // network byte order
  char* s_proto;
};

using HANDLE = uintptr_t;

constexpr uint32_t WSAMAKESELECTREPLY(uint16_t event, uint16_t error) {
  return static_cast<uint32_t>(event) | (static_cast<uint32_t>(error) << 16);
}
constexpr uint32_t WSAMAKEASYNCREPLY(uint16_t length, uint16_t error) {
  return static_cast<uint32_t>(length) | (static_cast<uint32_t>(error) << 16);
}
constexpr uint16_t WSAGETSELECTEVENT(intptr_t lParam) {
  return static_cast<uint16_t>(lParam & 0xFFFF);
}
constexpr uint16_t WSAGETSELECTERROR(intptr_t lParam) {
  return static_cast<uint16_t>((lParam >> 16) & 0xFFFF);
}
constexpr uint16_t WSAGETASYNCERROR(intptr_t lParam) {
  return WSAGETSELECTERROR(lParam);
}

// Start-up counting: every successful WSAStartup needs one WSACleanup.
// Versions below 1.1 are refused with WSAVERNOTSUPPORTED.
int WSAStartup(uint16_t versionRequested, WSADATA* data);
int WSACleanup();

int WSAGetLastError();
void WSASetLastError(int code);

// Maps an errno value to its Windows Sockets code.
int WSAErrorFromErrno(int error);

// Needs a successful WSAStartup. AF_INET or AF_INET6, SOCK_STREAM only.
SOCKET socket(int af, int type, int protocol);
// SOCKET_ERROR with WSAEWOULDBLOCK means the connect goes on; FD_CONNECT
// tells how it ended.
int connect(SOCKET s, const sockaddr* name, int nameLength);
// Never raises SIGPIPE: a send to a closed or reset peer fails with
// WSAECONNRESET.
int send(SOCKET s, const char* buf, int len, int flags);
// flags may be 0 or MSG_PEEK. A connection error seen once stays: every
// later recv() fails with it.
int recv(SOCKET s, char* buf, int len, int flags);
int closesocket(SOCKET s);
uint32_t inet_addr(const char* cp);

// A strict dotted IPv4 or an IPv6 text (no brackets) as an address.
bool InetPton(const std::string& text, TInetAddress& address);
// Dotted text for IPv4, the recommended compressed form for IPv6.
std::string InetNtop(const TInetAddress& address);
// The socket address for connect(); returns its length (0 for no family).
int MakeSockAddr(const TInetAddress& address, uint16_t port, sockaddr_storage& storage);

// Registers the socket for the events in the mask (any other message number
// than 0 and a live window are needed) and makes it non-blocking.
int WSAAsyncSelect(SOCKET s, QObject* window, uint32_t msg, long events);

// Start a lookup; 0 when it cannot be started (see WSAGetLastError()).
// The address lookup finds the addresses of both families and writes a
// hostaddrs entry.
HANDLE WSAAsyncGetAddrsByName(QObject* window, uint32_t msg, const char* name, char* buf,
                              int bufLength);
HANDLE WSAAsyncGetServByName(QObject* window, uint32_t msg, const char* name, const char* proto,
                             char* buf, int bufLength);
// After it returns, the request neither writes its buffer nor posts.
int WSACancelAsyncRequest(HANDLE request);

}  // namespace platform
