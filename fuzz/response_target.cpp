#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <string>

#include "fuzz_targets.h"
#include "net/http_framing.h"
#include "net/tag_http.h"
#include "net/tag_socket_test_hooks.h"
#include "platform/core/winsock.h"
#include "platform/core/winsock_test_hooks.h"
#include "support/loopback_server.h"

namespace fuzz {

namespace {

// The probe needs an event loop; the replay test has its own application.
void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "fuzz_response";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

// The first byte says how the rest goes out: whole, or in pieces of 1 to 16
// bytes with a short pause after each of the first few.
testsupport::TScript Delivery(uint8_t mode, const std::string& response) {
  using testsupport::TStep;
  testsupport::TScript script = {TStep::ReadRequest()};
  if ((mode & 1) == 0 || response.empty()) {
    script.push_back(TStep::Send(response));
  } else {
    const size_t piece = (mode >> 1) % 16 + 1;
    size_t at = 0;
    for (int pauses = 0; at < response.size() && pauses < 8; ++pauses) {
      script.push_back(TStep::Send(response.substr(at, piece)));
      script.push_back(TStep::Wait(1));
      at += piece;
    }
    if (at < response.size()) script.push_back(TStep::Send(response.substr(at)));
  }
  // Held open or closed, as the second bit says: with a length the probe must
  // end by itself; without one only the time-out ends it.
  script.push_back((mode & 2) ? TStep::Wait(5) : TStep::Close());
  return script;
}

}  // namespace

int Response(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  EnsureApplication();
  const std::string response(reinterpret_cast<const char*>(data) + 1, size - 1);
  testsupport::TLoopbackServer server(Delivery(data[0], response));
  {
    TagHTTP probe;
    probe.SetTimeOut(1);
    TagSocketTestHooks::TimeOutTimer(probe)->SetInterval(200);
    probe.SetURL(QStringLiteral("http://127.0.0.1:%1/index.html").arg(server.Port()));
    int32_t lastTotal = 0;
    bool totalsGrow = true;
    probe.OnReceiving = [&](QObject*, int32_t total) {
      totalsGrow = totalsGrow && total >= lastTotal;
      lastTotal = total;
    };
    // A probe that does not end by itself is a fault; the watchdog makes it
    // show as one instead of a hang.
    bool hung = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      hung = true;
      probe.Cancel();
    });
    watchdog.start(5000);
    // A cancel (by the watchdog) ends the exchange without a failure.
    const TProbeOutcome::TKind kind = probe.Get().Kind;
    const bool ok = kind == TProbeOutcome::TKind::Success || kind == TProbeOutcome::TKind::Canceled;
    Check(!hung, "the probe ends by itself");
    Check(totalsGrow, "the running total never goes down");
    Check(probe.SocketHandle() == platform::INVALID_SOCKET, "the socket is closed");
    Check(probe.Body().size() <= TagHTTP::kMaxBodyBytes, "the body stays within its bound");
    Check(probe.BodyPosition() == 0, "the body is positioned at its start");
    if (ok) {
      Check(!probe.HeaderLines().isEmpty(), "a success has a header");
      Check(probe.HeaderLines().last().isEmpty(), "the header ends with its empty line");
      Check(!THttpFraming::IsInterim(probe.HeaderLines()) || probe.PeerClosed(),
            "an interim header is never the final one while the server waits");
      for (const QString& line : probe.HeaderLines()) {
        Check(line.size() <= TagSocket::kMaxLineLength, "header lines fit their buffer");
      }
      // The body is the raw bytes that followed the header.
      const QByteArray sent = QByteArray::fromStdString(response);
      Check(sent.contains(probe.Body()), "the body is bytes the server sent");
    }
  }
  Check(platform::OpenSocketCount() == 0, "no socket is left open");
  return 0;
}

}  // namespace fuzz
