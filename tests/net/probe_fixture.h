#pragma once

// Shared by the network tests: an event recorder for the probes, a run helper
// that turns the outcome of a step into a text, and a fixture that installs a
// host and service table in place of the system resolver.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net/tag_http.h"
#include "net/tag_ping.h"
#include "net/tag_socket.h"
#include "net/tag_socket_test_hooks.h"
#include "platform/core/message_pump.h"
#include "platform/core/winsock.h"
#include "platform/core/winsock_test_hooks.h"

namespace nettest {

// The countdown tick of the time-out tests (with TimeOut 1, one tick ends a
// wait): short enough to keep them quick, long enough that a loopback
// server's answer always comes first, even on a loaded machine.
constexpr int kFastTickMs = 250;

// A gate a lookup worker can be held at until the test opens it; it opens by
// itself when the test ends, so no worker is left waiting.
struct TGate {
  ~TGate() { Open(); }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return open; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
};

// Runs the message pump until done() holds or timeoutMs have passed; a short
// timer wakes the wait so that the limit is looked at.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  QTimer wake;
  wake.start(20);
  QElapsedTimer elapsed;
  elapsed.start();
  for (;;) {
    platform::ProcessMessages();
    if (done()) return true;
    if (elapsed.elapsed() > timeoutMs) return false;
    platform::WaitMessage();
  }
}

inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

// Records the events of a probe as short texts, in order.
class TEventLog {
 public:
  void Attach(TagSocket& socket) {
    socket.OnOpen = [this](QObject*) { Add("Open"); };
    socket.OnClosing = [this](QObject*) { Add("Closing"); };
    socket.OnClosed = [this](QObject*) { Add("Closed"); };
    socket.OnCancel = [this](QObject*) { Add("Cancel"); };
    socket.OnError = [this](QObject*, QString& msg) { Add("Error: " + msg.toStdString()); };
  }
  void Attach(TagHTTP& http) {
    Attach(static_cast<TagSocket&>(http));
    http.OnSending = [this](QObject*) { Add("Sending"); };
    http.OnReceiving = [this](QObject*, int32_t total) {
      totals.push_back(total);
      // The number of receives depends on how the bytes arrive; one entry per
      // run of them keeps the order comparable.
      const std::string entry = total == 0 && totals.size() == 1 ? "Receiving(0)" : "Receiving";
      if (events.empty() || events.back() != entry || entry == "Receiving(0)") Add(entry);
    };
  }

  void Add(const std::string& event) { events.push_back(event); }

  std::vector<std::string> events;
  std::vector<int32_t> totals;
};

// An outcome as a text: "ok", "Failure <code>: <text>", "TimedOut: <text>" or
// "Canceled: <text>".
inline std::string OutcomeText(const TProbeOutcome& outcome) {
  const std::string text = outcome.Text.toStdString();
  switch (outcome.Kind) {
    case TProbeOutcome::TKind::Success:
      return text.empty() ? "ok" : "ok with a text: " + text;
    case TProbeOutcome::TKind::Failure:
      return "Failure " + std::to_string(outcome.Code) + ": " + text;
    case TProbeOutcome::TKind::TimedOut:
      return "TimedOut: " + text + (outcome.Code != 0 ? " with a code" : "");
    case TProbeOutcome::TKind::Canceled:
      return "Canceled: " + text + (outcome.Code != 0 ? " with a code" : "");
  }
  return "no kind";
}

// The text part of an outcome text.
inline std::string OutcomeMessage(const std::string& outcome) {
  return outcome.substr(outcome.find(": ") + 2);
}

// Runs a step and tells how the exchange stands after it (see OutcomeText).
// A watchdog cancels the probe if the step takes longer than limitMs, so a
// fault shows as a failed test, never as a hung one.
inline std::string Outcome(TagSocket& probe, const std::function<void()>& step,
                           int limitMs = 15000) {
  bool fired = false;
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    fired = true;
    probe.Cancel();
  });
  watchdog.start(limitMs);
  step();
  std::string outcome = OutcomeText(probe.Outcome());
  if (fired) outcome = "HUNG (canceled by the watchdog) after " + outcome;
  return outcome;
}

// The same for a whole exchange; what Get returns is the probe's outcome.
inline std::string Outcome(TagHTTP& http, int limitMs = 15000) {
  std::string returned;
  std::string outcome = Outcome(
      http, [&] { returned = OutcomeText(http.Get()); }, limitMs);
  if (outcome.find(returned) == std::string::npos) outcome += " but Get returned " + returned;
  return outcome;
}

inline QString LocalUrl(uint16_t port, const QString& path = QStringLiteral("/index.html")) {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

// Installs a host table (probe.test and friends) and an empty service table
// for the test's lifetime, so no test depends on the machine's resolver.
class NetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetHostTable({{"probe.test", "127.0.0.1"},
                            {"www.probe.test", "127.0.0.1"},
                            {"broadcast.test", "255.255.255.255"}});
    platform::SetServiceTable({});
  }
  void TearDown() override {
    platform::SetHostResolverHook({});
    platform::SetServiceResolverHook({});
  }
};

}  // namespace nettest
