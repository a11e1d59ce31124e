#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <cstdio>

#include "app/file_history_source.h"
#include "app/history_file.h"
#include "app/history_window.h"
#include "app/kit_app.h"
#include "app/options_menu.h"
#include "platform/gui/application.h"
#include "platform/gui/desktop.h"
#include "platform/gui/desktop_notification.h"
#include "platform/gui/wayland_window.h"
#include "store/history_place.h"
#include "store/history_store.h"
#include "tray/tray_icon.h"
#include "widgets/accessibility.h"
#include "widgets/caption_strip.h"
#include "widgets/digital_label.h"
#include "widgets/flat_button.h"
#include "widgets/label_fit_layout.h"
#include "widgets/log_view.h"
#include "widgets/status_bar.h"
#include "widgets/vimble_font.h"

namespace {

const char* const kLongHintProperty = "longHint";

// The colour of an enabled control's text; a disabled one keeps the
// palette's disabled colour, so that it looks greyed.
void SetTextColor(QWidget* w, const QColor& color) {
  QPalette pal = w->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::WindowText, color);
    pal.setColor(group, QPalette::ButtonText, color);
    pal.setColor(group, QPalette::Text, color);
  }
  w->setPalette(pal);
}

// A hint: the short form goes to the tooltip, the long form (after "|") is
// kept but never shown. Line breaks show as line breaks.
void SetHint(QWidget* w, const QString& shortForm, const QString& longForm) {
  QString shown = shortForm;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  w->setToolTip(shown);
  w->setProperty(kLongHintProperty, longForm);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry, const QString& text,
                  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  label->setAlignment(alignment);
  return label;
}

// A centred caption in its own font and colour, 11 pixels high.
QLabel* MakeCaption(QWidget* parent, const char* name, const QRect& geometry, const QString& text,
                    const QString& family, const QColor& color) {
  QLabel* label = MakeLabel(parent, name, geometry, text, Qt::AlignHCenter | Qt::AlignTop);
  label->setFont(VimbleFont(11, false, family));
  SetTextColor(label, color);
  return label;
}

// A slider over a setting's range, at the value it has before the settings
// are read.
QSlider* MakeSlider(QWidget* parent, const char* name, const QRect& geometry, TSetting setting) {
  const TSettingRow& row = TSettingsStore::Row(setting);
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setObjectName(QString::fromLatin1(name));
  slider->setGeometry(geometry);
  slider->setRange(row.Min, row.Max);
  slider->setValue(row.Initial);
  slider->setSingleStep(1);
  slider->setPageStep(2);
  slider->setTickPosition(QSlider::NoTicks);
  return slider;
}

TFlatButton* MakeButton(QWidget* parent, const char* name, const QRect& geometry,
                        const QString& caption, const char* glyph) {
  auto* button = new TFlatButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  button->SetCaption(caption);
  button->SetGlyph(QPixmap(QString::fromLatin1(glyph)));
  button->setFont(VimbleFont(11));
  button->SetTextColor(Qt::blue);
  // Reached by Tab after the sliders, and by a mnemonic that two captions
  // share (the key then moves the focus between them; Space presses).
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

}  // namespace

QString TfrmPing::StartCaption(TPingModel::TRunState state) {
  switch (state) {
    case TPingModel::TRunState::Running:
      return QStringLiteral("&Ping Now");
    case TPingModel::TRunState::Stopped:
      return QStringLiteral("&Start Ping");
    default:
      return QStringLiteral("Start &Ping");
  }
}

TfrmPing::TfrmPing()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      model_(std::make_unique<TPingModel>()) {
  setObjectName(QStringLiteral("frmPing"));
  setWindowTitle(QStringLiteral("Internet Vimble - 2.0"));
  setFixedSize(401, 237);
  setFont(VimbleFont(11));
  SetTextColor(this, Qt::black);
  setWindowIcon(QIcon(QStringLiteral(":/pictures/vimble_icon.xpm")));
  menu_ = std::make_unique<TOptionsMenu>(*this, *model_);

  InstallVimbleAccessibility();
  BuildControls();
  NameForScreenReaders();
  BuildMenu();
  BuildComponents();
  BindModel();
  BindControls();

  if (auto* app = platform::Application()) app->SetMainForm(this);
  try {
    menu_->FormCreate();
  } catch (const std::exception& e) {
    // Reported like any handler's failure; construction goes on.
    if (auto* app = platform::Application()) app->HandleException(this, e);
  }
}

