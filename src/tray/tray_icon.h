#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "platform/gui/shell_notify_icon.h"
#include "tray/tray_icon_animation.h"
#include "tray/tray_icon_msg_window.h"
#include "tray/tray_icon_types.h"

// A notification-area (tray) icon: keeps the icon's image and tooltip up to
// date in the shell, reports clicks, double clicks and mouse moves, opens a
// popup menu on a right click, can cycle through a list of images, and hides
// the program into the tray and brings it back.
//
// The component is owned by a form. Made in code it is ready at once; a
// caller that sets up its properties as one batch (the way a stored layout is
// read) wraps them in BeginLoading() ... Loaded(): meanwhile nothing reaches
// the shell, and the icon is added when loading ends if Active was set.
class TPGTrayIcon95 : public QObject {
  Q_OBJECT
 public:
  explicit TPGTrayIcon95(QWidget* ownerForm);
  ~TPGTrayIcon95() override;

  QWidget* OwnerForm() const { return owner_; }

  void BeginLoading() { loading_ = true; }
  void Loaded();
  bool Loading() const { return loading_; }

  // Image shown in the state tsEnabled.
  const QIcon& Icon() const { return icon_; }
  void SetIcon(const QIcon& icon);
  // Image shown in the state tsDisabled.
  const QIcon& DisabledIcon() const { return disabledIcon_; }
  void SetDisabledIcon(const QIcon& icon);
  TPGTrayIconAnimation* Animation() const { return animation_.get(); }

  // Whether the icon is in the notification area.
  bool Active() const { return active_; }
  void SetActive(bool active);

  // Whether a right click opens PopupMenu.
  bool AutoPopup() const { return autoPopup_; }
  // A StatusNotifierItem host draws this menu itself.
  void SetAutoPopup(bool autoPopup);
  // Not owned. Left null when the menu is destroyed.
  QMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(QMenu* menu);

  // Tooltip text; the shell shows at most its first 63 characters.
  const QString& Hint() const { return hint_; }
  void SetHint(const QString& hint);
  bool ShowHint() const { return showHint_; }
  void SetShowHint(bool showHint);

  // A balloon message beside the icon (title and text), shown for a few
  // seconds without taking the focus. False when the icon is not shown.
  bool ShowBalloon(const QString& title, const QString& text);

  // Which image is shown. OnStateChanging may alter or cancel a change, but
  // must not assign State itself (that fails with EInvalidOperation).
  TPGTrayIconState State() const { return state_; }
  void SetState(TPGTrayIconState state);

  // Hides the owner form (and with it the program's taskbar entry) into the
  // tray, and brings it back. Where the desktop has no tray the form is
  // minimized the ordinary way instead, and the user is told once why.
  void HideApplication();
  void ShowApplication();

  // A tray appeared after the icon was added and now shows it. A program
  // that went to the taskbar for want of a tray moves into it, as it would
  // have had the tray been there.
  void TrayHostArrived();

  // Events; fired only when bound. OnMouseMove gets the message window as
  // its sender, the others the tray icon.
  std::function<void(QObject* sender)> OnAnimation;
  std::function<void(QObject* sender)> OnClick;
  std::function<void(QObject* sender)> OnDblClick;
  TMouseMoveEvent OnMouseMove;
  TPGTrayIconStateChangingEvent OnStateChanging;

  // The window that receives the shell's reports, and what is kept for the
  // shell's record (the tip holds at most 64 characters).
  TPGTrayIconMsgWindow* MsgWindow() const { return msgWindow_; }
  const platform::TNotifyIconData& IconData() const { return iconData_; }
  // The image actually handed to the shell.
  const QIcon& WorkIcon() const { return workIcon_; }

  // Used by the message window once a click burst has been decided.
  bool CanAutoPopup() const { return autoPopup_ && popupMenu_ != nullptr; }
  void PopupAtCursor();

 private:
  friend class TPGTrayIconAnimation;

  void NotifyShell(uint32_t message);
  void ExportMenu();
  void AddIcon();
  void RemoveIcon();
  void ModifyIcon();
  void UpdateIcon();
  void StartAnimation();
  void StepAnimation();
  void StopAnimation();
  bool LoadFrame(int index);

  QPointer<QWidget> owner_;
  QPointer<TPGTrayIconMsgWindow> msgWindow_;
  platform::TNotifyIconData iconData_;
  QIcon icon_;
  QIcon disabledIcon_;
  QIcon workIcon_;
  std::unique_ptr<TPGTrayIconAnimation> animation_;
  bool active_ = false;
  bool autoPopup_ = false;
  QString hint_;
  bool showHint_ = true;
  TPGTrayIconState state_ = tsEnabled;
  QPointer<QMenu> popupMenu_;
  bool loading_ = false;
  // Set while the owner form sits on the taskbar because there was no tray.
  bool minimizedWithoutTray_ = false;
};

// Test hooks.
// PopupAtCursor hands the menu and the cursor position to the hook instead of
// running the menu's own modal loop. Pass an empty function to undo.
void SetTrayPopupHook(std::function<void(QMenu* menu, const QPoint& at)> hook);
// Makes the next HideApplication without a system tray tell the user again.
void ResetNoTrayNoticeForTest();
