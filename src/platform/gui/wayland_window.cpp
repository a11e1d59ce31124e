#include "platform/gui/wayland_window.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

class TTitleBarGuard : public QObject {
 public:
  TTitleBarGuard(QWidget* widget, std::function<void()> onMinimize)
      : QObject(widget),
        widget_(widget),
        window_(widget->windowHandle()),
        fixedSize_(widget->size()),
        onMinimize_(std::move(onMinimize)) {
    // The signal comes at once when the title bar asks for a state, before
    // the compositor has answered.
    connect(window_, &QWindow::windowStateChanged, this, &TTitleBarGuard::Asked);
    // The event comes when the compositor's answer has been taken.
    window_->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::WindowStateChange) Answered();
    return QObject::eventFilter(watched, event);
  }

 private:
  void Asked(Qt::WindowState state) {
    if (state == Qt::WindowMinimized) {
      // Queued: the title bar is still in its mouse handler.
      QTimer::singleShot(0, this, [this] {
        if (onMinimize_) onMinimize_();
      });
    } else if (state == Qt::WindowMaximized && widget_ != nullptr) {
      // The maximized configure is on its way; it must be taken at its size.
      widget_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
  }

  void Answered() {
    if (window_ == nullptr || widget_ == nullptr) return;
    if (window_->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
      // Taken; now asked back. Only once the state is applied does the
      // toolkit send the request to leave it.
      QTimer::singleShot(0, this, [this] {
        if (window_ != nullptr) {
          window_->setWindowStates(window_->windowStates() &
                                   ~(Qt::WindowMaximized | Qt::WindowFullScreen));
        }
      });
    } else if (widget_->maximumSize() != fixedSize_) {
      widget_->setFixedSize(fixedSize_);
    }
  }

  QPointer<QWidget> widget_;
  QPointer<QWindow> window_;
  QSize fixedSize_;
  std::function<void()> onMinimize_;
};

}  // namespace

bool NativeWayland() {
  return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void KeepTitleBarSound(QWidget* window, std::function<void()> onMinimize) {
  if (!NativeWayland() || window == nullptr || window->windowHandle() == nullptr) return;
  new TTitleBarGuard(window, std::move(onMinimize));
}

void BringBackWindow(QWidget* window) {
  if (!NativeWayland() || window == nullptr) return;
  QWidget* top = window->window();
  // A minimized state asked for earlier stays on the window (the compositor
  // never reports it gone) and would be asked for again when it is mapped.
  if (QWindow* handle = top->windowHandle()) {
    handle->setWindowStates(top->windowState() & ~Qt::WindowMinimized);
  }
  if (!top->isVisible()) return;
  top->hide();
  top->show();
}

void UseActivationToken(const QString& token) {
  // The toolkit's Wayland shell takes the token from the environment with the
  // next activation request, and clears it there.
  if (NativeWayland() && !token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
}

}  // namespace platform
