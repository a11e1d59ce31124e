#include "net/tls_context.h"

#include <openssl/ssl.h>

#include <memory>

#include "net/tls_context_test_hooks.h"

namespace {

struct TContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

// The probes run on the GUI thread only, so the context needs no lock.
std::unique_ptr<SSL_CTX, TContextFree>& Context() {
  static std::unique_ptr<SSL_CTX, TContextFree> context;
  return context;
}

SSL_CTX* NewContext() {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) return nullptr;
  const bool ok = SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) == 1 &&
                  SSL_CTX_set_default_verify_paths(context) == 1;
  if (!ok) {
    SSL_CTX_free(context);
    return nullptr;
  }
  // Many servers end a "Connection: close" answer without close_notify; the
  // answer's own framing tells whether it is whole.
  SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  // One connection per ping: a session would never be resumed.
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  return context;
}

}  // namespace

SSL_CTX* TlsClientContext() {
  if (!Context()) Context().reset(NewContext());
  return Context().get();
}

bool TlsClientContextCreated() {
  return Context() != nullptr;
}

void ResetTlsClientContext() {
  Context().reset();
}
