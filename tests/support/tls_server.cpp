// The include is relative so that the benchmark can compile this file too.
#include "tls_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

// Wraps a raw certificate in a shared_ptr whose deleter is X509_free, so the certificate is
// released when the last TCredential holding it goes away.
std::shared_ptr<X509> Owned(X509* certificate) {
  return std::shared_ptr<X509>(certificate, X509_free);
}

// Builds one X.509 v3 extension from OpenSSL's config-string form and appends it to certificate.
// The context names the issuer as well as the subject, which values such as the "hash" subject key
// identifier rely on. A value OpenSSL cannot parse throws; after adding, the local extension is
// freed.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) throw std::runtime_error(std::string("bad extension ") + value);
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for key, signed by signer (itself when signer has none).
TCredential MakeCertificate(const TCertificateShape& shape, const TCredential* signer, bool ca) {
  // Process-wide counter, so each certificate made here gets its own serial number (1, 2, 3, ...).
  // It is atomic so that concurrent callers never share a serial.
  static std::atomic<long> serial{1};
  TCredential made;
  // Each credential gets a fresh P-256 EC key, so the CA and every leaf have keys of their own.
  made.Key = std::shared_ptr<EVP_PKEY>(EVP_EC_gen("P-256"), EVP_PKEY_free);
  made.Certificate = Owned(X509_new());
  X509* x = made.Certificate.get();
  // Version field 2 means an X.509 v3 certificate, which the extensions added below require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  // Validity is relative to now. With the default shape (-3600, 86400) the certificate is valid
  // from one hour ago until one day ahead. A positive NotBeforeSeconds makes a not-yet-valid
  // certificate, and a negative NotAfterSeconds makes an expired one.
  X509_gmtime_adj(X509_getm_notBefore(x), shape.NotBeforeSeconds);
  X509_gmtime_adj(X509_getm_notAfter(x), shape.NotAfterSeconds);
  X509_set_pubkey(x, made.Key.get());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(shape.CommonName.c_str()), -1,
                             -1, 0);
  // Without a signer the certificate is its own issuer: its subject name becomes the issuer name,
  // and its own key signs it below.
  X509* issuer = signer != nullptr ? signer->Certificate.get() : x;
  X509_set_issuer_name(x, X509_get_subject_name(issuer));
  // A CA certificate gets critical basic constraints and a key usage that allows certificate
  // signing, plus a subject key identifier. A leaf gets CA:FALSE and the subject alternative names
  // instead.
  if (ca) {
    AddExtension(x, issuer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(x, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(x, issuer, NID_subject_key_identifier, "hash");
  } else {
    AddExtension(x, issuer, NID_basic_constraints, "CA:FALSE");
    std::string names;
    for (const std::string& name : shape.Names) names += (names.empty() ? "" : ",") + name;
    if (!names.empty()) AddExtension(x, issuer, NID_subject_alt_name, names.c_str());
  }
  // Signing comes last, after every field and extension is set, because the signature covers them
  // all.
  X509_sign(x, signer != nullptr ? signer->Key.get() : made.Key.get(), EVP_sha256());
  return made;
}

// Listens on a local IPv4 or IPv6 address, any free port.
int Listen(const std::string& text, uint16_t* port) {
  // Both address families share one sockaddr_storage. length starts at the IPv4 size and grows
  // only when the text parses as IPv6.
  sockaddr_storage storage{};
  socklen_t length = sizeof(sockaddr_in);
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
  auto* in = reinterpret_cast<sockaddr_in*>(&storage);
  if (::inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    length = sizeof(sockaddr_in6);
  } else if (::inet_pton(AF_INET, text.c_str(), &in->sin_addr) == 1) {
    in->sin_family = AF_INET;
  } else {
    throw std::runtime_error("not an address: " + text);
  }
  // The port stays 0, so bind lets the kernel pick a free port, which getsockname then reads back
  // into *port. A socket, bind or listen failure throws.
  const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::listen(fd, 64) != 0) {
    throw std::runtime_error("cannot listen on " + text);
  }
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  *port = ntohs(storage.ss_family == AF_INET6 ? in6->sin6_port : in->sin_port);
  return fd;
}

