#pragma once

#include <functional>

class QWidget;

namespace platform {

// Brings a top-level window to the front and gives it the focus.
void SetForegroundWindow(QWidget* window);

// The desktop's double-click time in milliseconds. Tests may replace it.
int GetDoubleClickTime();
void SetDoubleClickTimeHook(std::function<int()> hook);

}  // namespace platform
