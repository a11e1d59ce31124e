/*
 * Runs one OpenSSL client over two memory BIOs, so the caller carries every byte to and from its
 * own socket. The constructor sets up the SSL object and its peer check: an IP address check for
 * an address, or SNI with a hostname check for a name. Handshake, Read and Write each clear the
 * error queue, make one OpenSSL call, and then move whatever the library wrote into output_
 * through CollectOutput. Any failure is turned into certificateRefused_ and reason_ by
 * NoteFailure. The caller Feeds received bytes and steps Handshake until Done, then Writes and
 * Reads, sends Output and reports it through Sent, and calls FeedEnd once the peer has closed.
 */
#include "net/tls_session.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "platform/core/winsock.h"

namespace {

// The one application protocol the probe speaks, in ALPN's wire form.
constexpr unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

}  // namespace

TTlsSession::TTlsSession(SSL_CTX* context, const QString& host) {
  // With no context, ssl_ stays null, so Valid reports false and later calls have nothing to work
  // on.
  if (context == nullptr) return;
  ssl_ = SSL_new(context);
  in_ = BIO_new(BIO_s_mem());
  out_ = BIO_new(BIO_s_mem());
  // The BIOs are not attached yet, so ssl_ does not own them and each one is freed here (the
  // OpenSSL free calls accept null); ssl_ is then reset so that Valid is false.
  if (ssl_ == nullptr || in_ == nullptr || out_ == nullptr) {
    BIO_free(in_);
    BIO_free(out_);
    SSL_free(ssl_);
    ssl_ = nullptr;
    return;
  }
  // Until FeedEnd, an empty input buffer means "more to come".
  BIO_set_mem_eof_return(in_, -1);
  // From here on ssl_ owns both BIOs, which is why the destructor frees only ssl_.
  SSL_set_bio(ssl_, in_, out_);
  SSL_set_connect_state(ssl_);
  SSL_set_alpn_protos(ssl_, kAlpn, sizeof(kAlpn));
  const QByteArray name = host.toLatin1();
  platform::TInetAddress address;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  // A host that parses as an address is checked against the certificate's IP entries; anything
  // else is treated as a name.
  if (platform::InetPton(name.toStdString(), address)) {
    // No SNI for an address (RFC 6066): the certificate must name the address.
    X509_VERIFY_PARAM_set1_ip_asc(param, name.constData());
  } else {
    SSL_set_tlsext_host_name(ssl_, name.constData());
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, name.constData(), static_cast<size_t>(name.size()));
  }
}

TTlsSession::~TTlsSession() {
  SSL_free(ssl_);
}

TTlsSession::TStep TTlsSession::Handshake() {
  // Clearing first means NoteFailure's ERR_peek_error sees only what this call queued.
  ERR_clear_error();
  const int result = SSL_do_handshake(ssl_);
  // Drained before the result is looked at: the first call writes the ClientHello even though it
  // then wants to read.
  CollectOutput();
  if (result == 1) return TStep::Done;
  if (SSL_get_error(ssl_, result) == SSL_ERROR_WANT_READ) return TStep::WantRead;
  NoteFailure();
  return TStep::Failed;
}

int TTlsSession::Read(char* buffer, int length) {
  ERR_clear_error();
  size_t got = 0;
  const int result = SSL_read_ex(ssl_, buffer, static_cast<size_t>(length), &got);
  // A key update or a ticket may want an answer.
  CollectOutput();
  if (result == 1) return static_cast<int>(got);
  switch (SSL_get_error(ssl_, result)) {
    // With a context that sets SSL_OP_IGNORE_UNEXPECTED_EOF, as TlsClientContext's does, a close
    // without close_notify after FeedEnd also ends up here.
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    case SSL_ERROR_WANT_READ:
      return kWantRead;
    default:
      NoteFailure();
      return kFailed;
  }
}

bool TTlsSession::Write(const char* data, int length) {
  ERR_clear_error();
  size_t written = 0;
  const bool ok = SSL_write_ex(ssl_, data, static_cast<size_t>(length), &written) == 1;
  CollectOutput();
  if (!ok) NoteFailure();
  return ok;
}

void TTlsSession::Feed(const char* data, qsizetype length) {
  BIO_write(in_, data, static_cast<int>(length));
}

void TTlsSession::FeedEnd() {
  // With 0 as the EOF return, an empty in_ now reads as the end of the stream rather than as
  // want-read.
  BIO_set_mem_eof_return(in_, 0);
}

bool TTlsSession::Pending() const {
  // SSL_has_pending covers record data already inside ssl_; BIO_ctrl_pending covers fed bytes that
  // OpenSSL has not taken yet.
  return SSL_has_pending(ssl_) == 1 || BIO_ctrl_pending(in_) > 0;
}

void TTlsSession::CollectOutput() {
  const size_t waiting = BIO_ctrl_pending(out_);
  if (waiting == 0) return;
  const qsizetype kept = output_.size();
  output_.resize(kept + static_cast<qsizetype>(waiting));
  // output_ first grows by the waiting count and is then cut to what was really read: 10 bytes
  // kept and 517 waiting grow it to 527; a negative n cuts it back to 10.
  const int n = BIO_read(out_, output_.data() + kept, static_cast<int>(waiting));
  output_.resize(kept + std::max(n, 0));
}

void TTlsSession::NoteFailure() {
  // A handshake stopped by certificate verification leaves a result other than X509_V_OK; any
  // other failure falls through to the error queue.
  const long verify = SSL_get_verify_result(ssl_);
  certificateRefused_ = verify != X509_V_OK;
  if (certificateRefused_) {
    const bool otherHost =
        verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH;
    reason_ = otherHost ? QStringLiteral("certificate is for another host")
                        : QString::fromLatin1(X509_verify_cert_error_string(verify));
    return;
  }
  // The first error of the queue says what went wrong; the others follow
  // from it. Only its reason text: no library, file or line.
  const unsigned long error = ERR_peek_error();
  const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
  // The reason text comes from the library when it has one, else "error N" with the bare reason
  // code, else, with an empty queue, the failure is taken as the connection ending.
  reason_ = reason != nullptr ? QString::fromLatin1(reason)
            : error != 0      ? QStringLiteral("error %1").arg(ERR_GET_REASON(error))
                              : QStringLiteral("unexpected end of the connection");
}
