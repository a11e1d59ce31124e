#pragma once

#include <QByteArray>
#include <QList>
#include <chrono>
#include <cstdint>
#include <string>

#include "support/loopback_server.h"

// A web site for the ping tests, on the shared loopback server: each
// connection reads the request, waits for the given delay and answers with a
// small page; a silent site accepts and never answers.
class THttpSite {
 public:
  enum class TMode { Answer, Silent };

  explicit THttpSite(TMode mode = TMode::Answer, int delayMs = 0)
      : server_(Script(mode, delayMs)) {}

  uint16_t Port() const { return server_.Port(); }
  // "127.0.0.1:port", as a SITES.TXT line.
  QByteArray Site() const { return "127.0.0.1:" + QByteArray::number(Port()); }

  // Connections accepted; the request of the newest may still be on its way.
  int RequestCount() const { return server_.ConnectionCount(); }
  // Requests read whole (up to their empty line): what a test that looks at
  // the request bytes waits for.
  int CompleteRequestCount() const {
    int complete = 0;
    for (const std::string& r : server_.Requests()) complete += r.find("\r\n\r\n") != r.npos;
    return complete;
  }
  QList<QByteArray> Requests() const {
    QList<QByteArray> requests;
    for (const std::string& r : server_.Requests()) requests << QByteArray::fromStdString(r);
    return requests;
  }
  QList<std::chrono::steady_clock::time_point> Arrivals() const {
    const auto times = server_.AcceptTimes();
    return QList<std::chrono::steady_clock::time_point>(times.begin(), times.end());
  }

 private:
  static testsupport::TScript Script(TMode mode, int delayMs) {
    using testsupport::TStep;
    if (mode == TMode::Silent) return {TStep::ReadRequest(), TStep::Silent()};
    return {TStep::ReadRequest(), TStep::Wait(delayMs),
            TStep::Send(testsupport::HttpResponse("<html>vimble</html>\n")), TStep::Close()};
  }

  testsupport::TLoopbackServer server_;
};
