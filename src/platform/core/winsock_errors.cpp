// The error numbers of the sockets layer: the calling thread's last error
// and the tables that turn errno and getaddrinfo codes into Windows Sockets
// codes.

#include <netdb.h>

#include <cerrno>

#include "platform/core/winsock.h"
#include "platform/core/winsock_internal.h"

namespace platform {

namespace {
// Each thread keeps its own last error, so WSAGetLastError() reports only what the calling thread
// last set.
thread_local int t_lastError = 0;
}  // namespace

namespace winsock_detail {

// Returns SOCKET_ERROR (-1), so a call site can fail with a single `return Fail(code);`.
int Fail(int code) {
  t_lastError = code;
  return SOCKET_ERROR;
}

// Returns 0 because request handles start at 1, so 0 can mean that no request was started.
HANDLE FailRequest(int code) {
  t_lastError = code;
  return 0;
}

// Anything not listed here, for example EAI_FAIL, becomes WSANO_RECOVERY. The guarded codes are
// not defined on every system, and both mean the name exists but has no address, so both map to
// WSANO_DATA.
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

}  // namespace winsock_detail

int WSAGetLastError() {
  return t_lastError;
}
void WSASetLastError(int code) {
  t_lastError = code;
}

// Maps errno 0 to 0, so a caller may pass errno through without checking it first. EAGAIN and
// EINPROGRESS both give WSAEWOULDBLOCK, so a send that would block and a connect still going on
// report the same code. The bare numbers are Windows Sockets codes that have no named constant in
// the header.
int WSAErrorFromErrno(int error) {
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
    // For example, errno 2 has no case here and comes back as 20002.
    default:
      return kUnmappedErrnoBase + error;
  }
}

}  // namespace platform
