/*
 * Finds out what shows notification icons on this desktop and watches the session bus for a
 * StatusNotifierItem host arriving. DetectTrayHost takes a test hook's answer first, then rules
 * out headless platforms, then asks the bus for a watcher with a registered host, and only then
 * looks for an owner of the X11 tray selection. The hook and the single watch are function-local
 * statics shared by all callers. Starting a watch always drops the previous one, so at most one
 * callback is live.
 */
#include "platform/gui/tray_host.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <memory>

#ifdef VIMBLE_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace platform {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// A watcher that does not answer within this time counts as absent; the GUI
// thread must not hang on a stuck bus peer.
constexpr int kBusTimeoutMs = 1000;

// Empty until a test sets it; an empty function means the desktop is asked.
std::function<TTrayHost()>& HostHook() {
  static std::function<TTrayHost()> hook;
  return hook;
}

}  // namespace

bool HeadlessPlatform() {
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

bool StatusNotifierHostPresent() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  // Without a registered watcher there is no one to ask, so the property call is skipped.
  if (!bus.interface()->isServiceRegistered(kWatcherService).value()) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(
      kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("Get"));
  get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  // Blocks the GUI thread for at most kBusTimeoutMs; an error or timeout reply counts as no host.
  const QDBusMessage reply = bus.call(get, QDBus::Block, kBusTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  // The Properties.Get reply wraps the boolean in a bus variant, which is unpacked twice here.
  return reply.arguments().at(0).value<QDBusVariant>().variant().toBool();
}

// An X11 tray is the owner of the selection _NET_SYSTEM_TRAY_S<screen>.
bool XEmbedTrayPresent() {
  if (HeadlessPlatform()) return false;
#ifdef VIMBLE_HAVE_XCB
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return false;
  xcb_connection_t* c = x11->connection();
  // Only screen 0's tray selection is asked.
  const QByteArray name = QByteArrayLiteral("_NET_SYSTEM_TRAY_S0");
  // With only-if-exists set to 1, an atom nobody has created comes back as XCB_ATOM_NONE instead
  // of being made.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
  if (atom == nullptr) return false;
  const xcb_atom_t selection = atom->atom;
  // Replies from xcb are allocated with malloc and belong to the caller.
  free(atom);
  if (selection == XCB_ATOM_NONE) return false;  // never interned: nobody owns it
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  if (owner == nullptr) return false;
  const bool present = owner->owner != XCB_WINDOW_NONE;
  free(owner);
  return present;
#else
  return false;
#endif
}

namespace {

// Receives the watcher's bus signal (the bus connects signals to named
// slots only).
class TWatcherListener : public QObject {
  Q_OBJECT
 public:
  explicit TWatcherListener(std::function<void()> changed) : changed_(std::move(changed)) {}

 public slots:
  void Changed() { changed_(); }

 private:
  std::function<void()> changed_;
};

// Holds the one live watch; both objects are owned here and freed together by
// StopWatchingStatusNotifierWatcher.
struct TWatch {
  std::unique_ptr<QDBusServiceWatcher> Watcher;
  std::unique_ptr<TWatcherListener> Listener;
};

TWatch& Watch() {
  static TWatch watch;
  return watch;
}

}  // namespace

TTrayHost DetectTrayHost() {
  if (HostHook()) return HostHook()();
  if (HeadlessPlatform()) return TTrayHost::None;
  if (StatusNotifierHostPresent()) return TTrayHost::StatusNotifier;
  if (XEmbedTrayPresent()) return TTrayHost::XEmbed;
  return TTrayHost::None;
}

void SetTrayHostHook(std::function<TTrayHost()> hook) {
  HostHook() = std::move(hook);
}

bool TrayHostHooked() {
  return static_cast<bool>(HostHook());
}

bool WatchStatusNotifierWatcher(std::function<void()> changed) {
  // Drops any earlier watch first, so repeated calls never leave two callbacks connected.
  StopWatchingStatusNotifierWatcher();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  TWatch& watch = Watch();
  watch.Listener = std::make_unique<TWatcherListener>(std::move(changed));
  watch.Watcher = std::make_unique<QDBusServiceWatcher>(kWatcherService, bus,
                                                        QDBusServiceWatcher::WatchForRegistration);
  // A watcher registering under the service name calls the callback, just as a host announcing
  // itself does.
  QObject::connect(watch.Watcher.get(), &QDBusServiceWatcher::serviceRegistered,
                   watch.Listener.get(), &TWatcherListener::Changed);
  // A watcher usually appears before its host registers; the host's arrival
  // is announced with this signal.
  bus.connect(kWatcherService, kWatcherPath, kWatcherService,
              QStringLiteral("StatusNotifierHostRegistered"), watch.Listener.get(),
              SLOT(Changed()));
  return true;
}

void StopWatchingStatusNotifierWatcher() {
  TWatch& watch = Watch();
  if (watch.Listener != nullptr) {
    // The bus signal is disconnected by receiver pointer, so this runs before the listener is
    // freed.
    QDBusConnection::sessionBus().disconnect(kWatcherService, kWatcherPath, kWatcherService,
                                             QStringLiteral("StatusNotifierHostRegistered"),
                                             watch.Listener.get(), SLOT(Changed()));
  }
  watch.Watcher.reset();
  watch.Listener.reset();
}

}  // namespace platform

#include "tray_host.moc"
