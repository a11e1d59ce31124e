#pragma once

#include <QSocketNotifier>
#include <csignal>
#include <functional>
#include <memory>

// SIGTERM, SIGINT and SIGHUP (the session ending, a kill) end the program
// without waiting for anybody. Each signal, the first and every later one:
// - switches message boxes to stderr and closes any that is open
//   (platform::SetUnattended), so that an exit already under way, for
//   example one showing a failed settings save, goes on at once;
// - cuts a pause under way short (platform::SetSleepInterrupt), so that the
//   message loop sees the signal at once;
// - then calls onSignal from the message loop, which starts the exit the way
//   the Exit command does (when it has not started yet).
// The handler itself only writes a byte to a socket pair; the loop picks it
// up through a notifier. One object at a time; the destructor puts back the
// handlers that were there before.
class TExitSignals {
 public:
  explicit TExitSignals(std::function<void()> onSignal);
  ~TExitSignals();
  TExitSignals(const TExitSignals&) = delete;
  TExitSignals& operator=(const TExitSignals&) = delete;

  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

 private:
  std::function<void()> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction previous_[std::size(kSignals)] = {};
};