TfrmPing::~TfrmPing() {
  menu_->FormDestroy();
  // The application's hooks point into this window; they go with it.
  if (auto* app = platform::Application()) {
    app->OnMinimize = nullptr;
    app->OnRestore = nullptr;
    app->OnMessage = nullptr;
  }
  // The model tells this window nothing more while it goes.
  model_->disconnect(this);
  // The tray icon goes with the window; delete it while the parts it calls
  // back into still exist.
  delete ui.trayIcon;
  ui.trayIcon = nullptr;
}

void TfrmPing::BuildControls() {
  TControls& c = ui;

  auto* strip = new TCaptionStrip(this);
  strip->setObjectName(QStringLiteral("KitLabelFill1"));
  strip->setGeometry(-2, 5, 38, 208);

  c.startButton =
      MakeButton(this, "btnConnect", {43, 12, 54, 40}, StartCaption(TPingModel::TRunState::Ready),
                 ":/pictures/glyph_connect.xpm");
  c.stopButton = MakeButton(this, "btnStop", {105, 12, 50, 40}, QStringLiteral("&Stop"),
                            ":/pictures/glyph_stop.xpm");
  c.closeButton = MakeButton(this, "btnExit", {163, 12, 50, 40}, QStringLiteral("&Close"),
                             ":/pictures/glyph_exit.xpm");
  SetHint(c.startButton, QStringLiteral("Start pinging Internet servers"), QString());
  SetHint(c.stopButton, QStringLiteral("Stop pinging"), QString());
  SetHint(c.closeButton, QStringLiteral("Exit the program"), QString());

  c.statePicture = MakeLabel(this, "imgMain", {243, 21, 32, 32}, QString());
  QLabel* nextPing = MakeLabel(this, "Label1", {293, 27, 48, 14}, QStringLiteral("Next Ping:"));

  c.countdown = new TDigitalLabel(this);
  c.countdown->setObjectName(QStringLiteral("Digital1"));
  c.countdown->setGeometry(346, 24, 38, 19);
  c.countdown->SetCaption(QStringLiteral("123"));

  c.logView = new TLogView(this);
  c.logView->setObjectName(QStringLiteral("Memo1"));
  c.logView->setGeometry(43, 62, 174, 123);
  c.logView->setReadOnly(true);
  c.logView->setLineWrapMode(QPlainTextEdit::NoWrap);
  c.logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  c.logView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  {
    // The log's face is the button colour. The log fills it itself and
    // draws its frame over it; the text area inside stays clear. An area
    // that filled itself would cover the frame's left and top lines at
    // display scales such as 1.25, where its edge falls between pixels.
    QPalette pal = c.logView->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    c.logView->setPalette(pal);
    c.logView->setAutoFillBackground(true);
    c.logView->viewport()->setAutoFillBackground(false);
  }
  c.logView->setPlainText(QStringLiteral("Right click for menu"));
  c.logView->setContextMenuPolicy(Qt::CustomContextMenu);

  const QString arial = QStringLiteral("Arial");
  const QString sansSerif = QStringLiteral("MS Sans Serif");
  c.intervalCaption =
      MakeCaption(this, "lblInterval", {237, 71, 148, 14}, QStringLiteral("Interval of pings"),
                  arial, QColor(0x80, 0x00, 0x80));
  c.intervalSlider = MakeSlider(this, "trkInterval", {224, 85, 169, 21}, TSetting::Interval);
  SetHint(c.intervalSlider,
          QStringLiteral("How many seconds to wait between each ping.\r\n"
                         "All changes take effect immediately!"),
          QStringLiteral("How many seconds to wait between each ping.\r\n"
                         "All changes take effect immediately!"));

  c.timeoutCaption =
      MakeCaption(this, "lblTimeout", {240, 110, 145, 13}, QStringLiteral("Timeout  (seconds):"),
                  sansSerif, QColor(0x00, 0x00, 0x80));
  c.timeoutSlider = MakeSlider(this, "trkTimeout", {224, 123, 169, 21}, TSetting::Timeout);
  SetHint(c.timeoutSlider,
          QStringLiteral("How many seconds before connection timeout\r\n"
                         "You must restart pinging for changes to take effect"),
          QStringLiteral("How long before giving up on slow servers..\r\n"
                         "You must restart pinging for changes to take effect\r\n"));

  c.stopAfterCaption =
      MakeCaption(this, "lblStopAfter", {237, 147, 148, 13}, QStringLiteral("Stop after  (pings):"),
                  sansSerif, QColor(0x00, 0x80, 0x80));
  c.stopAfterSlider = MakeSlider(this, "trkStopAfter", {224, 161, 169, 21}, TSetting::StopAfter);
  SetHint(c.stopAfterSlider,
          QStringLiteral("Stop pinging after this number.\rAll changes take effect immediately!"),
          QStringLiteral("Stop pinging after this number.\r\n"
                         "All changes take effect immediately!\r\n"));

  c.siteLine = MakeCaption(this, "lblSite", {34, 195, 365, 14}, QString(), arial, Qt::red);

  // Every caption shows whole: its label grows to fit it.
  auto* fit = new TLabelFitLayout(this);
  for (QLabel* label :
       {nextPing, c.intervalCaption, c.timeoutCaption, c.stopAfterCaption, c.siteLine})
    fit->AddLabel(label);

  c.statusBar = new TStatusBar(this);
  c.statusBar->setObjectName(QStringLiteral("StatusBar1"));
  c.statusBar->setGeometry(0, 219, 401, 18);
  c.statusBar->AddPanel(250);
  c.statusBar->AddPanel(500);

  // Tab goes from the log through the sliders, then to the buttons; the log
  // has the focus first and passes Tab on rather than taking it as text.
  c.logView->setTabChangesFocus(true);
  setTabOrder(c.logView, c.timeoutSlider);
  setTabOrder(c.timeoutSlider, c.intervalSlider);
  setTabOrder(c.intervalSlider, c.stopAfterSlider);
  setTabOrder(c.stopAfterSlider, c.startButton);
  setTabOrder(c.startButton, c.stopButton);
  setTabOrder(c.stopButton, c.closeButton);
  c.logView->setFocus();

  // The pictures the status picture takes over.
  for (int i = 0; i < 3; ++i) {
    c.sleepPictures[i] = QPixmap(QStringLiteral(":/pictures/sleep%1.xpm").arg(i + 1));
    c.connectPictures[i] = QPixmap(QStringLiteral(":/pictures/connect%1.xpm").arg(i + 1));
  }
  c.failedPicture = QPixmap(QStringLiteral(":/pictures/bad.xpm"));
  c.idlePicture = QPixmap(QStringLiteral(":/pictures/extra.xpm"));
}

