#include "platform/gui/desktop_notification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

namespace platform {

namespace {

// Long enough for a service that the bus starts on demand.
constexpr int kAnswerTimeoutMs = 5000;

QString& TestBusAddress() {
  static QString address;
  return address;
}

QDBusConnection NotificationBus() {
  const QString& address = TestBusAddress();
  if (address.isEmpty()) return QDBusConnection::sessionBus();
  // One named connection per address: a later test's bus gets its own.
  return QDBusConnection::connectToBus(address, QStringLiteral("vimble-notices ") + address);
}

}  // namespace

void ShowDesktopNotification(const TNotificationSender& sender, const QString& summary,
                             const QString& body, std::function<void()> fallback) {
  QDBusConnection bus = NotificationBus();
  if (!bus.isConnected()) {
    if (fallback) fallback();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"),
      QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  if (!sender.DesktopEntry.isEmpty())
    hints.insert(QStringLiteral("desktop-entry"), sender.DesktopEntry);
  call << sender.AppName << 0u << sender.IconName << summary << body << QStringList() << hints
       << -1;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kAnswerTimeoutMs),
                                              QCoreApplication::instance());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [fallback = std::move(fallback)](QDBusPendingCallWatcher* w) {
                     const bool failed = w->isError();
                     w->deleteLater();
                     if (failed && fallback) fallback();
                   });
}

void SetNotificationBusForTest(const QString& address) {
  TestBusAddress() = address;
}

}  // namespace platform
