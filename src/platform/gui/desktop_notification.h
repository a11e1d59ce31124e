#pragma once

#include <QString>
#include <functional>

namespace platform {

// The name, icon and desktop entry the notices carry.
struct TNotificationSender {
  QString AppName;
  QString IconName;
  QString DesktopEntry;
};

// Hands a notice to the desktop's notification service
// (org.freedesktop.Notifications on the session bus) without waiting for
// anything: a worker thread connects to the bus, and the call goes out
// without waiting for its answer. When there is no session bus, or the
// service refuses or has not answered within a few seconds, `fallback` runs
// instead (always later, from the event loop), and the notice is shown once:
// a notice still waiting for the bus then is not sent, and one the service
// takes after the deadline is closed again at once.
void ShowDesktopNotification(const TNotificationSender& sender, const QString& summary,
                             const QString& body, std::function<void()> fallback);

// Whether a connection to the bus is still being made. A bus that accepts and
// never answers holds that attempt (and the toolkit's bus thread) for minutes:
// the program then leaves without the toolkit's clean-up, which would wait for it.
bool NotificationBusConnecting();

// Tests: notices go to the bus at this address instead of the session bus
// (an empty address goes back to the session bus), and the fallback runs
// after this many milliseconds (0: the usual deadline).
void SetNotificationBusForTest(const QString& address);
void SetNotificationDeadlineForTest(int ms);

}  // namespace platform
