#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace platform {

// Whether the program runs natively on a Wayland compositor (not on X11,
// XWayland included).
bool NativeWayland();

// Natively on Wayland the toolkit draws the title bar of a window itself
// where the compositor does not, and its buttons act on the window behind the
// widget's back. For a top-level window of fixed size this keeps them sound:
// - minimize: the compositor hides or minimizes the window and never says
//   so; onMinimize runs (from the message loop) so that the program can do
//   what its own minimize does.
// - maximize: a client that takes a maximized state must take its size, or
//   the compositor ends it for the mismatch. The fixed size is lifted while
//   the maximized state is pending, the state is taken and at once given
//   back; once the window is back in its normal state, the fixed size
//   returns. The window's content keeps its size throughout.
// Does nothing on other platforms. Call once the window has been shown.
void KeepTitleBarSound(QWidget* window, std::function<void()> onMinimize);

// Natively on Wayland: brings the top-level window back on screen whatever
// the compositor did to it (the caller then brings it to the front). A window
// the program believes shown may have been minimized or hidden without a
// word, so it is mapped anew. The caller clears the widget's own minimized
// state first. Elsewhere it does nothing.
void BringBackWindow(QWidget* window);

// An activation token (xdg-activation) handed over with a request to show
// the program: the next activation of a window uses it, so the compositor
// lets the window come to the front. An empty token does nothing.
void UseActivationToken(const QString& token);

}  // namespace platform
