#pragma once

// What the tests may reach of the TLS client context; the program never
// includes this header.

// Whether the context has been created yet.
bool TlsClientContextCreated();
// Drops the context: the next https ping builds a new one, reading the trust
// store (SSL_CERT_FILE, SSL_CERT_DIR) again.
void ResetTlsClientContext();
