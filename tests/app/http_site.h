#pragma once

#include <QByteArray>
#include <QList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

// A web site for the ping tests: a server on 127.0.0.1 (port 0) that, for
// each connection, reads the request up to its empty line, waits for the
// given delay, answers with a small page and closes. A silent site accepts and
// never answers. Runs on its own thread, so it serves while the GUI thread
// blocks in a probe's wait. Keeps every request and when it arrived.
class THttpSite {
 public:
  enum class TMode { Answer, Silent, Reset };

  explicit THttpSite(TMode mode = TMode::Answer, int delayMs = 0);
  ~THttpSite();
  THttpSite(const THttpSite&) = delete;
  THttpSite& operator=(const THttpSite&) = delete;

  uint16_t Port() const { return port_; }
  // "127.0.0.1:port", as a SITES.TXT line.
  QByteArray Site() const;

  QList<QByteArray> Requests() const;
  QList<std::chrono::steady_clock::time_point> Arrivals() const;
  int RequestCount() const;

 private:
  void Serve();
  void Handle(int fd);

  TMode mode_;
  int delayMs_;
  int listenFd_ = -1;
  int wakeFd_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  QList<QByteArray> requests_;
  QList<std::chrono::steady_clock::time_point> arrivals_;
  std::thread thread_;
};
