#include "tray/tray_icon.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QImageReader>

#include "platform/core/exception.h"
#include "platform/core/timer.h"
#include "platform/core/window_message.h"
#include "platform/gui/application.h"
#include "platform/gui/desktop.h"
#include "platform/gui/message_box.h"
#include "platform/gui/wayland_window.h"

namespace {

// The stored tip keeps one character more than the shell shows.
constexpr int kStoredTipLength = 64;
constexpr uint32_t kAllFields = platform::NIF_MESSAGE | platform::NIF_ICON | platform::NIF_TIP;
// Longest name of an icon built into the program.
constexpr int kResourceNameLength = 255;

// True only while an OnStateChanging handler runs. One flag for all tray
// icons: a handler must not change the state of any of them.
bool inStateChanging = false;

std::function<void(QMenu*, const QPoint&)>& PopupHook() {
  static std::function<void(QMenu*, const QPoint&)> hook;
  return hook;
}

bool noTrayNoticeShown = false;
// The notice box while it is open; it closes itself once a tray appears.
QPointer<QWidget> noTrayNotice;

}  // namespace

void SetTrayPopupHook(std::function<void(QMenu* menu, const QPoint& at)> hook) {
  PopupHook() = std::move(hook);
}

void ResetNoTrayNoticeForTest() {
  noTrayNoticeShown = false;
  delete noTrayNotice.data();
}

TPGTrayIcon95::TPGTrayIcon95(QWidget* ownerForm)
    : QObject(ownerForm),
      owner_(ownerForm),
      msgWindow_(new TPGTrayIconMsgWindow(this, ownerForm)),
      animation_(std::make_unique<TPGTrayIconAnimation>(this)) {
  iconData_.hWnd = msgWindow_;
  iconData_.uID = TRAY_ICON_ID;
  iconData_.uFlags = 0;
  iconData_.uCallbackMessage = WM_TRAYICON;
}

TPGTrayIcon95::~TPGTrayIcon95() {
  RemoveIcon();
  StopAnimation();
  delete msgWindow_.data();
}

void TPGTrayIcon95::Loaded() {
  loading_ = false;
  if (active_) {
    active_ = false;
    AddIcon();
  }
}

void TPGTrayIcon95::SetIcon(const QIcon& icon) {
  icon_ = icon;
  UpdateIcon();
}

void TPGTrayIcon95::SetDisabledIcon(const QIcon& icon) {
  disabledIcon_ = icon;
  UpdateIcon();
}

void TPGTrayIcon95::SetActive(bool active) {
  if (active == active_) return;
  if (active) {
    AddIcon();
  } else {
    RemoveIcon();
  }
}

void TPGTrayIcon95::SetAutoPopup(bool autoPopup) {
  autoPopup_ = autoPopup;
  if (active_) ExportMenu();
}

void TPGTrayIcon95::SetPopupMenu(QMenu* menu) {
  popupMenu_ = menu;
  if (active_) ExportMenu();
}

void TPGTrayIcon95::SetHint(const QString& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  if (showHint_) SetShowHint(true);
}

void TPGTrayIcon95::SetShowHint(bool showHint) {
  showHint_ = showHint;
  iconData_.szTip = showHint ? hint_.left(kStoredTipLength) : QString();
  if (active_) ModifyIcon();
}

bool TPGTrayIcon95::ShowBalloon(const QString& title, const QString& text) {
  if (!active_) return false;
  return platform::Shell_ShowBalloon(iconData_.hWnd, iconData_.uID, title, text);
}

void TPGTrayIcon95::SetState(TPGTrayIconState state) {
  if (inStateChanging) {
    // Cleared first, so that the state can be assigned again once the
    // handler has returned.
    inStateChanging = false;
    throw platform::EInvalidOperation(
        QStringLiteral("You cannot modify the state property in the OnStateChanging event !!!"));
  }
  if (!active_ || loading_) {
    state_ = state;
    return;
  }
  if (state == state_) return;
  TPGTrayIconState newState = state;
  if (OnStateChanging) {
    struct TFlagGuard {
      TFlagGuard() { inStateChanging = true; }
      ~TFlagGuard() { inStateChanging = false; }
    } guard;
    OnStateChanging(this, newState);
  }
  if (newState == state_) return;  // the handler cancelled the change
  if (state_ == tsAnimated) StopAnimation();
  state_ = newState;
  UpdateIcon();
  if (state_ == tsAnimated) StartAnimation();
}

void TPGTrayIcon95::HideApplication() {
  if (!platform::SystemTrayAvailable()) {
    // Hiding the form would leave the user nothing to click to get it back,
    // so it becomes an ordinary minimized window.
    // The notice must not hold up the program (at start-up it would stop the
    // first ping until answered), so it is shown without a modal loop, on its
    // own: a box owned by the form would be minimized along with it.
    if (!noTrayNoticeShown) {
      noTrayNoticeShown = true;
      const QString title =
          platform::Application() != nullptr ? platform::Application()->Title() : QString();
      noTrayNotice = platform::ShowNotice(QStringLiteral("No system tray is available, so "
                                                         "Internet Vimble minimizes as an "
                                                         "ordinary window."),
                                          title, platform::TMsgIcon::Information);
    }
    minimizedWithoutTray_ = true;
    if (owner_ != nullptr) owner_->showMinimized();
    return;
  }
  // The owner form's window is the program's taskbar entry; hiding it leaves
  // only the tray icon.
  if (owner_ != nullptr) owner_->hide();
}

