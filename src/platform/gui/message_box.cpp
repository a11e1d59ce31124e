#include "platform/gui/message_box.h"

#include <QMessageBox>

namespace platform {

namespace {
TMessageBoxHook& Hook() {
  static TMessageBoxHook hook;
  return hook;
}

QMessageBox::Icon ToQt(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::Information:
      return QMessageBox::Information;
    case TMsgIcon::Warning:
      return QMessageBox::Warning;
    case TMsgIcon::Error:
      return QMessageBox::Critical;
    case TMsgIcon::Question:
      return QMessageBox::Question;
    case TMsgIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}
}  // namespace

void MessageBox(QWidget* owner, const QString& text, const QString& caption, TMsgIcon icon) {
  if (Hook()) {
    Hook()(text, caption, icon);
    return;
  }
  QMessageBox box(ToQt(icon), caption, text, QMessageBox::Ok, owner);
  box.exec();
}

QWidget* ShowNotice(const QString& text, const QString& caption, TMsgIcon icon) {
  if (Hook()) {
    Hook()(text, caption, icon);
    return nullptr;
  }
  auto* box = new QMessageBox(ToQt(icon), caption, text, QMessageBox::Ok);
  box->setWindowModality(Qt::NonModal);
  // A window of its own, not a dialog: an X11 dialog without a parent is
  // made transient for the whole program, and a window manager minimizes it
  // with the program's main window (the notice would vanish with the window
  // it tells about). After the modality, which makes the box a dialog again.
  box->setWindowFlags((box->windowFlags() & ~Qt::WindowType_Mask) | Qt::Window);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
  return box;
}

void SetMessageBoxHook(TMessageBoxHook hook) {
  Hook() = std::move(hook);
}

}  // namespace platform