void TfrmPing::NameForScreenReaders() {
  // The buttons, the captions, "Next Ping:", the caption strip and the
  // status panels are named by the text they show (the captions and panels
  // also say what they are for); the others by their role. The buttons and
  // sliders are described by their hints.
  TControls& c = ui;
  c.statePicture->setAccessibleName(QStringLiteral("Pinger state picture"));
  c.countdown->setAccessibleName(QStringLiteral("Seconds to the next ping"));
  c.logView->setAccessibleName(QStringLiteral("Ping log"));
  c.logView->viewport()->setAccessibleName(QStringLiteral("Ping log"));
  const std::pair<QLabel*, const char*> captions[] = {{c.intervalCaption, "Ping interval"},
                                                      {c.timeoutCaption, "Timeout"},
                                                      {c.stopAfterCaption, "Stop after"},
                                                      {c.siteLine, "Site"}};
  for (const auto& [label, what] : captions) MarkCaptionLabel(label, QString::fromLatin1(what));
  c.intervalSlider->setAccessibleName(QStringLiteral("Seconds between pings"));
  c.timeoutSlider->setAccessibleName(QStringLiteral("Timeout in seconds"));
  c.stopAfterSlider->setAccessibleName(QStringLiteral("Stop after this many pings"));
  c.statusBar->setAccessibleName(QStringLiteral("Status bar"));
  SetPanelNames(c.statusBar, {QStringLiteral("Last event"), QStringLiteral("Pings and errors")});
}

