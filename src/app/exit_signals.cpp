/*
 * Installs handlers for the signals in kSignals and turns each delivery into work on the Qt event
 * loop through a socket pair. The handler writes a byte to one end; a notifier on the other end
 * drains it, then runs the callback. The pair lives in a file-scope array, so only one object can
 * use it at a time.
 */
#include "app/exit_signals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include "platform/core/clock.h"
#include "platform/gui/message_box.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // The write end never blocks: with the pipe full a byte is already waiting.
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TExitSignals::TExitSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) {
    g_signalPipe[0] = g_signalPipe[1] = -1;
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
    char buffer[64];
    // The read end is non-blocking, so this loop stops once every waiting byte has been read.
    while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
    }
    platform::SetUnattended(true);
    if (onSignal_) onSignal_();
  });
  // A pause under way (a sleep between pings) ends when a signal comes.
  platform::SetSleepInterrupt(g_signalPipe[0]);
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
}

TExitSignals::~TExitSignals() {
  // A failed socketpair leaves -1 here and installed no handlers, so there is nothing to undo.
  if (g_signalPipe[0] < 0) return;
  platform::SetSleepInterrupt(-1);
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  notifier_.reset();
  ::close(g_signalPipe[0]);
  ::close(g_signalPipe[1]);
  g_signalPipe[0] = g_signalPipe[1] = -1;
}
