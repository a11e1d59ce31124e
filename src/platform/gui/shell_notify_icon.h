#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gui/tray_host.h"

class QMenu;

namespace platform {

// Messages of Shell_NotifyIconA.
constexpr uint32_t NIM_ADD = 0;
constexpr uint32_t NIM_MODIFY = 1;
constexpr uint32_t NIM_DELETE = 2;

// Which fields of the record are valid.
constexpr uint32_t NIF_MESSAGE = 1;
constexpr uint32_t NIF_ICON = 2;
constexpr uint32_t NIF_TIP = 4;

// Posted to the window of every icon that was added before the desktop had a
// tray, once a tray appears and shows it (the "taskbar created" broadcast);
// WParam holds the TTrayHost that shows it. The number comes from the range
// kept for registered messages, so it never clashes with a callback message.
constexpr uint32_t WM_TASKBARCREATED = 0xC0DE;

// How long after its first icon the program waits for a tray to appear
// before it stops waiting (a desktop's panel may start after the program).
constexpr uint32_t kTrayHostWaitMs = 60000;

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

// The menu a StatusNotifierItem host draws itself for the icon (it sends no
// right click then). An X11 tray never gets it: there the owner opens its
// menu on the right click. nullptr takes the menu away. False when the icon
// does not exist.
bool Shell_SetIconMenu(QObject* window, uint32_t id, QMenu* menu);

// A balloon message at the icon: a title and a text that the desktop shows
// for a few seconds beside the icon, without taking the focus. False when the
// icon is not shown (no such icon, no tray yet, or none at all).
bool Shell_ShowBalloon(QObject* window, uint32_t id, const QString& title, const QString& text);

// What shows the icon: a StatusNotifierItem host, an X11 tray, or nothing
// (no tray yet, headless, or no such icon).
TTrayHost ShellIconHost(QObject* window, uint32_t id);

// The toolkit decides once per process, with its first tray icon, between a
// StatusNotifierItem host and an X11 tray, and never looks again. So icons
// added while the desktop has no tray of either kind wait (the record is kept,
// nothing is shown) until one appears or kTrayHostWaitMs pass. This is one
// look; while icons wait it runs every second and whenever a watcher appears
// on the session bus.
void LookForTrayHost();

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

// The balloons asked for since the last clear, shown or not, in order.
struct TShellBalloon {
  QString Title;
  QString Text;
  bool Shown = false;
};
const std::vector<TShellBalloon>& ShellBalloonsForTest();
void ClearShellBalloonsForTest();

// The desktop's tray icon behind (window, id), or nullptr. A test can emit its
// activated() signal to play a click on the icon.
QSystemTrayIcon* ShellTrayIconForTest(QObject* window, uint32_t id);

// Forgets which kind of tray the icons were made for and stops waiting for
// one, so that a test can play the decision again.
void ResetTrayHostDecisionForTest();

}  // namespace platform
