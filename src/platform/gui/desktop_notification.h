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
// (org.freedesktop.Notifications on the session bus) without waiting for an
// answer: the program never blocks on the bus. When there is no session bus,
// or the service refuses or does not answer within a few seconds, `fallback`
// runs instead (then or later, from the event loop).
void ShowDesktopNotification(const TNotificationSender& sender, const QString& summary,
                             const QString& body, std::function<void()> fallback);

// Tests: notices go to the bus at this address instead of the session bus
// (an empty address goes back to the session bus).
void SetNotificationBusForTest(const QString& address);

}  // namespace platform
