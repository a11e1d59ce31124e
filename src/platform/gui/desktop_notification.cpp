#include "platform/gui/desktop_notification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Long enough for a service that the bus starts on demand.
constexpr int kDefaultDeadlineMs = 5000;
// A service that answers after the deadline still says which notice it
// shows, so that the program can take it back; its answer is awaited this long.
constexpr int kLateAnswerMs = 10 * 60 * 1000;

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// One notice on its way. Settled once the service has taken it in time or the
// fallback has run: never both.
struct TNotice {
  TNotificationSender Sender;
  QString Summary;
  QString Body;
  std::function<void()> Fallback;
  bool Settled = false;

  void FallBack() {
    if (Settled) return;
    Settled = true;
    if (Fallback) Fallback();
  }
};

enum class TBusState { Idle, Connecting, Up };

// The connection the notices go out on. Connecting to a bus waits for the bus
// to answer (a bus that accepts and never answers holds the caller for a long
// time), so a worker thread connects and posts the result back; the GUI thread
// only ever sends without waiting.
struct TNoticeBus {
  QString TestAddress;
  int DeadlineMs = kDefaultDeadlineMs;
  TBusState State = TBusState::Idle;
  // Tells the result of an attempt for an earlier address from the current one.
  int Attempt = 0;
  bool AttemptRunning = false;
  std::vector<std::shared_ptr<TNotice>> Waiting;

  QString ConnectionName() const {
    // One named connection per address: a later test's bus gets its own.
    return QStringLiteral("vimble-notices ") + TestAddress;
  }
};

TNoticeBus& Bus() {
  static TNoticeBus bus;
  return bus;
}

// Lives on the GUI thread for the whole process: the worker's result and the
// deadlines arrive through it, even after the window is gone.
QObject* Receiver() {
  static QObject* receiver = new QObject;
  return receiver;
}

void Send(const std::shared_ptr<TNotice>& notice) {
  QDBusConnection bus(Bus().ConnectionName());
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  QVariantMap hints;
  if (!notice->Sender.DesktopEntry.isEmpty())
    hints.insert(QStringLiteral("desktop-entry"), notice->Sender.DesktopEntry);
  call << notice->Sender.AppName << 0u << notice->Sender.IconName << notice->Summary << notice->Body
       << QStringList() << hints << -1;
  const QString name = Bus().ConnectionName();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kLateAnswerMs), Receiver());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [notice, name](QDBusPendingCallWatcher* w) {
                     w->deleteLater();
                     const QDBusPendingReply<uint> reply = *w;
                     if (reply.isError()) {
                       notice->FallBack();
                     } else if (!notice->Settled) {
                       notice->Settled = true;
                     } else {
                       // Too late: the fallback already says it. Two of the
                       // same notice must not stay on screen.
                       QDBusMessage close = QDBusMessage::createMethodCall(
                           kService, kPath, kService, QStringLiteral("CloseNotification"));
                       close << reply.value();
                       QDBusConnection(name).send(close);
                     }
                   });
}

void Connected(int attempt, bool up) {
  TNoticeBus& b = Bus();
  if (attempt != b.Attempt) return;
  b.AttemptRunning = false;
  b.State = up ? TBusState::Up : TBusState::Idle;
  // Notices whose deadline passed while the bus was being reached are
  // already shown by the fallback: they are not sent any more.
  std::vector<std::shared_ptr<TNotice>> waiting;
  waiting.swap(b.Waiting);
  for (const auto& notice : waiting) {
    if (notice->Settled) continue;
    if (up) {
      Send(notice);
    } else {
      notice->FallBack();
    }
  }
}

void StartConnecting() {
  TNoticeBus& b = Bus();
  b.State = TBusState::Connecting;
  // An attempt that hangs keeps its thread; a later one waits for it rather
  // than start another beside it.
  if (b.AttemptRunning) return;
  b.AttemptRunning = true;
  const int attempt = ++b.Attempt;
  const QString address = b.TestAddress;
  const QString name = b.ConnectionName();
  QObject* receiver = Receiver();
  std::thread([attempt, address, name, receiver] {
    QDBusConnection bus = address.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                              : QDBusConnection::connectToBus(address, name);
    const bool up = bus.isConnected();
    // A failed connection keeps its name until it is let go; the next
    // attempt takes the name again.
    if (!up) QDBusConnection::disconnectFromBus(name);
    QMetaObject::invokeMethod(
        receiver, [attempt, up] { Connected(attempt, up); }, Qt::QueuedConnection);
  }).detach();
}

}  // namespace

void ShowDesktopNotification(const TNotificationSender& sender, const QString& summary,
                             const QString& body, std::function<void()> fallback) {
  auto notice = std::make_shared<TNotice>(TNotice{sender, summary, body, std::move(fallback)});
  TNoticeBus& b = Bus();
  QTimer::singleShot(b.DeadlineMs, Receiver(), [notice] { notice->FallBack(); });
  if (b.State == TBusState::Up && QDBusConnection(b.ConnectionName()).isConnected()) {
    Send(notice);
    return;
  }
  // No bus yet, or the last attempt found none: (try to) reach it again.
  b.Waiting.push_back(notice);
  if (b.State != TBusState::Connecting) StartConnecting();
}

bool NotificationBusConnecting() {
  return Bus().AttemptRunning;
}

void SetNotificationBusForTest(const QString& address) {
  TNoticeBus& b = Bus();
  b.TestAddress = address;
  b.State = TBusState::Idle;
  b.AttemptRunning = false;
  ++b.Attempt;
  b.Waiting.clear();
}

void SetNotificationDeadlineForTest(int ms) {
  Bus().DeadlineMs = ms > 0 ? ms : kDefaultDeadlineMs;
}

}  // namespace platform