QAction* TfrmPing::AddCheckItem(const QString& caption, TSetting setting, int tag) {
  QAction* item = ui.optionsMenu->addAction(caption);
  item->setCheckable(true);
  item->setChecked(model_->Option(setting));
  item->setData(tag);
  connect(item, &QAction::triggered, this, [this, setting](bool checked) {
    // Qt has flipped the check mark (and so the value) before this runs;
    // the click's flip is the model's, with what else a click does.
    model_->StoreSetting(setting, checked ? 0 : 1);
    model_->ToggleOption(setting);
  });
  // A check mark set from the program (not a click) is a plain change of the
  // value.
  connect(item, &QAction::toggled, this,
          [this, setting](bool checked) { model_->SetSetting(setting, checked ? 1 : 0); });
  return item;
}

void TfrmPing::BuildMenu() {
  TControls& c = ui;
  c.optionsMenu = new QMenu(this);
  c.optionsMenu->setObjectName(QStringLiteral("PopupMenu1"));
  c.restoreAction = c.optionsMenu->addAction(QStringLiteral("Restore Vimble"));
  QFont bold = c.optionsMenu->font();
  bold.setBold(true);
  c.restoreAction->setFont(bold);
  c.optionsMenu->setDefaultAction(c.restoreAction);
  c.pingNowAction = c.optionsMenu->addAction(QStringLiteral("Ping Now"));
  c.historyAction = c.optionsMenu->addAction(QStringLiteral("History..."));
  c.optionsMenu->addSeparator();
  c.randomIntervalAction = AddCheckItem(QStringLiteral("Ping at random intervals"),
                                        TSetting::RandomInterval, TOptionsMenu::kTagRandomInterval);
  c.rapidRecoveryAction =
      AddCheckItem(QStringLiteral("Rapid ping recovery"), TSetting::RapidRecovery, 0);
  c.randomSiteAction = AddCheckItem(QStringLiteral("Randomly choose site"), TSetting::RandomSite,
                                    TOptionsMenu::kTagRandomSite);
  c.httpsAction = AddCheckItem(QStringLiteral("Ping over HTTPS"), TSetting::Https, 0);
  c.startMinimizedAction =
      AddCheckItem(QStringLiteral("Ping and minimize on startup"), TSetting::StartMinimized, 0);
  c.roughPingingAction =
      AddCheckItem(QStringLiteral("Rough pinging  (non-stop)"), TSetting::RoughPinging, 0);
  c.changeSiteOnFailureAction = AddCheckItem(QStringLiteral("On ping failure, change site"),
                                             TSetting::ChangeSiteOnFailure, 0);
  c.animationAction = AddCheckItem(QStringLiteral("Show animation"), TSetting::Animation, 0);
  c.bringToTopAction =
      AddCheckItem(QStringLiteral("Bring to top on failure"), TSetting::BringToTop, 0);
  c.notifyAction =
      AddCheckItem(QStringLiteral("Notify when the connection goes down"), TSetting::Notify, 0);
  c.killAfterTenErrorsAction =
      AddCheckItem(QStringLiteral("Kill Vimble after 10 Errors"), TSetting::KillAfterTenErrors, 0);
  c.timeStatsAction = AddCheckItem(QStringLiteral("Track time statistics"), TSetting::TimeStats, 0);
  c.rudeCommentsAction =
      AddCheckItem(QStringLiteral("Display rude comments"), TSetting::RudeComments, 0);
  c.optionsMenu->addSeparator();
  c.aboutAction = c.optionsMenu->addAction(QStringLiteral("About Kestrova95"));
  c.helpAction = c.optionsMenu->addAction(QStringLiteral("Help"));
  c.exitAction = c.optionsMenu->addAction(QStringLiteral("Exit"));
}

