#pragma once

#include <QEvent>
#include <cstdint>

namespace platform {

// A classic window message (number and two parameters) carried as a Qt event,
// so that it can be posted to a QObject and seen by the application's
// message hook before it is delivered.
class TWindowMessage : public QEvent {
 public:
  TWindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam)
      : QEvent(EventType()), Msg(msg), WParam(wParam), LParam(lParam) {}

  static QEvent::Type EventType() {
    static const int type = QEvent::registerEventType();
    return static_cast<QEvent::Type>(type);
  }

  uint32_t Msg;
  uintptr_t WParam;
  intptr_t LParam;
};

constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_SYSCOMMAND = 274;
constexpr uint32_t WM_MOUSEMOVE = 0x200;
constexpr uint32_t WM_LBUTTONDOWN = 0x201;
constexpr uint32_t WM_LBUTTONUP = 0x202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x203;
constexpr uint32_t WM_RBUTTONDOWN = 0x204;
constexpr uint32_t WM_RBUTTONUP = 0x205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x206;

}  // namespace platform
