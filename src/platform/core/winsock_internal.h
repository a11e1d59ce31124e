#pragma once

// What the parts of the sockets layer share with each other (and with its
// test hooks); the program includes winsock.h only.

#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/winsock.h"

namespace platform::winsock_detail {

// Sets the calling thread's last error; SOCKET_ERROR (0 for a request).
int Fail(int code);
HANDLE FailRequest(int code);

// A getaddrinfo error as the lookup error code (11001..11004, or
// WSAENOBUFS).
int LookupErrorFromGai(int code);

// Whether WSAStartup has run more often than WSACleanup.
bool SocketsStarted();

// Watches the window for destruction: a destroyed window loses its socket
// registrations and its outstanding lookups.
void WatchWindow(QObject* window);
// Drops the outstanding lookups of a destroyed window.
void DropLookupsOf(QObject* window);

// Resolvers that replace the system's on the lookup workers (empty: the
// system's). The host resolver fills the addresses (network byte order) and
// returns 0, or returns a lookup error code (11001..11004); the service
// resolver returns a port in host byte order, or 0 when the service is
// unknown. They are taken when a request starts.
using TAddressResolver =
    std::function<int(const std::string& name, std::vector<TInetAddress>& addresses)>;
using TServiceResolver = std::function<uint16_t(const std::string& name, const std::string& proto)>;
void SetAddressResolver(TAddressResolver resolver);
void SetServiceResolver(TServiceResolver resolver);

}  // namespace platform::winsock_detail
