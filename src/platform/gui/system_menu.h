#pragma once

#include <QString>
#include <cstdint>

class QAction;
class QMenu;
class QWidget;

namespace platform {

// System commands carried in WParam of WM_SYSCOMMAND.
constexpr uint32_t SC_MINIMIZE = 0xF020;
constexpr uint32_t SC_CLOSE = 0xF060;
constexpr uint32_t SC_RESTORE = 0xF120;

// Flags of AppendMenu.
constexpr uint32_t MF_STRING = 0x0000;
constexpr uint32_t MF_GRAYED = 0x0001;
constexpr uint32_t MF_DISABLED = 0x0002;
constexpr uint32_t MF_CHECKED = 0x0008;
constexpr uint32_t MF_SEPARATOR = 0x0800;

// The window's system menu: a menu owned by the window, made on the first
// call with the items "&Restore" (SC_RESTORE), "Mi&nimize" (SC_MINIMIZE) and
// "&Close" (SC_CLOSE). Alt+Space on the window opens it at the window's
// top-left corner.
//
// Choosing an item posts TWindowMessage(WM_SYSCOMMAND, command, 0) to the
// window, so the application's message hook sees it before the window does.
// When such a message reaches the window, SC_CLOSE closes it, SC_MINIMIZE
// minimizes it and SC_RESTORE shows it normally; any other command is left to
// the window (which ignores it unless it handles it itself).
QMenu* GetSystemMenu(QWidget* window);

// Appends an item to a menu from GetSystemMenu: a separator (MF_SEPARATOR),
// or a command (MF_STRING, optionally MF_GRAYED/MF_DISABLED and MF_CHECKED)
// with the given number and text ('&' marks the access key). Returns false
// for a null menu or flags it does not know.
bool AppendMenu(QMenu* menu, uint32_t flags, uint32_t id, const QString& text);

// The command number of a system-menu item (0 for a separator).
uint32_t MenuItemCommand(const QAction* item);

}  // namespace platform
