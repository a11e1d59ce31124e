#include "platform/gui/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <atomic>
#include <cstdio>

namespace platform {

namespace {
TMessageBoxHook& Hook() {
  static TMessageBoxHook hook;
  return hook;
}

std::atomic<bool> g_unattended{false};

// One line on stderr: "caption: text", the text's line breaks kept.
void WriteToStderr(const QString& text, const QString& caption) {
  const QString line = caption.isEmpty() ? text : caption + QStringLiteral(": ") + text;
  std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
  std::fflush(stderr);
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
// The test hook takes the message, or nobody is there to answer (the text
// goes to stderr): true when no box is to be shown.
bool NoBox(const QString& text, const QString& caption, TMsgIcon icon) {
  if (Hook()) {
    Hook()(text, caption, icon);
    return true;
  }
  if (!Unattended()) return false;
  WriteToStderr(text, caption);
  return true;
}
}  // namespace

void MessageBox(QWidget* owner, const QString& text, const QString& caption, TMsgIcon icon) {
  if (NoBox(text, caption, icon)) return;
  QMessageBox box(ToQt(icon), caption, text, QMessageBox::Ok, owner);
  box.exec();
  // Closed by SetUnattended(true), not by a person: the text may be unread.
  if (Unattended()) WriteToStderr(text, caption);
}

QWidget* OpenMessageBox(QWidget* owner, const QString& text, const QString& caption,
                        TMsgIcon icon) {
  if (NoBox(text, caption, icon)) return nullptr;
  auto* box = new QMessageBox(ToQt(icon), caption, text, QMessageBox::Ok, owner);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
  return box;
}

QWidget* ShowNotice(const QString& text, const QString& caption, TMsgIcon icon) {
  if (NoBox(text, caption, icon)) return nullptr;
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

void SetUnattended(bool unattended) {
  g_unattended = unattended;
  // Without a widget application (the headless mode) there is no box.
  if (!unattended || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  // A box in its own modal loop returns from it; a notice closes and goes.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box != nullptr && box->isVisible()) box->done(QMessageBox::Ok);
  }
}

bool Unattended() {
  return g_unattended;
}

void SetMessageBoxHook(TMessageBoxHook hook) {
  Hook() = std::move(hook);
}

}  // namespace platform