// Waits for a connection on listenFd; -1 once the stop pipe is written.
int AcceptOrStop(int listenFd, int stopFd) {
  // Blocks with no timeout on both the listening socket and the read end of the stop pipe, and
  // retries poll on any error such as EINTR. When the stop pipe is readable, -1 is returned even
  // if a connection is also waiting, so a stop always wins.
  pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0) {
  }
  if (fds[1].revents != 0) return -1;
  // accept4 also returns -1 on failure, which callers treat the same as a stop: their loop ends.
  return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

// Loops because send may write only part of the buffer. MSG_NOSIGNAL turns a write to a closed
// peer into an error return instead of a SIGPIPE that would end the test process. Returns false on
// the first error or zero-byte send.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Writes one byte to the stop pipe to wake AcceptOrStop, then joins the acceptor thread. The
// destructors call this before walking their connection lists, so no new connection can be added
// while they do.
void StopAcceptor(int stopPipe[2], std::thread& acceptor) {
  if (stopPipe[1] >= 0) {
    const char stop = 1;
    (void)!::write(stopPipe[1], &stop, 1);
  }
  if (acceptor.joinable()) acceptor.join();
}

}  // namespace

// Makes the self-signed CA and writes it as PEM into a fresh folder under /tmp made by mkdtemp. It
// then points SSL_CERT_FILE at that file, overwriting any value already set. Throws if the folder
// or the file cannot be made.
TTestPki::TTestPki() {
  TCertificateShape shape;
  shape.CommonName = "Vimble Test CA";
  ca_ = MakeCertificate(shape, nullptr, true);
  char folder[] = "/tmp/vimble-tls-XXXXXX";
  if (::mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = folder;
  caFile_ = folder_ + "/ca.pem";
  FILE* file = std::fopen(caFile_.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("cannot write " + caFile_);
  PEM_write_X509(file, ca_.Certificate.get());
  std::fclose(file);
  ::setenv("SSL_CERT_FILE", caFile_.c_str(), 1);
}

// The PEM file is removed first, so the folder is empty and rmdir can remove it.
TTestPki::~TTestPki() {
  std::remove(caFile_.c_str());
  ::rmdir(folder_.c_str());
}

// Leaves are never CA certificates. SignedByCa chooses between the test CA as signer and a
// self-signed leaf.
TCredential TTestPki::Make(const TCertificateShape& shape) const {
  return MakeCertificate(shape, shape.SignedByCa ? &ca_ : nullptr, false);
}

// A function-local static: the CA is made and SSL_CERT_FILE set on the first call only, and every
// later call returns that same object.
TTestPki& TestPki() {
  static TTestPki pki;
  return pki;
}

// Per-connection state. The Serve thread writes Request, ServerName and Protocol under mutex_, and
// the accessors read them under the same lock.
struct TTlsServer::TConnection {
  int Fd = -1;
  std::string Request;
  std::string ServerName;
  std::string Protocol;
  std::thread Thread;
};

// The SSL context is set up from the options before the socket opens. The acceptor thread starts
// last, once listenFd_ and stopPipe_ are ready for it.
TTlsServer::TTlsServer(TTlsServerOptions options, TScript script, const std::string& address)
    : options_(std::move(options)), script_(std::move(script)) {
  context_ = SSL_CTX_new(TLS_server_method());
  if (options_.MinVersion != 0) SSL_CTX_set_min_proto_version(context_, options_.MinVersion);
  if (options_.MaxVersion != 0) SSL_CTX_set_max_proto_version(context_, options_.MaxVersion);
  if (!options_.Ciphers.empty()) SSL_CTX_set_cipher_list(context_, options_.Ciphers.c_str());
  SSL_CTX_set_alpn_select_cb(
      context_,
      [](SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
         unsigned int inLength, void*) {
        // The server's own ALPN list in wire form: a length byte, then the name. A client that
        // offers no matching protocol gets NOACK, and the handshake goes on with no protocol
        // chosen.
        static const unsigned char kOwn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
        unsigned char* chosen = nullptr;
        const int result =
            SSL_select_next_proto(&chosen, outLength, kOwn, sizeof(kOwn), in, inLength);
        *out = chosen;
        return result == OPENSSL_NPN_NEGOTIATED ? SSL_TLSEXT_ERR_OK : SSL_TLSEXT_ERR_NOACK;
      },
      nullptr);
  SSL_CTX_use_certificate(context_, options_.Credential.Certificate.get());
  SSL_CTX_use_PrivateKey(context_, options_.Credential.Key.get());
  // Example: ExtraChainCopies 2 makes the server send leaf, CA, CA.
  for (int i = 0; i < options_.ExtraChainCopies; ++i) {
    // The context takes each certificate it is given.
    SSL_CTX_add_extra_chain_cert(context_, X509_dup(TestPki().Ca().Certificate.get()));
  }
  // Listen may throw, which leaves the constructor before any thread has started.
  listenFd_ = Listen(address, &port_);
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The order matters. The acceptor is stopped and joined first, so connections_ no longer grows.
// stopping_ with notify_all cuts short any Wait step, and shutdown wakes threads blocked in recv.
// Only then are the threads joined and the sockets closed. The context is freed last because Serve
// threads use it until they return.
TTlsServer::~TTlsServer() {
  StopAcceptor(stopPipe_, acceptor_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    stopped_.notify_all();
    for (auto& c : connections_) ::shutdown(c->Fd, SHUT_RDWR);
  }
  // This loop runs without the lock because the acceptor is already joined, so nothing else
  // changes the vector now.
  for (auto& c : connections_) {
    c->Thread.join();
    ::close(c->Fd);
  }
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
  SSL_CTX_free(context_);
}

// Each accepted socket gets a TConnection and its own Serve thread, both made under mutex_ so the
// accessors never see a half-made entry. The vector holds unique_ptrs, so the TConnection address
// handed to the thread stays valid when the vector grows.
void TTlsServer::AcceptLoop() {
  for (;;) {
    const int fd = AcceptOrStop(listenFd_, stopPipe_[0]);
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(std::make_unique<TConnection>());
    TConnection* c = connections_.back().get();
    c->Fd = fd;
    c->Thread = std::thread([this, c] { Serve(c); });
  }
}

void TTlsServer::Serve(TConnection* c) {
  // TLS runs over memory BIOs: OpenSSL reads ciphertext from in and writes to out. This method
  // moves the bytes between those BIOs and the socket itself, which is what lets flush cap or drip
  // handshake bytes.
  SSL* ssl = SSL_new(context_);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  SSL_set_accept_state(ssl);
  size_t handshakeSent = 0;
  // Sends what TLS produced; false when the connection is to end.
  const auto flush = [&](bool handshake) {
    // Drains everything pending in out. During the handshake, at most CloseAfterHandshakeBytes go
    // out in total across calls. For example, with a limit of 100 and a first flight of 300 bytes,
    // room is 100. With DripMs set, handshake bytes go one per send, with a sleep after each.
    std::string bytes(BIO_ctrl_pending(out), '\0');
    if (!bytes.empty()) BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
    size_t room = bytes.size();
    if (handshake) {
      room = std::min(room, options_.CloseAfterHandshakeBytes - handshakeSent);
      handshakeSent += room;
    }
    bool ok = true;
    if (handshake && options_.DripMs > 0) {
      for (size_t i = 0; i < room && ok; ++i) {
        ok = SendAll(c->Fd, bytes.data() + i, 1);
        SleepMs(options_.DripMs);
      }
    } else {
      ok = SendAll(c->Fd, bytes.data(), room);
    }
    // True only when every byte went out, so a flight that was cut short ends the connection.
    return ok && room == bytes.size();
  };
  // Moves one socket read into the in BIO. Returns false when the peer has closed or recv failed.
  const auto receive = [&] {
    char block[16384];
    const ssize_t n = ::recv(c->Fd, block, sizeof(block), 0);
    if (n > 0) BIO_write(in, block, static_cast<int>(n));
    return n > 0;
  };
  bool up = false;
  // Drives the handshake step by step: the output of each attempt is flushed, and only a wanted
  // read is answered with more socket bytes. Any other error, a closed peer or a cut flush leaves
  // up false.
  for (;;) {
    const int result = SSL_do_handshake(ssl);
    if (!flush(true)) break;
    if (result == 1) {
      up = true;
      break;
    }
    if (SSL_get_error(ssl, result) != SSL_ERROR_WANT_READ || !receive()) break;
  }
  {
    // SNI and ALPN are recorded even when the handshake failed, as "" for whatever never arrived.
    std::lock_guard<std::mutex> lock(mutex_);
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    c->ServerName = name != nullptr ? name : "";
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(ssl, &protocol, &length);
    c->Protocol.assign(reinterpret_cast<const char*>(protocol), length);
  }
  // handshakes_ is atomic, so it is counted without mutex_.
  if (up) ++handshakes_;
  // Plaintext until the request's empty line, or any at all.
  const auto read = [&](bool wholeRequest) {
    // Appends decrypted bytes to Request under mutex_. With wholeRequest it returns true as soon
    // as Request holds "\r\n\r\n". Otherwise it keeps reading until the peer stops or an error
    // occurs, and then returns false.
    for (;;) {
      char block[4096];
      size_t got = 0;
      if (SSL_read_ex(ssl, block, sizeof(block), &got) == 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        c->Request.append(block, got);
        if (wholeRequest && c->Request.find("\r\n\r\n") != std::string::npos) return true;
      } else if (SSL_get_error(ssl, 0) != SSL_ERROR_WANT_READ || !receive()) {
        return false;
      }
    }
  };
  bool closed = false;
  // The script runs only after a completed handshake. It stops at the first failed flush or read,
  // and after a Silent or closing step.
  for (size_t i = 0; up && i < script_.size() && !closed; ++i) {
    const TStep& step = script_[i];
    // Records of Send steps in a row leave together, in one send.
    if (step.Kind != TStep::TKind::Send) up = flush(false);
    switch (step.Kind) {
      case TStep::TKind::Send: {
        size_t written = 0;
        // This only encrypts into the out BIO; nothing reaches the socket until a later flush.
        SSL_write_ex(ssl, step.Bytes.data(), step.Bytes.size(), &written);
        break;
      }
      case TStep::TKind::Wait: {
        // Cut short when the server ends.
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate ends the wait as soon as the destructor sets stopping_, instead of after
        // the full step.Ms.
        stopped_.wait_for(lock, std::chrono::milliseconds(step.Ms), [this] { return stopping_; });
        break;
      }
      case TStep::TKind::ReadRequest:
        up = read(true);
        break;
      case TStep::TKind::Silent:
        // Takes whatever the client sends until it stops, then closes without answering.
        read(false);
        closed = true;
        break;
      // Any other step kind ends the script.
      default:
        closed = true;
        break;
    }
  }
  // Sends any records left over from trailing Send steps.
  if (up) up = flush(false);
  // close_notify goes out only while the connection is still up; otherwise the socket just closes.
  if (up && options_.CloseNotify) {
    SSL_shutdown(ssl);
    flush(false);
  }
  // FIN, then wait for the peer to close too.
  ::shutdown(c->Fd, SHUT_WR);
  // Draining until recv returns 0 or an error keeps the socket open until the client closes its
  // side. The destructor's SHUT_RDWR also ends this wait.
  char drain[4096];
  while (::recv(c->Fd, drain, sizeof(drain), 0) > 0) {
  }
  // The SSL object owns the two BIOs given to SSL_set_bio and frees them with it. The socket stays
  // open until the destructor closes it.
  SSL_free(ssl);
}

// Counts every accepted connection, including those whose handshake failed.
int TTlsServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(connections_.size());
}

// One entry per connection, in accept order, which is the same order ServerNames and Protocols
// use.
std::vector<std::string> TTlsServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> result;
  for (const auto& c : connections_) result.push_back(c->Request);
  return result;
}

std::vector<std::string> TTlsServer::ServerNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> result;
  for (const auto& c : connections_) result.push_back(c->ServerName);
  return result;
}

