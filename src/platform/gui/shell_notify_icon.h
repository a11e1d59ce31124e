#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

// Messages of Shell_NotifyIconA.
constexpr uint32_t NIM_ADD = 0;
constexpr uint32_t NIM_MODIFY = 1;
constexpr uint32_t NIM_DELETE = 2;

// Which fields of the record are valid.
constexpr uint32_t NIF_MESSAGE = 1;
constexpr uint32_t NIF_ICON = 2;
constexpr uint32_t NIF_TIP = 4;

// The longest tip the shell shows (the record's 64-character buffer keeps one
// place for the terminating NUL).
constexpr int kShellTipLength = 63;

// The notification-icon record. An icon is known to the shell by the pair
// (hWnd, uID); its activations are posted to hWnd as TWindowMessage events with
// Msg = uCallbackMessage, WParam = uID and LParam = the mouse message.
struct TNotifyIconData {
  QObject* hWnd = nullptr;
  uint32_t uID = 0;
  uint32_t uFlags = 0;
  uint32_t uCallbackMessage = 0;
  QIcon hIcon;
  QString szTip;
};

// Adds, modifies or deletes a notification-area icon. Returns false when the
// shell refuses: adding an icon that exists, modifying or deleting one that
// does not, an unknown message or a record without a window.
// Only the fields named in uFlags are taken; a tip is cut to 63 characters.
bool Shell_NotifyIconA(uint32_t message, const TNotifyIconData& data);

// Whether the desktop offers a notification area at all. Tests may replace
// the answer; pass an empty function to go back to asking the desktop.
bool SystemTrayAvailable();
void SetSystemTrayAvailableHook(std::function<bool()> hook);

// Inspection for tests: what reached the "shell".
struct TShellIcon {
  QObject* Window = nullptr;
  uint32_t ID = 0;
  uint32_t CallbackMessage = 0;
  QIcon Icon;
  QString Tip;
};
// The icons currently in the notification area, in the order they were added.
std::vector<TShellIcon> ShellIconsForTest();

struct TShellCall {
  uint32_t Message = 0;
  TNotifyIconData Data;
  bool Result = false;
};
// The Shell_NotifyIconA calls since the last clear, in order (the most recent
// 256 of them).
const std::vector<TShellCall>& ShellCallsForTest();
void ClearShellCallsForTest();

// The desktop's tray icon behind (window, id), or nullptr. A test can emit its
// activated() signal to play a click on the icon.
QSystemTrayIcon* ShellTrayIconForTest(QObject* window, uint32_t id);

}  // namespace platform
