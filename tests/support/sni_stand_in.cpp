/*
 * Plays a desktop panel's tray side on a private D-Bus connection: Start opens a freshly named
 * connection to the given bus, exports this object's watcher adaptor and claims the watcher
 * service name. Items that register through the adaptor are recorded, and the most recent
 * registration becomes the target of CallItem. Every host-side query goes through CallItem as a
 * blocking call with a five-second limit. Menu and ChooseMenuEntry first read the item's Menu
 * property to find the menu's object path, then call the dbusmenu interface there.
 */
#include "support/sni_stand_in.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace traybus {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItem = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenu = QStringLiteral("com.canonical.dbusmenu");
constexpr int kCallTimeoutMs = 5000;

// Reads one menu node, (ia{sv}av), and its children in order.
void ReadNode(const QDBusArgument& arg, std::vector<TMenuEntry>& entries, bool isRoot) {
  TMenuEntry entry;
  QVariantMap properties;
  arg.beginStructure();
  arg >> entry.Id >> properties;
  // The root is walked only for its children and never added, so entries is a flat pre-order list:
  // root{A{B},C} gives A, B, C.
  if (!isRoot) {
    entry.Label = properties.value(QStringLiteral("label")).toString();
    entry.Type = properties.value(QStringLiteral("type")).toString();
    entry.ToggleType = properties.value(QStringLiteral("toggle-type")).toString();
    // Absent properties keep TMenuEntry's own defaults: toggle-state -1 and enabled true.
    entry.ToggleState = properties.value(QStringLiteral("toggle-state"), -1).toInt();
    entry.Enabled = properties.value(QStringLiteral("enabled"), true).toBool();
    entries.push_back(entry);
  }
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant child;
    arg >> child;
    // Each child arrives as a variant wrapping another (ia{sv}av) structure, so it is unwrapped
    // before the recursion.
    ReadNode(child.variant().value<QDBusArgument>(), entries, false);
  }
  arg.endArray();
  arg.endStructure();
}

}  // namespace

TStatusNotifierStandIn::TStatusNotifierStandIn(QString busAddress)
    : busAddress_(std::move(busAddress)) {
  // The adaptor takes this object as its parent, so it is destroyed with it and is exported by
  // registerObject with ExportAdaptors.
  new TWatcherAdaptor(this);
}

TStatusNotifierStandIn::~TStatusNotifierStandIn() {
  Stop();
}

bool TStatusNotifierStandIn::Start() {
  // Start first drops any earlier connection and registrations; the counter gives each connection
  // a new name, standin-1 then standin-2, because Qt looks connections up by name.
  Stop();
  items_.clear();
  connectionName_ = QStringLiteral("standin-%1").arg(++generation_);
  QDBusConnection bus = QDBusConnection::connectToBus(busAddress_, connectionName_);
  if (!bus.isConnected()) return false;
  return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                            QDBusConnection::ExportAdaptors) &&
         bus.registerService(kWatcher);
}

void TStatusNotifierStandIn::Stop() {
  if (connectionName_.isEmpty()) return;
  QDBusConnection::disconnectFromBus(connectionName_);
  connectionName_.clear();
}

void TStatusNotifierStandIn::Register(const QString& service, const QDBusMessage& message) {
  items_ << service;
  // An item names either its bus name (and sits at the usual path) or only
  // a path (and is reached at the sender's name).
  if (service.startsWith(QLatin1Char('/'))) {
    // For a path-only registration such as "/org/x/Item", the sender's unique bus name is the
    // service to call.
    itemService_ = message.service();
    itemPath_ = service;
  } else {
    itemService_ = service;
    itemPath_ = QStringLiteral("/StatusNotifierItem");
  }
}

QDBusMessage TStatusNotifierStandIn::CallItem(const QString& path, const QString& interface,
                                              const QString& method,
                                              const QVariantList& arguments) {
  QDBusMessage call = QDBusMessage::createMethodCall(itemService_, path, interface, method);
  call.setArguments(arguments);
  // On failure or timeout the returned message is an error, which callers detect by its type.
  return QDBusConnection(connectionName_).call(call, QDBus::Block, kCallTimeoutMs);
}

QVariant TStatusNotifierStandIn::ItemProperty(const QString& name) {
  const QDBusMessage reply = CallItem(itemPath_, QStringLiteral("org.freedesktop.DBus.Properties"),
                                      QStringLiteral("Get"), {kItem, name});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  // Properties.Get replies with the value wrapped in a variant, so it is unwrapped once here.
  return reply.arguments().at(0).value<QDBusVariant>().variant();
}

QString TStatusNotifierStandIn::ToolTipTitle() {
  const QVariant value = ItemProperty(QStringLiteral("ToolTip"));
  if (!value.canConvert<QDBusArgument>()) return {};
  const QDBusArgument arg = value.value<QDBusArgument>();
  QString iconName, title, text;
  arg.beginStructure();
  arg >> iconName;
  // The pixmap array is read and thrown away only to move the argument on to the title.
  arg.beginArray();
  while (!arg.atEnd()) {
    int width = 0, height = 0;
    QByteArray pixels;
    arg.beginStructure();
    arg >> width >> height >> pixels;
    arg.endStructure();
  }
  arg.endArray();
  arg >> title >> text;
  arg.endStructure();
  return title;
}

bool TStatusNotifierStandIn::Activate() {
  return CallItem(itemPath_, kItem, QStringLiteral("Activate"), {0, 0}).type() ==
         QDBusMessage::ReplyMessage;
}

std::vector<TMenuEntry> TStatusNotifierStandIn::Menu() {
  std::vector<TMenuEntry> entries;
  const QString path = ItemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
  if (path.isEmpty()) return entries;
  // A host asks before it shows the menu, so the program can bring it up to
  // date, then reads the whole tree.
  CallItem(path, kMenu, QStringLiteral("AboutToShow"), {0});
  const QDBusMessage reply =
      CallItem(path, kMenu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return entries;
  ReadNode(reply.arguments().at(1).value<QDBusArgument>(), entries, true);
  return entries;
}

bool TStatusNotifierStandIn::ChooseMenuEntry(int id) {
  const QString path = ItemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
  const QVariant data = QVariant::fromValue(QDBusVariant(QVariant(0)));
  // The arguments are the entry id, the event "clicked", a variant holding 0 as data, and an
  // unsigned timestamp of 0.
  return CallItem(path, kMenu, QStringLiteral("Event"), {id, QStringLiteral("clicked"), data, 0u})
             .type() == QDBusMessage::ReplyMessage;
}

}  // namespace traybus