void TfrmPing::BuildComponents() {
  TControls& c = ui;
  // The application settings apply themselves before the tray icon appears.
  kitApp_ = new TKitApp(this);
  kitApp_->Icon = QIcon(QStringLiteral(":/pictures/vimble_icon.xpm"));
  kitApp_->HelpFile = QStringLiteral("Vimble.hlp");
  kitApp_->Title = QStringLiteral("Internet Vimble - 2.0");
  kitApp_->OnMinimize = [this](QObject*) { ApplicationMinimized(); };
  kitApp_->OnRestore = [this](QObject*) { ApplicationRestored(); };
  kitApp_->Loaded();

  c.trayIcon = new TPGTrayIcon95(this);
  c.trayIcon->BeginLoading();
  c.trayIcon->SetIcon(QIcon(QStringLiteral(":/pictures/vimble_icon.xpm")));
  c.trayIcon->SetActive(true);
  c.trayIcon->SetAutoPopup(true);
  c.trayIcon->SetPopupMenu(c.optionsMenu);
  c.trayIcon->OnDblClick = [this](QObject*) { TrayDoubleClicked(); };
  c.trayIcon->Loaded();
}

// The slider and caption of each setting that has a range.
std::pair<QSlider*, QLabel*> TfrmPing::SliderControls(TSetting setting) const {
  switch (setting) {
    case TSetting::Interval:
      return {ui.intervalSlider, ui.intervalCaption};
    case TSetting::Timeout:
      return {ui.timeoutSlider, ui.timeoutCaption};
    case TSetting::StopAfter:
      return {ui.stopAfterSlider, ui.stopAfterCaption};
    default:
      return {nullptr, nullptr};
  }
}

QSlider* TfrmPing::SliderOf(TSetting setting) const {
  return SliderControls(setting).first;
}

QLabel* TfrmPing::CaptionOf(TSetting setting) const {
  return SliderControls(setting).second;
}

QAction* TfrmPing::ActionOf(TSetting setting) const {
  const std::pair<TSetting, QAction*> actions[] = {
      {TSetting::RandomInterval, ui.randomIntervalAction},
      {TSetting::RandomSite, ui.randomSiteAction},
      {TSetting::StartMinimized, ui.startMinimizedAction},
      {TSetting::ChangeSiteOnFailure, ui.changeSiteOnFailureAction},
      {TSetting::RoughPinging, ui.roughPingingAction},
      {TSetting::RapidRecovery, ui.rapidRecoveryAction},
      {TSetting::Animation, ui.animationAction},
      {TSetting::BringToTop, ui.bringToTopAction},
      {TSetting::KillAfterTenErrors, ui.killAfterTenErrorsAction},
      {TSetting::TimeStats, ui.timeStatsAction},
      {TSetting::RudeComments, ui.rudeCommentsAction},
      {TSetting::Notify, ui.notifyAction},
      {TSetting::Https, ui.httpsAction},
  };
  for (const auto& [id, action] : actions) {
    if (id == setting) return action;
  }
  return nullptr;
}

