// Costs of the https probe, measured against one loopback TLS server (TLS 1.3,
// a certificate of the process's own test CA for 127.0.0.1, which
// SSL_CERT_FILE names) in one run:
//  (a) CPU time while a probe waits 5 s on a server that never answers, once
//      during the handshake and once after it,
//  (b) the duration of a complete https ping next to a plain blocking OpenSSL
//      client doing the same (same server, certificate and checks, a new
//      connection each time),
//  (c) the system calls each client makes per ping, counted by running it
//      in a child process under `strace -c -f` (timed apart from (b)),
//  (d) the resident memory the first https ping adds (the client context and
//      the system's trust store; measured first, before the test CA is set).
// Run with build-dir/bench/bench_https_bench.
// `bench_https_bench --client probe|blocking PORT N CAFILE` is the child of
// (c): N pings to the server on PORT, nothing printed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/tag_http.h"
#include "net/tls_context_test_hooks.h"
#include "probe_measures.h"

// The test suite's loopback servers; the bench links only the program's
// libraries, so their sources are compiled in here.
#include "../tests/support/loopback_server.cpp"
#include "../tests/support/tls_server.cpp"

namespace {

using bench::Clock;
using bench::CpuSeconds;
using bench::Ms;
using bench::Result;
using testsupport::TStep;

// The resident set now (VmRSS), in KiB.
long ResidentKb() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  long kb = -1;
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof(line), status) != nullptr) {
    if (std::sscanf(line, "VmRSS: %ld", &kb) == 1) break;
  }
  if (status != nullptr) std::fclose(status);
  return kb;
}

const std::string kResponse = testsupport::HttpResponse(std::string(2048, 'b'));

std::string Request(uint16_t port) {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

// A plain blocking OpenSSL client with the probe's settings: TLS 1.2 or 1.3,
// the default verify paths, peer and address check, ALPN http/1.1.
SSL_CTX* BlockingContext() {
  static SSL_CTX* context = [] {
    SSL_CTX* c = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(c, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(c);
    SSL_CTX_set_options(c, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_verify(c, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_OFF);
    return c;
  }();
  return context;
}

bool BlockingFetch(uint16_t port, const std::string& request, size_t& received) {
  static const unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SSL* ssl = SSL_new(BlockingContext());
  SSL_set_alpn_protos(ssl, kAlpn, sizeof(kAlpn));
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
  SSL_set_fd(ssl, fd);
  size_t written = 0;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            SSL_connect(ssl) == 1 && SSL_write_ex(ssl, request.data(), request.size(), &written);
  received = 0;
  char buffer[16384];
  for (size_t n = 0; ok && SSL_read_ex(ssl, buffer, sizeof(buffer), &n) == 1;) received += n;
  SSL_free(ssl);
  ::close(fd);
  return ok;
}

// The child of (c): n pings, with the probe or the blocking client.
int RunClient(int argc, char** argv) {
  const auto port = static_cast<uint16_t>(std::atoi(argv[3]));
  ::setenv("SSL_CERT_FILE", argv[5], 1);
  return bench::RunClient(argc, argv, QStringLiteral("https://127.0.0.1:%1/").arg(port), [port] {
    size_t received = 0;
    BlockingFetch(port, Request(port), received);
  });
}

testsupport::TTlsServerOptions Tls13() {
  testsupport::TTlsServerOptions options;
  options.Credential = testsupport::TestPki().Make({});
  options.MinVersion = TLS1_3_VERSION;
  options.MaxVersion = TLS1_3_VERSION;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--client") return RunClient(argc, argv);
  QCoreApplication app(argc, argv);

  // (d) The first https ping, with the system's trust store; a server that
  // closes in the handshake is enough to build the context.
  {
    testsupport::TLoopbackServer closing({TStep::Read(5), TStep::Close()});
    TagHTTP probe;
    probe.SetURL(QStringLiteral("https://127.0.0.1:%1/").arg(closing.Port()));
    const long before = ResidentKb();
    const char* result = Result(probe);
    std::printf(
        "(d) first https ping (\"%s\"): resident memory %.1f MiB before, %.1f MiB added by the "
        "TLS context and the system trust store\n",
        result, before / 1024.0, (ResidentKb() - before) / 1024.0);
  }

  // From here on the client trusts the test CA alone.
  const std::string caFile = testsupport::TestPki().CaFile();
  ResetTlsClientContext();

  // (a) Servers that never answer: one silent from the start (the ping waits
  // in the handshake), one silent after the handshake (it waits for the
  // answer).
  {
    testsupport::TLoopbackServer silentHandshake({TStep::Silent()});
    testsupport::TTlsServer silentAnswer(Tls13(), {TStep::ReadRequest(), TStep::Silent()});
    const struct {
      const char* what;
      uint16_t port;
    } servers[] = {{"in the handshake", silentHandshake.Port()},
                   {"for the answer", silentAnswer.Port()}};
    for (const auto& s : servers) {
      TagHTTP probe;
      probe.SetTimeOut(5);
      probe.SetURL(QStringLiteral("https://127.0.0.1:%1/").arg(s.port));
      const double cpu = CpuSeconds();
      const auto start = Clock::now();
      const char* result = Result(probe);
      const double wall = Ms(Clock::now() - start) / 1000;
      std::printf(
          "(a) silent server, waiting %s, TimeOut 5: \"%s\" after %.2f s; CPU %.4f s (goal < 0.05 "
          "s)\n",
          s.what, result, wall, CpuSeconds() - cpu);
    }
  }

  testsupport::TTlsServer server(Tls13(), {TStep::ReadRequest(), TStep::Send(kResponse)});
  const uint16_t port = server.Port();
  std::printf("https probe on a loopback TLS 1.3 server (127.0.0.1:%u)\n", port);

  // (b) Complete pings, probe and blocking client taking turns.
  {
    const std::string request = Request(port);
    const int runs = 500;
    TagHTTP probe;
    probe.SetURL(QStringLiteral("https://127.0.0.1:%1/").arg(port));
    const bench::TMedians m = bench::TakeTurns(
        runs,
        [&] { return std::string(Result(probe)) == "complete" && probe.Body().size() == 2048; },
        [&] {
          size_t received = 0;
          return BlockingFetch(port, request, received) && received == kResponse.size();
        });
    std::printf(
        "(b) complete https ping, %d runs each (%d failed): probe median %.3f ms, blocking "
        "OpenSSL client median %.3f ms, ratio %.3f (goal <= 1.1)\n",
        runs, m.Failures, m.ProbeMs, m.BlockingMs, m.ProbeMs / m.BlockingMs);
  }

  // (c) The same pings, each client in a child process under strace: the
  // calls of n pings less those of none, per ping.
  {
    const int n = 200;
    std::printf("(c) system calls per ping (strace -c -f, %d pings less none):\n", n);
    double perPing[2] = {-1, -1};
    int k = 0;
    for (const char* kind : {"probe", "blocking"}) {
      const std::string client = std::string(kind) + " " + std::to_string(port) + " ";
      const long none = bench::CountSystemCalls(client + "0 " + caFile);
      const long many = bench::CountSystemCalls(client + std::to_string(n) + " " + caFile);
      if (none < 0 || many < 0) {
        std::printf("    %-8s: strace is not available here\n", kind);
        ++k;
        continue;
      }
      perPing[k++] = static_cast<double>(many - none) / n;
      std::printf("    %-8s: %.1f\n", kind, perPing[k - 1]);
    }
    if (perPing[0] > 0 && perPing[1] > 0) {
      std::printf("    ratio %.2f (goal <= 1.5)\n", perPing[0] / perPing[1]);
    }
  }
  return 0;
}
