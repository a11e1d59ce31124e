#include "platform/gui/application.h"

#include <QWidget>

#include "platform/core/exception.h"
#include "platform/core/message_pump.h"
#include "platform/gui/message_box.h"
#include "platform/gui/wayland_window.h"

namespace platform {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Closing the main window ends the program through Terminate(); the last
  // window closing must not end it behind our back (a modal box shown while
  // the main window is hidden in the tray would otherwise quit the program).
  setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication() = default;

TApplication* TApplication::Instance() {
  return qobject_cast<TApplication*>(QCoreApplication::instance());
}

void TApplication::SetTitle(const QString& title) {
  title_ = title;
}

void TApplication::SetIcon(const QIcon& icon) {
  icon_ = icon;
  setWindowIcon(icon);
}

void TApplication::SetMainForm(QWidget* form) {
  if (mainForm_ == nullptr) mainForm_ = form;
}

int TApplication::Run() {
  terminated_ = false;
  if (mainForm_ != nullptr && !minimized_) mainForm_->show();
  const int code = exec();
  terminated_ = true;
  // Exit processing: hide the windows, then destroy the main form, whose
  // destruction saves the settings and removes the tray icon.
  for (QWidget* w : topLevelWidgets()) w->hide();
  delete mainForm_.data();
  return code;
}

void TApplication::Minimize() {
  if (minimized_) return;
  minimized_ = true;
  if (OnMinimize) {
    OnMinimize(this);
  } else if (mainForm_ != nullptr) {
    mainForm_->showMinimized();
  }
}

void TApplication::FollowWindowState(const QWidget& window) {
  // A Wayland compositor never reports a window minimized, so there a state
  // without it (any later change of focus) says nothing about a restore.
  if (window.isMinimized() && !minimized_) {
    Minimize();
  } else if (!window.isMinimized() && minimized_ && window.isVisible() && !NativeWayland()) {
    Restore();
  }
}

void TApplication::Restore() {
  if (!minimized_) return;
  minimized_ = false;
  if (mainForm_ != nullptr && mainForm_->isMinimized()) mainForm_->showNormal();
  if (OnRestore) OnRestore(this);
}

void TApplication::Terminate() {
  terminated_ = true;
  QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() {
  platform::ProcessMessages();
}

void TApplication::HandleException(QObject* sender, const std::exception& e) {
  if (dynamic_cast<const EAbort*>(&e) != nullptr) return;
  if (OnException) {
    OnException(sender, e);
    return;
  }
  QString text;
  if (auto* ex = dynamic_cast<const Exception*>(&e)) {
    text = ex->Message();
  } else {
    text = QString::fromUtf8(e.what());
  }
  if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
  MessageBox(mainForm_, text, title_, TMsgIcon::Error);
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    if (event->type() == TWindowMessage::EventType() && OnMessage) {
      bool handled = false;
      OnMessage(*static_cast<TWindowMessage*>(event), handled);
      if (handled) return true;
    }
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    HandleException(receiver, e);
  } catch (...) {
    HandleException(receiver, Exception(QStringLiteral("Unknown error")));
  }
  return true;
}

}  // namespace platform