void TfrmPing::BindModel() {
  // What the model shows, the window shows, at the same moment.
  TPingModel& m = *model_;
  TControls& c = ui;
  connect(&m, &TPingModel::settingChanged, this, [this](TSetting id, int value) {
    // Not blocked: a menu exported to the desktop bus follows the action's
    // own change signal. The echo back to the model changes nothing there.
    if (QSlider* slider = SliderOf(id)) {
      slider->setValue(value);
    } else if (QAction* action = ActionOf(id)) {
      action->setChecked(value != 0);
    }
  });
  connect(&m, &TPingModel::captionChanged, this, [this](TSetting id, const QString& text) {
    if (QLabel* label = CaptionOf(id)) label->setText(text);
  });
  connect(&m, &TPingModel::intervalControlsEnabledChanged, this, [&c](bool enabled) {
    c.intervalSlider->setEnabled(enabled);
    c.intervalCaption->setEnabled(enabled);
  });
  connect(&m, &TPingModel::runStateChanged, this,
          [&c](TPingModel::TRunState state) { c.startButton->SetCaption(StartCaption(state)); });
  connect(&m, &TPingModel::startEnabledChanged, c.startButton, &QWidget::setEnabled);
  connect(&m, &TPingModel::countdownChanged, this,
          [&c](const QString& text) { c.countdown->SetCaption(text); });
  connect(&m, &TPingModel::logReset, this, [&c](const QString& placeholder) {
    c.logView->clear();
    c.logView->appendPlainText(placeholder);
  });
  connect(&m, &TPingModel::logLine, c.logView, &QPlainTextEdit::appendPlainText);
  // setText, unlike clear(), tells a screen reader that the line emptied.
  connect(&m, &TPingModel::siteLineChanged, c.siteLine, &QLabel::setText);
  connect(&m, &TPingModel::panelTextChanged, this,
          [&c](int panel, const QString& text) { c.statusBar->SetPanelText(panel, text); });
  connect(&m, &TPingModel::tooltipChanged, this,
          [&c](const QString& text) { c.trayIcon->SetHint(text); });
  connect(&m, &TPingModel::pictureChanged, this, [&c](TPingModel::TPicture picture, int frame) {
    switch (picture) {
      case TPingModel::TPicture::Sleep:
        c.statePicture->setPixmap(c.sleepPictures[frame]);
        break;
      case TPingModel::TPicture::Connect:
        c.statePicture->setPixmap(c.connectPictures[frame]);
        break;
      case TPingModel::TPicture::Failed:
        c.statePicture->setPixmap(c.failedPicture);
        break;
      case TPingModel::TPicture::Idle:
        c.statePicture->setPixmap(c.idlePicture);
        break;
    }
  });
  connect(&m, &TPingModel::bringToTopRequested, this, [this] {
    if (auto* app = platform::Application()) app->Restore();
    platform::SetForegroundWindow(this);
  });
  connect(&m, &TPingModel::noticeRequested, this, &TfrmPing::ShowNotice);
  connect(&m, &TPingModel::minimizeRequested, this, [] {
    if (auto* app = platform::Application()) app->Minimize();
  });
  connect(&m, &TPingModel::exitRequested, this, [] {
    if (auto* app = platform::Application()) app->Terminate();
  });
}

void TfrmPing::BindControls() {
  // What the user does goes to the model.
  TControls& c = ui;
  TPingModel* m = model_.get();
  connect(c.startButton, &QAbstractButton::clicked, m, &TPingModel::Start);
  connect(c.stopButton, &QAbstractButton::clicked, m, &TPingModel::Stop);
  connect(c.closeButton, &QAbstractButton::clicked, this, [this] { menu_->Exit(); });
  for (TSetting id : {TSetting::Interval, TSetting::Timeout, TSetting::StopAfter}) {
    connect(SliderOf(id), &QSlider::valueChanged, m,
            [m, id](int value) { m->SetSetting(id, value); });
  }

  connect(c.restoreAction, &QAction::triggered, this, [this] { RestoreClicked(); });
  connect(c.pingNowAction, &QAction::triggered, m, &TPingModel::Start);
  connect(c.historyAction, &QAction::triggered, this, [this] { ShowHistory(); });
  new TDoubleClickWatcher(c.statusBar, [this] { ShowHistory(); });
  connect(c.aboutAction, &QAction::triggered, this, [this] { menu_->ShowAbout(); });
  connect(c.helpAction, &QAction::triggered, this, [this] { menu_->ShowHelp(); });
  connect(c.exitAction, &QAction::triggered, this, [this] { menu_->Exit(); });

  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  connect(menuKey, &QShortcut::activated, this, [this] { OpenMenuFromKeyboard(); });

  connect(c.logView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { ui.optionsMenu->popup(ui.logView->mapToGlobal(pos)); });
}

void TfrmPing::ShowNotice(const QString& summary, const QString& body) {
  static const platform::TNotificationSender sender{QStringLiteral("Internet Vimble"),
                                                    QStringLiteral("org.internetvimble.Vimble"),
                                                    QStringLiteral("org.internetvimble.Vimble")};
  // The answer comes later; by then the window and its tray icon may be gone.
  QPointer<TPGTrayIcon95> tray = ui.trayIcon;
  platform::ShowDesktopNotification(sender, summary, body, [tray, summary, body] {
    if (tray && tray->ShowBalloon(summary, body)) return;
    // Neither the desktop's service nor a tray: the notice still goes somewhere.
    const QString line = sender.AppName + QStringLiteral(": ") + summary +
                         (body.isEmpty() ? QString() : QStringLiteral(" - ") + body) +
                         QLatin1Char('\n');
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
  });
}

