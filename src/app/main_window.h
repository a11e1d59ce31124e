#pragma once

#include <QWidget>
#include <memory>

#include "pinger/pinger.h"

class TKitApp;
class QAction;
class THistoryRecorder;
class THistoryWindow;

// The main window: every control at its place, the popup menu, the timers,
// the probes, the tray icon and the application settings. Its behaviour lives
// in the pinger's parts, which this window owns and wires to its controls.
class TfrmPing : public QWidget {
  Q_OBJECT
 public:
  TfrmPing();
  ~TfrmPing() override;

  TPinger& Pinger() { return *pinger_; }
  TRunController& Run() { return *pinger_->Run; }
  TProbeResults& Results() { return *pinger_->Results; }
  TAnimation& Anim() { return *pinger_->Anim; }
  TSettingsStore& Settings() { return *pinger_->Settings; }
  TSiteList& Sites() { return *pinger_->Sites; }
  TOptionsMenu& Menu() { return *pinger_->Menu; }
  TKitApp* KitApp1() const { return kitApp_; }
  THistoryRecorder& History() { return *history_; }
  // The history window while one exists (it is made on first use).
  THistoryWindow* HistoryWindow() const { return historyWindow_.get(); }

  // Handlers of the application's minimize and restore, and of the tray.
  void KitApp1Minimize();
  void KitApp1Restore();
  void AppRestore1Click();
  void Restore1Click();
  // A second start of the program hands over: back from the tray, in front.
  // The token, when the second start had one, lets a Wayland compositor
  // bring the window to the front.
  void ShowForAnotherStart(const QString& activationToken = QString());
  // "History...": shows the one history window, made on first use.
  void History1Click();

  // Shift+F10: the options menu at the focused control, as the Menu key and
  // a right click open it.
  void OpenMenuFromKeyboard();

  // The long form of a control's hint (after the "|"), which nothing shows.
  static QString LongHint(const QWidget* control);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void NameForScreenReaders();
  void BuildMenu();
  void BuildComponents();
  void Wire();
  QAction* AddCheckItem(const QString& caption, int tag);
  void BringBackUnheard();

  std::unique_ptr<TPinger> pinger_;
  std::unique_ptr<TRunController> run_;
  std::unique_ptr<TProbeResults> results_;
  std::unique_ptr<TAnimation> anim_;
  std::unique_ptr<TSettingsStore> settings_;
  std::unique_ptr<TSiteList> sites_;
  std::unique_ptr<TOptionsMenu> menu_;
  std::unique_ptr<THistoryRecorder> history_;
  // Goes before the history it shows.
  std::unique_ptr<THistoryWindow> historyWindow_;
  // The history window was open when the program went into the tray.
  bool historyWasOpen_ = false;
  TKitApp* kitApp_ = nullptr;
  bool centred_ = false;
  bool closing_ = false;
};
