#include "platform/gui/shell_notify_icon.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "platform/core/clock.h"
#include "platform/core/window_message.h"

namespace platform {

namespace {

constexpr size_t kCallLogLength = 256;

// One icon in the notification area and what the shell knows about it.
struct TEntry {
  QObject* Window = nullptr;  // the key; may only be compared once destroyed
  uint32_t ID = 0;
  uint32_t CallbackMessage = 0;
  bool HasCallback = false;
  QIcon Icon;
  QString Tip;
  QPointer<QMenu> Menu;
  QPointer<QSystemTrayIcon> TrayIcon;  // null while the icon waits for a tray
  TTrayHost Host = TTrayHost::None;
  QMetaObject::Connection WindowGone;
};

constexpr int kTrayLookIntervalMs = 1000;

// Which kind of tray the toolkit's icons were made for; Made once the first
// one exists.
struct TDecision {
  bool Made = false;
  TTrayHost Mode = TTrayHost::None;
  bool Waiting = false;
  uint32_t WaitStart = 0;
  QPointer<QTimer> LookTimer;
};

TDecision& Decision() {
  static TDecision decision;
  return decision;
}

std::vector<std::unique_ptr<TEntry>>& Entries() {
  static std::vector<std::unique_ptr<TEntry>> entries;
  return entries;
}

std::vector<TShellCall>& Calls() {
  static std::vector<TShellCall> calls;
  return calls;
}

std::function<bool()>& TrayAvailableHook() {
  static std::function<bool()> hook;
  return hook;
}

TEntry* Find(QObject* window, uint32_t id) {
  for (auto& entry : Entries()) {
    if (entry->Window == window && entry->ID == id) return entry.get();
  }
  return nullptr;
}

void Erase(TEntry* entry) {
  auto& entries = Entries();
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [entry](const auto& e) { return e.get() == entry; }),
                entries.end());
}

// The desktop shows nothing for an icon without an image and Qt refuses to
// show one; an empty record still has to give a slot the user can click, so
// it gets a transparent image.
QIcon ShownIcon(const QIcon& icon) {
  if (!icon.isNull()) return icon;
  static const QIcon blank = [] {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
  }();
  return blank;
}

// Turns one activation of the desktop's tray icon into the mouse messages the
// owner of the icon expects, posted to its window in order. A StatusNotifierItem
// host has no double click: its one "Activate" (a left click there) stands for
// the double click of an X11 tray, so it becomes the messages of one.
void PostActivation(QObject* window, uint32_t id, QSystemTrayIcon::ActivationReason reason) {
  TEntry* entry = Find(window, id);
  if (entry == nullptr || !entry->HasCallback) return;
  std::vector<uint32_t> mouse;
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      if (entry->Host == TTrayHost::StatusNotifier) {
        mouse = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
      } else {
        mouse = {WM_LBUTTONDOWN, WM_LBUTTONUP};
      }
      break;
    case QSystemTrayIcon::DoubleClick:
      mouse = {WM_LBUTTONDBLCLK};
      break;
    case QSystemTrayIcon::Context:
      mouse = {WM_RBUTTONDOWN, WM_RBUTTONUP};
      break;
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
      break;
  }
  for (uint32_t m : mouse) {
    QCoreApplication::postEvent(
        window, new TWindowMessage(entry->CallbackMessage, id, static_cast<intptr_t>(m)));
  }
}

void TakeFields(TEntry& entry, const TNotifyIconData& data) {
  if (data.uFlags & NIF_MESSAGE) {
    entry.CallbackMessage = data.uCallbackMessage;
    entry.HasCallback = true;
  }
  if (data.uFlags & NIF_ICON) entry.Icon = data.hIcon;
  if (data.uFlags & NIF_TIP) entry.Tip = data.szTip.left(kShellTipLength);
  if (entry.TrayIcon != nullptr) {
    // Qt redraws the icon on every assignment: a new tooltip alone must not
    // make the desktop repaint the same picture.
    const QIcon shown = ShownIcon(entry.Icon);
    if (shown.cacheKey() != entry.TrayIcon->icon().cacheKey()) entry.TrayIcon->setIcon(shown);
    if (entry.TrayIcon->toolTip() != entry.Tip) entry.TrayIcon->setToolTip(entry.Tip);
  }
}