void TfrmPing::ApplicationMinimized() {
  ui.trayIcon->HideApplication();
  model_->SetPicturesHidden(true);
  // The history window goes with the program and comes back with it.
  historyWasOpen_ = historyWindow_ != nullptr && historyWindow_->isVisible();
  if (historyWasOpen_) historyWindow_->hide();
}

void TfrmPing::ApplicationRestored() {
  model_->SetPicturesHidden(false);
  ui.trayIcon->ShowApplication();
  if (historyWasOpen_ && historyWindow_ != nullptr) {
    historyWasOpen_ = false;
    historyWindow_->setWindowState(historyWindow_->windowState() & ~Qt::WindowMinimized);
    historyWindow_->show();
  }
}

void TfrmPing::ShowHistory() {
  if (historyWindow_ == nullptr) {
    // Over the history file when the pings go there and the file may be
    // opened (the same checks as the writer's), else over this run's pings.
    THistoryFile& file = menu_->HistoryFile();
    QString problem;
    if (file.Store() != nullptr && PrepareHistoryPlace(file.Path(), &problem)) {
      fileSource_ = std::make_unique<TFileHistorySource>(file.Path(), model_->History());
      historyWindow_ = std::make_unique<THistoryWindow>(model_->History(), *fileSource_);
      historyWindow_->FollowWrittenPings(*file.Store());
    } else {
      historyWindow_ = std::make_unique<THistoryWindow>(model_->History());
    }
  }
  historyWindow_->setWindowState(historyWindow_->windowState() & ~Qt::WindowMinimized);
  historyWindow_->show();
  historyWindow_->raise();
  historyWindow_->activateWindow();
}

void TfrmPing::TrayDoubleClicked() {
  BringBackUnheard();
  if (auto* app = platform::Application()) app->Restore();
}

void TfrmPing::RestoreClicked() {
  BringBackUnheard();
  if (auto* app = platform::Application()) app->Restore();
  raise();
}

void TfrmPing::ShowForAnotherStart(const QString& activationToken) {
  platform::UseActivationToken(activationToken);
  RestoreClicked();
  activateWindow();
}

void TfrmPing::BringBackUnheard() {
  // Natively on Wayland a compositor can minimize or hide the window without
  // telling the program, which then still counts it as shown (and Restore
  // would do nothing): it is mapped anew and brought to the front.
  platform::TApplication* app = platform::Application();
  if (!platform::NativeWayland() || app == nullptr || app->IsMinimized() || !isVisible()) return;
  platform::BringBackWindow(this);
  platform::SetForegroundWindow(this);
}

QString TfrmPing::LongHint(const QWidget* control) {
  return control->property(kLongHintProperty).toString();
}

void TfrmPing::OpenMenuFromKeyboard() {
  // As the Menu key does: a keyboard context menu request to the focused
  // control, which passes it on to the window unless it has a menu of its
  // own (the log has the same one); the menu opens at that control.
  QWidget* at = focusWidget() != nullptr ? focusWidget() : this;
  const QPoint pos = at->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
  QContextMenuEvent request(QContextMenuEvent::Keyboard, pos, at->mapToGlobal(pos));
  QApplication::sendEvent(at, &request);
}

void TfrmPing::contextMenuEvent(QContextMenuEvent* event) {
  ui.optionsMenu->popup(event->globalPos());
}

void TfrmPing::closeEvent(QCloseEvent* event) {
  if (!closing_) {
    closing_ = true;
    menu_->FormClose();
  }
  event->accept();
  // Closing the main window ends the program.
  if (auto* app = platform::Application()) app->Terminate();
}

void TfrmPing::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  if (platform::TApplication* app = platform::Application()) app->FollowWindowState(*this);
}

void TfrmPing::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (centred_) return;
  centred_ = true;
  // The title bar the toolkit draws natively on Wayland: its minimize is the
  // program's own, its maximize must not harm the fixed-size window.
  platform::KeepTitleBarSound(this, [] {
    platform::TApplication* app = platform::Application();
    if (app != nullptr && !app->IsMinimized()) app->Minimize();
  });
  if (QScreen* screen = this->screen()) move(screen->geometry().center() - rect().center());
}
