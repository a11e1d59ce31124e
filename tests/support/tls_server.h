#pragma once

// TLS on loopback for tests (and the benchmark): certificates made in the
// process with OpenSSL's API, a scripted TLS server and a CONNECT proxy.
//
//   testsupport::TTestPki& pki = testsupport::TestPki();   // sets SSL_CERT_FILE
//   testsupport::TTlsServer server(pki.Leaf("localhost"),
//       {testsupport::TStep::ReadRequest(), testsupport::TStep::Send(response)});
//   probe.SetURL(QString("https://localhost:%1/").arg(server.Port()));
//
// Pure POSIX, OpenSSL and the standard library: no Qt, no test framework.

#include <openssl/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"

namespace testsupport {

// A certificate and its key.
struct TCredential {
  std::shared_ptr<X509> Certificate;
  std::shared_ptr<EVP_PKEY> Key;
};

// What a made certificate looks like.
struct TCertificateShape {
  std::string CommonName = "localhost";
  // subjectAltName entries ("DNS:localhost", "IP:127.0.0.1").
  std::vector<std::string> Names = {"DNS:localhost", "IP:127.0.0.1"};
  // Validity, in seconds from now.
  long NotBeforeSeconds = -3600;
  long NotAfterSeconds = 24 * 3600;
  // Signed by the test CA, else by its own key.
  bool SignedByCa = true;
};

// The test CA of the process: made at the first call, written to a PEM file
// that SSL_CERT_FILE names from then on (before the first https ping of the
// process, as the client reads its trust store once).
class TTestPki {
 public:
  TTestPki();
  ~TTestPki();
  const std::string& CaFile() const { return caFile_; }
  const TCredential& Ca() const { return ca_; }
  TCredential Make(const TCertificateShape& shape) const;

 private:
  TCredential ca_;
  std::string folder_;
  std::string caFile_;
};
TTestPki& TestPki();

struct TTlsServerOptions {
  TCredential Credential;
  // Protocol versions offered (0: OpenSSL's bounds) and the cipher list
  // (empty: the default); TLS 1.0 and 1.1 need "DEFAULT:@SECLEVEL=0".
  int MinVersion = 0;
  int MaxVersion = 0;
  std::string Ciphers;
  // The certificate is sent with this many copies of the CA certificate
  // after it: a chain no client should take in.
  int ExtraChainCopies = 0;
  // Handshake bytes go out one at a time, this many ms apart.
  int DripMs = 0;
  // The connection closes once this many handshake bytes have gone out.
  size_t CloseAfterHandshakeBytes = static_cast<size_t>(-1);
  // Whether Close sends close_notify first.
  bool CloseNotify = true;
};

// A TLS server on a local address: every connection runs the handshake, then
// the script over TLS (steps Send, Wait, ReadRequest, Silent, Close; a script
// ends with a close). The records of Send steps in a row go out in one send.
// Each connection runs on a thread of its own.
class TTlsServer {
 public:
  TTlsServer(TTlsServerOptions options, TScript script, const std::string& address = "127.0.0.1");
  ~TTlsServer();
  TTlsServer(const TTlsServer&) = delete;
  TTlsServer& operator=(const TTlsServer&) = delete;

  uint16_t Port() const { return port_; }
  int ConnectionCount() const;
  // The plaintext each connection received after its handshake.
  std::vector<std::string> Requests() const;
  // The SNI name each connection's handshake carried ("" for none).
  std::vector<std::string> ServerNames() const;
  // The application protocol each connection agreed on through ALPN ("" for
  // none); the server speaks "http/1.1" alone.
  std::vector<std::string> Protocols() const;
  // Handshakes that completed.
  int Handshakes() const;

 private:
  struct TConnection;
  void AcceptLoop();
  void Serve(TConnection* connection);

  TTlsServerOptions options_;
  TScript script_;
  SSL_CTX* context_ = nullptr;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<TConnection>> connections_;
  std::atomic<int> handshakes_{0};
  std::thread acceptor_;
};

// An HTTP proxy on 127.0.0.1 that takes "CONNECT host:port" and answers with
// Status; on a 2xx status it connects to 127.0.0.1:port (whatever the host)
// and carries bytes both ways until either side closes.
class TConnectProxy {
 public:
  explicit TConnectProxy(std::string status = "200 Connection established");
  ~TConnectProxy();
  TConnectProxy(const TConnectProxy&) = delete;
  TConnectProxy& operator=(const TConnectProxy&) = delete;

  uint16_t Port() const { return port_; }
  // The request header of each connection.
  std::vector<std::string> Requests() const;

 private:
  void AcceptLoop();
  void Serve(int fd);

  std::string status_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace testsupport