void ExportMenu(TEntry& entry) {
  if (entry.TrayIcon == nullptr || entry.Host != TTrayHost::StatusNotifier) return;
  entry.TrayIcon->setContextMenu(entry.Menu);
}

void MakeTrayIcon(TEntry& entry) {
  // The tray icon is a child of the window, so it can never outlive the
  // window it reports to (nor the application object).
  auto* trayIcon = new QSystemTrayIcon(entry.Window);
  entry.TrayIcon = trayIcon;
  entry.Host = Decision().Mode;
  QObject* window = entry.Window;
  const uint32_t id = entry.ID;
  QObject::connect(trayIcon, &QSystemTrayIcon::activated, trayIcon,
                   [window, id](QSystemTrayIcon::ActivationReason reason) {
                     PostActivation(window, id, reason);
                   });
  TakeFields(entry, TNotifyIconData{});
  ExportMenu(entry);
  // Asking a headless platform to show an icon only fills the log with
  // warnings; the icon is still made, so its activations can be played.
  if (!HeadlessPlatform()) trayIcon->show();
}

void Decide(TTrayHost mode) {
  TDecision& d = Decision();
  d.Made = true;
  d.Mode = mode;
  d.Waiting = false;
  delete d.LookTimer.data();
  StopWatchingStatusNotifierWatcher();
}

// Whether icons can be made now; decides for the toolkit when the desktop has
// a tray. Headless platforms never get one, so there is nothing to wait for
// (unless a test plays the desktop).
bool ReadyForIcons() {
  TDecision& d = Decision();
  if (d.Made) return true;
  const TTrayHost host = DetectTrayHost();
  if (host == TTrayHost::None && !(HeadlessPlatform() && !TrayHostHooked())) return false;
  Decide(host);
  return true;
}

void StartWaiting() {
  TDecision& d = Decision();
  if (d.Waiting) return;
  d.Waiting = true;
  d.WaitStart = GetTickCount();
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(kTrayLookIntervalMs);
  QObject::connect(timer, &QTimer::timeout, [] { LookForTrayHost(); });
  timer->start();
  d.LookTimer = timer;
  WatchStatusNotifierWatcher([] { LookForTrayHost(); });
}

bool Add(const TNotifyIconData& data) {
  if (Find(data.hWnd, data.uID) != nullptr) return false;
  auto entry = std::make_unique<TEntry>();
  entry->Window = data.hWnd;
  entry->ID = data.uID;
  // A window that goes away takes its icons with it, as the desktop drops
  // the icons of a window that no longer exists.
  TEntry* raw = entry.get();
  entry->WindowGone = QObject::connect(data.hWnd, &QObject::destroyed, [raw] { Erase(raw); });
  TakeFields(*entry, data);
  Entries().push_back(std::move(entry));
  if (ReadyForIcons()) {
    MakeTrayIcon(*raw);
  } else {
    StartWaiting();
  }
  return true;
}

bool Modify(const TNotifyIconData& data) {
  TEntry* entry = Find(data.hWnd, data.uID);
  if (entry == nullptr) return false;
  TakeFields(*entry, data);
  return true;
}

bool Delete(const TNotifyIconData& data) {
  TEntry* entry = Find(data.hWnd, data.uID);
  if (entry == nullptr) return false;
  QObject::disconnect(entry->WindowGone);
  delete entry->TrayIcon.data();
  Erase(entry);
  return true;
}

}  // namespace

bool Shell_NotifyIconA(uint32_t message, const TNotifyIconData& data) {
  bool result = false;
  if (data.hWnd != nullptr) {
    switch (message) {
      case NIM_ADD:
        result = Add(data);
        break;
      case NIM_MODIFY:
        result = Modify(data);
        break;
      case NIM_DELETE:
        result = Delete(data);
        break;
      default:
        break;
    }
  }
  // The log serves tests; a long-running program keeps only its tail.
  auto& calls = Calls();
  if (calls.size() >= kCallLogLength) calls.erase(calls.begin());
  calls.push_back({message, data, result});
  return result;
}