std::vector<std::string> TTlsServer::Protocols() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> result;
  for (const auto& c : connections_) result.push_back(c->Protocol);
  return result;
}

int TTlsServer::Handshakes() const {
  return handshakes_;
}

// Like TTlsServer, listens on a kernel-chosen loopback port and starts the acceptor last.
TConnectProxy::TConnectProxy(std::string status) : status_(std::move(status)) {
  listenFd_ = Listen("127.0.0.1", &port_);
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Same order as ~TTlsServer: stop the acceptor, shut down every client socket to wake threads
// blocked on it, join the threads, then close the descriptors.
TConnectProxy::~TConnectProxy() {
  StopAcceptor(stopPipe_, acceptor_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : threads_) t.join();
  for (const int fd : fds_) ::close(fd);
  ::close(listenFd_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

// The client socket is recorded and its thread started under mutex_, so the destructor sees every
// socket it must shut down.
void TConnectProxy::AcceptLoop() {
  for (;;) {
    const int fd = AcceptOrStop(listenFd_, stopPipe_[0]);
    if (fd < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    fds_.push_back(fd);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

// Reads one byte at a time, so nothing after the header's blank line is taken from the socket.
// Bytes the client sends early, such as a TLS ClientHello, stay there for the relay.
void TConnectProxy::Serve(int fd) {
  std::string request;
  char c = 0;
  while (request.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) request += c;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The request is recorded even when its header never completed.
    requests_.push_back(request);
  }
  // Only a status starting with '2' opens the tunnel. Any other status gets Content-Length: 0, so
  // the client sees an empty body, and the connection ends after the answer.
  const bool open = status_.front() == '2';
  const std::string answer =
      "HTTP/1.1 " + status_ + "\r\n" + (open ? "" : "Content-Length: 0\r\n") + "\r\n";
  // Finds the port. The search starts at 8, just past "CONNECT ", and the port follows the last
  // colon before the next space. Example: "CONNECT localhost:4433 HTTP/1.1" has that space at 22
  // and the colon at 17, so atoi reads 4433 and stops at the space.
  const size_t space = request.find(' ', 8);
  const size_t colon = request.rfind(':', space);
  if (!SendAll(fd, answer.data(), answer.size()) || !open || colon == std::string::npos) return;
  const int site = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(request.c_str() + colon + 1)));
  // The host named in the request is ignored; the tunnel always goes to loopback.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(site, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    // Relays both ways: whichever side is readable is copied to the other. The first zero-byte or
    // failed recv, or any failed send, ends the relay in both directions.
    pollfd fds[2] = {{fd, POLLIN, 0}, {site, POLLIN, 0}};
    bool going = true;
    while (going && ::poll(fds, 2, -1) > 0) {
      for (int i = 0; i < 2 && going; ++i) {
        if (fds[i].revents == 0) continue;
        char block[16384];
        const ssize_t n = ::recv(fds[i].fd, block, sizeof(block), 0);
        going = n > 0 && SendAll(fds[1 - i].fd, block, static_cast<size_t>(n));
      }
    }
  }
  ::close(site);
  ::shutdown(fd, SHUT_WR);
}

std::vector<std::string> TConnectProxy::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

}  // namespace testsupport
