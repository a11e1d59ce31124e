#pragma once

#include <QPixmap>
#include <QWidget>
#include <memory>
#include <utility>

#include "pinger/ping_model.h"

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSlider;
class TDigitalLabel;
class TFlatButton;
class TKitApp;
class THistoryWindow;
class TOptionsMenu;
class THistorySource;
class TPGTrayIcon95;
class TStatusBar;

// The main window: every control at its place, the options menu, the tray
// icon and the application settings, bound to the run model in both
// directions. The window holds no state of the run: what it shows comes from
// the model's signals, and what the user does goes to the model's commands.
class TfrmPing : public QWidget {
  Q_OBJECT
 public:
  // The controls, by what they are.
  struct TControls {
    TFlatButton* startButton = nullptr;
    TFlatButton* stopButton = nullptr;
    TFlatButton* closeButton = nullptr;
    QLabel* statePicture = nullptr;
    TDigitalLabel* countdown = nullptr;
    QPlainTextEdit* logView = nullptr;
    QLabel* intervalCaption = nullptr;
    QLabel* timeoutCaption = nullptr;
    QLabel* stopAfterCaption = nullptr;
    QLabel* siteLine = nullptr;
    QSlider* intervalSlider = nullptr;
    QSlider* timeoutSlider = nullptr;
    QSlider* stopAfterSlider = nullptr;
    TStatusBar* statusBar = nullptr;

    // The pictures the state picture takes over.
    QPixmap sleepPictures[3];
    QPixmap connectPictures[3];
    QPixmap failedPicture;
    QPixmap idlePicture;

    QMenu* optionsMenu = nullptr;
    QAction* restoreAction = nullptr;
    QAction* pingNowAction = nullptr;
    QAction* historyAction = nullptr;
    QAction* randomIntervalAction = nullptr;
    QAction* rapidRecoveryAction = nullptr;
    QAction* randomSiteAction = nullptr;
    QAction* httpsAction = nullptr;
    QAction* startMinimizedAction = nullptr;
    QAction* roughPingingAction = nullptr;
    QAction* changeSiteOnFailureAction = nullptr;
    QAction* animationAction = nullptr;
    QAction* bringToTopAction = nullptr;
    QAction* notifyAction = nullptr;
    QAction* killAfterTenErrorsAction = nullptr;
    QAction* timeStatsAction = nullptr;
    QAction* rudeCommentsAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* helpAction = nullptr;
    QAction* exitAction = nullptr;

    TPGTrayIcon95* trayIcon = nullptr;
  };

  // The captions of the Start button for each run state.
  static QString StartCaption(TPingModel::TRunState state);

  TfrmPing();
  ~TfrmPing() override;

  TControls ui;

  TPingModel& Model() { return *model_; }
  TOptionsMenu& Menu() { return *menu_; }
  TKitApp* KitApp() const { return kitApp_; }
  // The history window while one exists (it is made on first use).
  THistoryWindow* HistoryWindow() const { return historyWindow_.get(); }

  // Handlers of the application's minimize and restore, and of the tray.
  void ApplicationMinimized();
  void ApplicationRestored();
  void TrayDoubleClicked();
  void RestoreClicked();
  // A second start of the program hands over: back from the tray, in front.
  // The token, when the second start had one, lets a Wayland compositor
  // bring the window to the front.
  void ShowForAnotherStart(const QString& activationToken = QString());
  // "History...": shows the one history window, made on first use.
  void ShowHistory();

  // Shift+F10: the options menu at the focused control, as the Menu key and
  // a right click open it.
  void OpenMenuFromKeyboard();

  // The control that holds a setting: a slider (with its caption) or a
  // check mark of the options menu.
  QSlider* SliderOf(TSetting setting) const;
  QLabel* CaptionOf(TSetting setting) const;
  QAction* ActionOf(TSetting setting) const;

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
  void BindModel();
  void BindControls();
  QAction* AddCheckItem(const QString& caption, TSetting setting, int tag);
  std::pair<QSlider*, QLabel*> SliderControls(TSetting setting) const;
  void ShowNotice(const QString& summary, const QString& body);
  void BringBackUnheard();

  std::unique_ptr<TPingModel> model_;
  std::unique_ptr<TOptionsMenu> menu_;
  // The history file as the history window reads it (when pings are kept
  // on disk); it outlives the window and its reading threads.
  std::unique_ptr<THistorySource> fileSource_;
  // Goes before the history it shows.
  std::unique_ptr<THistoryWindow> historyWindow_;
  // The history window was open when the program went into the tray.
  bool historyWasOpen_ = false;
  TKitApp* kitApp_ = nullptr;
  bool centred_ = false;
  bool closing_ = false;
};
