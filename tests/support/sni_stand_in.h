#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace traybus {

// One entry of an exported menu, as a host reads it.
struct TMenuEntry {
  int Id = 0;
  QString Label;  // mnemonics as the bus carries them ("_" marks one)
  QString Type;   // "separator" or empty for a standard item
  QString ToggleType;
  int ToggleState = -1;
  bool Enabled = true;
};

// A StatusNotifierWatcher with its own host, on a private connection of the
// test process: what a desktop panel provides. It records the items that
// register and plays the host's side towards them (reads properties, clicks,
// opens and chooses from the exported menu).
class TStatusNotifierStandIn : public QObject {
  Q_OBJECT
 public:
  explicit TStatusNotifierStandIn(QString busAddress);
  ~TStatusNotifierStandIn() override;

  // Takes the watcher's name on the bus, and drops it again (a panel that
  // ends); Start after Stop is a restarted panel.
  bool Start();
  void Stop();

  // The registrations received since Start, as "service" names.
  const QStringList& Items() const { return items_; }

  // The host's side, towards the first registered item.
  QVariant ItemProperty(const QString& name);
  // The title of the item's ToolTip, (sa(iiay)ss).
  QString ToolTipTitle();
  bool Activate();
  std::vector<TMenuEntry> Menu();
  bool ChooseMenuEntry(int id);

  // Called by the adaptor.
  void Register(const QString& service, const QDBusMessage& message);

 private:
  QDBusMessage CallItem(const QString& path, const QString& interface, const QString& method,
                        const QVariantList& arguments);

  QString busAddress_;
  QString connectionName_;
  int generation_ = 0;
  QStringList items_;
  QString itemService_;
  QString itemPath_;
};

class TWatcherAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ RegisteredStatusNotifierItems)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
 public:
  explicit TWatcherAdaptor(TStatusNotifierStandIn* standIn)
      : QDBusAbstractAdaptor(standIn), standIn_(standIn) {}

  QStringList RegisteredStatusNotifierItems() const { return standIn_->Items(); }
  bool IsStatusNotifierHostRegistered() const { return true; }
  int ProtocolVersion() const { return 0; }

 public slots:
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    standIn_->Register(service, message);
    emit StatusNotifierItemRegistered(service);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  TStatusNotifierStandIn* standIn_;
};

}  // namespace traybus