void TPGTrayIcon95::ShowApplication() {
  minimizedWithoutTray_ = false;
  if (owner_ == nullptr) return;
  owner_->setWindowState(owner_->windowState() & ~Qt::WindowMinimized);
  // Natively on Wayland the compositor may have hidden the window without a
  // word; elsewhere this does nothing.
  platform::BringBackWindow(owner_);
  owner_->show();
  platform::SetForegroundWindow(owner_);
}

void TPGTrayIcon95::TrayHostArrived() {
  if (noTrayNotice != nullptr) noTrayNotice->close();
  if (!minimizedWithoutTray_ || !active_) return;
  minimizedWithoutTray_ = false;
  if (owner_ != nullptr) owner_->hide();
}

void TPGTrayIcon95::PopupAtCursor() {
  QMenu* menu = popupMenu_;
  if (menu == nullptr) return;
  if (owner_ != nullptr) platform::SetForegroundWindow(owner_);
  // Natively on Wayland a menu asked for by the tray host has no recent click
  // of the program's own to hang from, so it opens as a top-level window; the
  // compositor must not give it a title bar.
  if (platform::NativeWayland()) menu->setWindowFlag(Qt::FramelessWindowHint, true);
  const QPoint at = QCursor::pos();
  // The menu runs a modal loop; a chosen item may destroy this component.
  QPointer<TPGTrayIcon95> self(this);
  if (PopupHook()) {
    PopupHook()(menu, at);
  } else {
    menu->exec(at);
  }
  if (self != nullptr && msgWindow_ != nullptr) {
    QCoreApplication::postEvent(msgWindow_, new platform::TWindowMessage(platform::WM_USER, 0, 0));
  }
}

void TPGTrayIcon95::NotifyShell(uint32_t message) {
  // Nothing reaches the shell while the properties are set up as a batch, nor
  // once the window it reports to is gone.
  if (loading_ || msgWindow_ == nullptr) return;
  platform::TNotifyIconData data = iconData_;
  data.hIcon = workIcon_;
  data.szTip = iconData_.szTip.left(platform::kShellTipLength);
  platform::Shell_NotifyIconA(message, data);
}

void TPGTrayIcon95::AddIcon() {
  if (active_) return;
  iconData_.uFlags = kAllFields;
  // The image is chosen before the icon counts as active, so that the shell
  // is not asked to modify an icon it does not have yet.
  UpdateIcon();
  active_ = true;
  NotifyShell(platform::NIM_ADD);
  ExportMenu();
  if (state_ == tsAnimated) StartAnimation();
}

void TPGTrayIcon95::ExportMenu() {
  if (loading_ || msgWindow_ == nullptr) return;
  platform::Shell_SetIconMenu(msgWindow_, iconData_.uID, CanAutoPopup() ? popupMenu_ : nullptr);
}

void TPGTrayIcon95::RemoveIcon() {
  if (!active_) return;
  active_ = false;
  if (state_ == tsAnimated) StopAnimation();
  NotifyShell(platform::NIM_DELETE);
}

void TPGTrayIcon95::ModifyIcon() {
  iconData_.uFlags = kAllFields;
  NotifyShell(platform::NIM_MODIFY);
}

void TPGTrayIcon95::UpdateIcon() {
  bool changed = true;
  switch (state_) {
    case tsEnabled:
      workIcon_ = icon_;
      break;
    case tsDisabled:
      workIcon_ = disabledIcon_;
      break;
    case tsAnimated:
      changed = LoadFrame(animation_->frame_);
      break;
  }
  if (changed && active_) ModifyIcon();
}

void TPGTrayIcon95::StartAnimation() {
  // Started when loading ends, never while the properties are set up.
  if (loading_) return;
  StopAnimation();
  animation_->frame_ = 0;
  StepAnimation();
  // OnAnimation may have switched the animation off meanwhile.
  if (state_ == tsAnimated && active_) {
    auto* timer = new platform::TTimer(this, animation_->interval_);
    timer->OnTimer = [this] { StepAnimation(); };
    timer->SetEnabled(true);
    animation_->timer_ = timer;
  }
}

void TPGTrayIcon95::StepAnimation() {
  if (OnAnimation) OnAnimation(this);
  UpdateIcon();
  const int count = static_cast<int>(animation_->icons_.size());
  animation_->frame_ = animation_->frame_ < count - 1 ? animation_->frame_ + 1 : 0;
}

void TPGTrayIcon95::StopAnimation() {
  platform::TTimer* timer = animation_->timer_;
  if (timer == nullptr) return;
  animation_->timer_ = nullptr;
  timer->SetEnabled(false);
  // The animation may be stopped from inside the timer's own tick (an
  // OnAnimation handler that changes the state), so the timer goes later.
  timer->deleteLater();
}

bool TPGTrayIcon95::LoadFrame(int index) {
  const QStringList& icons = animation_->icons_;
  if (index < 0 || index >= icons.size()) return true;  // the shown image stays
  const QString& entry = icons.at(index);
  if (animation_->options_ == aoIconsInExe) {
    const QString name = entry.left(kResourceNameLength);
    const QString path = name.startsWith(QLatin1Char(':')) ? name : QStringLiteral(":/") + name;
    workIcon_ = QFile::exists(path) ? QIcon(path) : QIcon();
    return true;
  }
  // An icon file that cannot be opened leaves the previous image in place;
  // a file that opens but holds no image is an error worth reporting.
  QFile file(entry);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&file);
  if (!reader.canRead()) {
    throw platform::Exception(QStringLiteral("%1 is not an icon image").arg(entry));
  }
  file.close();
  workIcon_ = QIcon(entry);
  return true;
}