void LookForTrayHost() {
  TDecision& d = Decision();
  if (d.Made) return;
  const TTrayHost host = DetectTrayHost();
  const bool givenUp = GetTickCount() - d.WaitStart >= kTrayHostWaitMs;
  if (host == TTrayHost::None && !givenUp) return;
  // Past the wait, the toolkit gets the icons anyway: without a host on the
  // bus it goes to the X11 tray, and follows one that appears later itself.
  Decide(host == TTrayHost::None ? TTrayHost::XEmbed : host);
  std::vector<TEntry*> waiting;
  for (auto& entry : Entries()) {
    if (entry->TrayIcon == nullptr) waiting.push_back(entry.get());
  }
  for (TEntry* entry : waiting) {
    MakeTrayIcon(*entry);
    if (host != TTrayHost::None) {
      QCoreApplication::postEvent(
          entry->Window, new TWindowMessage(WM_TASKBARCREATED, static_cast<uintptr_t>(host), 0));
    }
  }
}

std::vector<TShellBalloon>& Balloons() {
  static std::vector<TShellBalloon> balloons;
  return balloons;
}

bool Shell_ShowBalloon(QObject* window, uint32_t id, const QString& title, const QString& text) {
  TEntry* entry = Find(window, id);
  // An icon made while no tray is there (a headless platform) shows nothing.
  const bool shown = entry != nullptr && entry->TrayIcon != nullptr && SystemTrayAvailable();
  if (shown) entry->TrayIcon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
  auto& balloons = Balloons();
  if (balloons.size() >= kCallLogLength) balloons.erase(balloons.begin());
  balloons.push_back({title, text, shown});
  return shown;
}

const std::vector<TShellBalloon>& ShellBalloonsForTest() {
  return Balloons();
}

void ClearShellBalloonsForTest() {
  Balloons().clear();
}

bool Shell_SetIconMenu(QObject* window, uint32_t id, QMenu* menu) {
  TEntry* entry = Find(window, id);
  if (entry == nullptr) return false;
  entry->Menu = menu;
  ExportMenu(*entry);
  return true;
}

TTrayHost ShellIconHost(QObject* window, uint32_t id) {
  TEntry* entry = Find(window, id);
  return entry != nullptr ? entry->Host : TTrayHost::None;
}

bool SystemTrayAvailable() {
  if (TrayAvailableHook()) return TrayAvailableHook()();
  const TDecision& d = Decision();
  if (!d.Made || TrayHostHooked()) return DetectTrayHost() != TTrayHost::None;
  // The toolkit's icons show only in the kind of tray they were made for.
  switch (d.Mode) {
    case TTrayHost::StatusNotifier:
      return StatusNotifierHostPresent();
    case TTrayHost::XEmbed:
      return XEmbedTrayPresent();
    case TTrayHost::None:
      break;
  }
  return false;
}

void SetSystemTrayAvailableHook(std::function<bool()> hook) {
  TrayAvailableHook() = std::move(hook);
}

std::vector<TShellIcon> ShellIconsForTest() {
  std::vector<TShellIcon> icons;
  for (const auto& entry : Entries()) {
    icons.push_back({entry->Window, entry->ID, entry->CallbackMessage, entry->Icon, entry->Tip});
  }
  return icons;
}

const std::vector<TShellCall>& ShellCallsForTest() {
  return Calls();
}

void ClearShellCallsForTest() {
  Calls().clear();
}

QSystemTrayIcon* ShellTrayIconForTest(QObject* window, uint32_t id) {
  TEntry* entry = Find(window, id);
  return entry != nullptr ? entry->TrayIcon.data() : nullptr;
}

void ResetTrayHostDecisionForTest() {
  Decide(TTrayHost::None);
  Decision() = TDecision{};
}

}  // namespace platform
