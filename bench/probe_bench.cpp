// Costs of the HTTP probe, measured against one loopback server in one run:
//  (a) CPU time while a probe waits on a server that accepts and never answers,
//  (b) the duration of a complete probe next to a plain blocking socket client
//      doing the same request,
//  (c) peak memory while a server streams a body without end until the
//      probe ends it at the body bound,
//  (d) the system calls each client makes per request, counted by running it
//      in a child process under `strace -c -f` (timed apart from (b)).
// Run with ./vimble.sh bench (or build-dir/bench/bench_probe_bench).
// `bench_probe_bench --client probe|blocking PORT N` is the child of (d): N
// requests to the server on PORT, nothing printed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/tag_http.h"
#include "probe_measures.h"

// The test suite's scripted loopback server; the bench links only the
// program's libraries, so its source is compiled in here.
#include "../tests/support/loopback_server.cpp"

namespace {

using bench::Clock;
using bench::CpuSeconds;
using bench::Ms;
using bench::Result;
using testsupport::TLoopbackServer;
using testsupport::TStep;

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// A response of about 1 KiB of header and 10 KiB of body.
std::string PageResponse() {
  std::string header = "HTTP/1.1 200 OK\r\nServer: loopback\r\nContent-Type: text/html\r\n";
  for (int i = 0; header.size() < 1000; ++i) {
    header += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'f') + "\r\n";
  }
  header += "Content-Length: 10240\r\nConnection: close\r\n\r\n";
  return header + std::string(10240, 'b');
}

// What a plain blocking client does: connect, send the request, read until
// the server closes.
bool BlockingFetch(uint16_t port, const std::string& request, size_t& received) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(request.size());
  received = 0;
  char buffer[16384];
  for (ssize_t n; ok && (n = ::recv(fd, buffer, sizeof(buffer), 0)) != 0;) {
    if (n < 0)
      ok = false;
    else
      received += static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

std::string Request(uint16_t port) {
  return "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

// The child of (d): n requests, with the probe or the blocking client.
int RunClient(int argc, char** argv) {
  const auto port = static_cast<uint16_t>(std::atoi(argv[3]));
  return bench::RunClient(argc, argv, QStringLiteral("http://127.0.0.1:%1/index.html").arg(port),
                          [port] {
                            size_t received = 0;
                            BlockingFetch(port, Request(port), received);
                          });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--client") return RunClient(argc, argv);
  QCoreApplication app(argc, argv);
  TLoopbackServer server;
  const QString url = QStringLiteral("http://127.0.0.1:%1/index.html").arg(server.Port());
  std::printf("HTTP probe on a loopback server (127.0.0.1:%u)\n", server.Port());

  // (a) A server that accepts, reads the request and never answers.
  {
    server.SetScript({TStep::ReadRequest(), TStep::Silent()});
    TagHTTP probe;
    probe.SetTimeOut(5);
    probe.SetURL(url);
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    const char* result = Result(probe);
    const double wall = Ms(Clock::now() - start) / 1000;
    std::printf("(a) silent server, TimeOut 5: \"%s\" after %.2f s; CPU %.4f s (goal < 0.05 s)\n",
                result, wall, CpuSeconds() - cpu);
  }

  // (b) Complete exchanges, probe and blocking client taking turns.
  {
    const std::string response = PageResponse();
    server.SetScript(testsupport::HttpReply(response));
    const std::string request = Request(server.Port());
    const int runs = 1000;
    TagHTTP probe;
    probe.SetURL(url);
    const bench::TMedians m = bench::TakeTurns(
        runs,
        [&] { return std::string(Result(probe)) == "complete" && probe.Body().size() == 10240; },
        [&] {
          size_t received = 0;
          return BlockingFetch(server.Port(), request, received) && received == response.size();
        });
    const int failures = m.Failures;
    const double p = m.ProbeMs;
    const double b = m.BlockingMs;
    std::printf(
        "(b) complete exchange, %zu-byte header + 10240-byte body, %d runs each (%d failed):\n"
        "    probe median %.3f ms, blocking client median %.3f ms: %.3f ms added (goal < 1 ms),"
        " ratio %.2f (goal <= 1.5)\n",
        response.size() - 10240, runs, failures, p, b, p - b, p / b);

    // (d) The same exchange, each client in a child process under strace: the
    // calls of n requests less those of none, per request.
    const int n = 200;
    std::printf("(d) system calls per request (strace -c -f, %d requests less none):\n", n);
    for (const char* kind : {"probe", "blocking"}) {
      const std::string client = std::string(kind) + " " + std::to_string(server.Port()) + " ";
      const long none = bench::CountSystemCalls(client + "0");
      const long many = bench::CountSystemCalls(client + std::to_string(n));
      if (none < 0 || many < 0) {
        std::printf("    %-8s: strace is not available here\n", kind);
        continue;
      }
      std::printf("    %-8s: %.1f%s\n", kind, static_cast<double>(many - none) / n,
                  std::string(kind) == "probe" ? " (goal < 50)" : "");
    }
  }

  // (c) A server that streams a body without end.
  {
    server.SetScript(
        {TStep::ReadRequest(),
         TStep::Send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n"),
         TStep::Stream(std::string(65536, 's'))});
    TagHTTP probe;
    probe.SetTimeOut(5);
    probe.SetURL(url);
    int32_t total = 0;
    probe.OnReceiving = [&](QObject*, int32_t t) { total = t; };
    const double before = PeakMiB();
    const auto start = Clock::now();
    const char* result = Result(probe);
    const double wall = Ms(Clock::now() - start) / 1000;
    std::printf(
        "(c) endless body, TimeOut 5: \"%s\" after %.2f s; %.1f MiB received (total saturates at"
        " 2 GiB), Body kept %lld bytes; peak RSS %.1f MiB (%.1f MiB before)\n",
        result, wall, total / 1048576.0, static_cast<long long>(probe.Body().size()), PeakMiB(),
        before);
  }
  return 0;
}
