#include "tray/tray_icon_msg_window.h"

#include <QCursor>
#include <QGuiApplication>

#include "platform/core/timer.h"
#include "platform/core/window_message.h"
#include "platform/gui/desktop.h"
#include "platform/gui/shell_notify_icon.h"
#include "tray/tray_icon.h"

namespace {

TShiftState CurrentShiftState() {
  TShiftState shift;
  const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
  if (keys & Qt::ShiftModifier) shift |= ssShift;
  if (keys & Qt::AltModifier) shift |= ssAlt;
  if (keys & Qt::ControlModifier) shift |= ssCtrl;
  const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}

}  // namespace

TPGTrayIconMsgWindow::TPGTrayIconMsgWindow(TPGTrayIcon95* trayIcon, QWidget* parent)
    : QWidget(parent), trayIcon_(trayIcon), clickTimer_(new platform::TTimer(this)) {
  setObjectName(QStringLiteral("TrayIconMsgWindow"));
  resize(0, 0);
  // Hidden on purpose, so that it stays hidden when the owner form is shown;
  // posted messages reach it all the same.
  hide();
  clickTimer_->OnTimer = [this] { ClickTimerFired(); };
}

TPGTrayIconMsgWindow::~TPGTrayIconMsgWindow() = default;

bool TPGTrayIconMsgWindow::event(QEvent* event) {
  if (event->type() == platform::TWindowMessage::EventType()) {
    auto* message = static_cast<platform::TWindowMessage*>(event);
    if (message->Msg == WM_TRAYICON) {
      TrayCallback(message->LParam);
      return true;
    }
    if (message->Msg == platform::WM_TASKBARCREATED) {
      trayIcon_->TrayHostArrived();
      return true;
    }
  }
  return QWidget::event(event);
}

void TPGTrayIconMsgWindow::TrayCallback(intptr_t mouseMessage) {
  switch (mouseMessage) {
    case platform::WM_MOUSEMOVE:
      // While a click burst is being decided the pointer is busy clicking;
      // its moves are not reported.
      if (trayIcon_->OnMouseMove && !clickTimer_->Enabled()) {
        const QPoint at = QCursor::pos();
        trayIcon_->OnMouseMove(this, CurrentShiftState(), at.x(), at.y());
      }
      break;
    case platform::WM_LBUTTONDOWN:
      clickButton_ = cbLeft;
      StartClickTimer();
      break;
    case platform::WM_RBUTTONDOWN:
      clickButton_ = cbRight;
      StartClickTimer();
      break;
    case platform::WM_LBUTTONDBLCLK:
    case platform::WM_RBUTTONDBLCLK:
      doubleClicked_ = true;
      break;
    default:
      break;
  }
}

void TPGTrayIconMsgWindow::StartClickTimer() {
  doubleClicked_ = false;
  // Neither an unchanged interval nor enabling a running timer restarts it,
  // so the burst is decided one double-click time after its first
  // button-down.
  clickTimer_->SetInterval(platform::GetDoubleClickTime());
  clickTimer_->SetEnabled(true);
}

void TPGTrayIconMsgWindow::ClickTimerFired() {
  clickTimer_->SetEnabled(false);
  if (doubleClicked_) {
    if (trayIcon_->OnDblClick) trayIcon_->OnDblClick(trayIcon_);
  } else if (clickButton_ == cbRight && trayIcon_->CanAutoPopup()) {
    trayIcon_->PopupAtCursor();
  } else if (trayIcon_->OnClick) {
    trayIcon_->OnClick(trayIcon_);
  }
}
