#pragma once

#include <openssl/types.h>

// The one client context of every https ping: TLS 1.2 or 1.3, the system
// trust store through OpenSSL's default verify paths (SSL_CERT_FILE and
// SSL_CERT_DIR name others), peer verification on, and a close without
// close_notify left to the answer's own framing. It is created at the first
// https ping, not at start-up, and kept for the life of the process; null
// when OpenSSL cannot create it.
SSL_CTX* TlsClientContext();
