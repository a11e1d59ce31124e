#pragma once

#include <openssl/types.h>

#include <QByteArray>
#include <QString>

// One TLS client connection over memory buffers: the caller moves the bytes
// between them and its own socket, so nothing here ever waits or touches a
// socket. Records that arrive go in through Feed, records to send collect in
// Output; OpenSSL's want-read and want-write both come down to these two
// buffers (the output buffer takes everything, so only the socket side can
// have to wait before it can send).
class TTlsSession {
 public:
  // host: the site's host in its ASCII form, an IPv6 address without
  // brackets. A name goes out as SNI and must be on the certificate; an
  // address is checked against the certificate's IP addresses.
  TTlsSession(SSL_CTX* context, const QString& host);
  ~TTlsSession();
  TTlsSession(const TTlsSession&) = delete;
  TTlsSession& operator=(const TTlsSession&) = delete;

  // Whether the connection could be set up at all.
  bool Valid() const { return ssl_ != nullptr; }

  enum class TStep { Done, WantRead, Failed };
  // One step of the handshake with the bytes fed so far.
  TStep Handshake();
  // Plaintext from the records fed so far: the byte count, 0 once the peer
  // has closed (with or without close_notify), kWantRead when a record is
  // incomplete, kFailed on a record that is no valid TLS.
  static constexpr int kWantRead = -1;
  static constexpr int kFailed = -2;
  int Read(char* buffer, int length);
  // Encrypts all of data into Output.
  bool Write(const char* data, int length);

  // Records received from the peer; FeedEnd once the peer has closed.
  void Feed(const char* data, qsizetype length);
  void FeedEnd();
  // Records waiting to be sent, and how many of them were sent.
  const QByteArray& Output() const { return output_; }
  void Sent(qsizetype count) { output_.remove(0, count); }
  // Received bytes not yet read as plaintext (whole records or not).
  bool Pending() const;

  // After a failed handshake: whether the certificate was refused, and
  // OpenSSL's short reason (the verify text for a refused certificate,
  // "certificate is for another host" for a host or address mismatch).
  bool CertificateRefused() const { return certificateRefused_; }
  const QString& Reason() const { return reason_; }

 private:
  void CollectOutput();
  void NoteFailure();

  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;   // owned by ssl_
  BIO* out_ = nullptr;  // owned by ssl_
  QByteArray output_;
  bool certificateRefused_ = false;
  QString reason_;
};
