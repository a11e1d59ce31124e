/*
 * Raises and activates a widget's top-level window, and reports the double-click interval either
 * from a settable hook or from the platform's style hints.
 */
#include "platform/gui/desktop.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QWidget>

namespace platform {

namespace {
std::function<int()>& DoubleClickHook() {
  static std::function<int()> hook;
  return hook;
}
}  // namespace

void SetForegroundWindow(QWidget* window) {
  if (window == nullptr) return;
  // Acts on the top-level window, so any child widget may be passed.
  QWidget* top = window->window();
  top->raise();
  top->activateWindow();
}

int GetDoubleClickTime() {
  // Only a bound hook replaces the style hint; setting an empty function restores it.
  if (DoubleClickHook()) return DoubleClickHook()();
  return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void SetDoubleClickTimeHook(std::function<int()> hook) {
  DoubleClickHook() = std::move(hook);
}

}  // namespace platform
