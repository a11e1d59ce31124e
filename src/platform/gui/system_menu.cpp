#include "platform/gui/system_menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QShortcut>
#include <QWidget>

#include "platform/core/window_message.h"

namespace platform {

namespace {

const char kMenuName[] = "SystemMenu";
const char kCommandProperty[] = "systemCommand";

// The menu doubles as the window's event filter, so that the default system
// commands are carried out when their message reaches the window, after the
// application's message hook has seen it.
class TSystemMenu : public QMenu {
 public:
  explicit TSystemMenu(QWidget* window) : QMenu(window), window_(window) {
    setObjectName(QLatin1String(kMenuName));
    window->installEventFilter(this);
    connect(this, &QMenu::triggered, this, [this](QAction* item) {
      const uint32_t command = MenuItemCommand(item);
      if (command == 0) return;
      // Posted, not sent: the command is a window message like any other and
      // arrives after the menu has closed.
      QCoreApplication::postEvent(window_, new TWindowMessage(WM_SYSCOMMAND, command, 0));
    });
    // Like the window manager's own menu: only the commands that would change
    // something are enabled.
    connect(this, &QMenu::aboutToShow, this, [this] {
      const bool minimized = window_->isMinimized();
      for (QAction* item : actions()) {
        const uint32_t command = MenuItemCommand(item);
        if (command == SC_RESTORE) item->setEnabled(minimized || window_->isMaximized());
        if (command == SC_MINIMIZE) item->setEnabled(!minimized);
      }
    });
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), window);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this,
            [this] { popup(window_->mapToGlobal(QPoint(0, 0))); });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_ || event->type() != TWindowMessage::EventType()) return false;
    const auto* msg = static_cast<TWindowMessage*>(event);
    if (msg->Msg != WM_SYSCOMMAND) return false;
    // The low four bits of a system command are reserved.
    switch (static_cast<uint32_t>(msg->WParam) & 0xFFF0u) {
      case SC_CLOSE:
        window_->close();
        return true;
      case SC_MINIMIZE:
        window_->setWindowState(Qt::WindowMinimized);
        return true;
      case SC_RESTORE:
        window_->showNormal();
        return true;
      default:
        return false;
    }
  }

 private:
  QWidget* window_;
};

QAction* AddCommand(QMenu* menu, uint32_t id, const QString& text) {
  QAction* item = menu->addAction(text);
  item->setProperty(kCommandProperty, QVariant::fromValue<uint>(id));
  return item;
}

}  // namespace

QMenu* GetSystemMenu(QWidget* window) {
  if (window == nullptr) return nullptr;
  if (auto* menu =
          window->findChild<QMenu*>(QLatin1String(kMenuName), Qt::FindDirectChildrenOnly)) {
    return menu;
  }
  auto* menu = new TSystemMenu(window);
  AddCommand(menu, SC_RESTORE, QStringLiteral("&Restore"));
  AddCommand(menu, SC_MINIMIZE, QStringLiteral("Mi&nimize"));
  AddCommand(menu, SC_CLOSE, QStringLiteral("&Close"));
  return menu;
}

bool AppendMenu(QMenu* menu, uint32_t flags, uint32_t id, const QString& text) {
  if (menu == nullptr) return false;
  constexpr uint32_t known = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR;
  if ((flags & ~known) != 0) return false;
  if ((flags & MF_SEPARATOR) != 0) {
    menu->addSeparator();
    return true;
  }
  QAction* item = AddCommand(menu, id, text);
  if ((flags & (MF_GRAYED | MF_DISABLED)) != 0) item->setEnabled(false);
  if ((flags & MF_CHECKED) != 0) {
    item->setCheckable(true);
    item->setChecked(true);
  }
  return true;
}

uint32_t MenuItemCommand(const QAction* item) {
  if (item == nullptr) return 0;
  return item->property(kCommandProperty).toUInt();
}

}  // namespace platform
