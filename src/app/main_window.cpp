#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>

#include "app/history_window.h"
#include "app/kit_app.h"
#include "net/tag_http.h"
#include "net/tag_ping.h"
#include "pinger/animation.h"
#include "pinger/history_recorder.h"
#include "pinger/options_menu.h"
#include "pinger/probe_results.h"
#include "pinger/run_controller.h"
#include "pinger/settings_store.h"
#include "pinger/site_list.h"
#include "platform/core/timer.h"
#include "platform/gui/application.h"
#include "platform/gui/desktop.h"
#include "platform/gui/wayland_window.h"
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

QSlider* MakeSlider(QWidget* parent, const char* name, const QRect& geometry, int min, int max,
                    int position) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setObjectName(QString::fromLatin1(name));
  slider->setGeometry(geometry);
  slider->setRange(min, max);
  slider->setValue(position);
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

TfrmPing::TfrmPing()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      pinger_(std::make_unique<TPinger>()) {
  setObjectName(QStringLiteral("frmPing"));
  setWindowTitle(QStringLiteral("Internet Vimble - 2.0"));
  setFixedSize(401, 237);
  setFont(VimbleFont(11));
  SetTextColor(this, Qt::black);
  setWindowIcon(QIcon(QStringLiteral(":/pictures/vimble_icon.xpm")));

  TPinger& p = *pinger_;
  p.C.Form = this;
  run_ = std::make_unique<TRunController>(p);
  results_ = std::make_unique<TProbeResults>(p);
  anim_ = std::make_unique<TAnimation>(p);
  settings_ = std::make_unique<TSettingsStore>(p);
  sites_ = std::make_unique<TSiteList>(p);
  menu_ = std::make_unique<TOptionsMenu>(p);
  history_ = std::make_unique<THistoryRecorder>(p);
  p.Run = run_.get();
  p.Results = results_.get();
  p.Anim = anim_.get();
  p.Settings = settings_.get();
  p.Sites = sites_.get();
  p.Menu = menu_.get();
  p.History = history_.get();

  InstallVimbleAccessibility();
  BuildControls();
  NameForScreenReaders();
  BuildMenu();
  BuildComponents();
  Wire();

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
  // The tray icon goes with the window; delete it while the parts it calls
  // back into still exist.
  delete pinger_->C.TrayIcon1;
  pinger_->C.TrayIcon1 = nullptr;
}

void TfrmPing::BuildControls() {
  TPingerControls& c = pinger_->C;

  auto* strip = new TCaptionStrip(this);
  strip->setObjectName(QStringLiteral("KitLabelFill1"));
  strip->setGeometry(-2, 5, 38, 208);

  c.btnConnect = MakeButton(this, "btnConnect", {43, 12, 54, 40}, kCaptionDesign,
                            ":/pictures/glyph_connect.xpm");
  c.btnStop = MakeButton(this, "btnStop", {105, 12, 50, 40}, QStringLiteral("&Stop"),
                         ":/pictures/glyph_stop.xpm");
  c.btnExit = MakeButton(this, "btnExit", {163, 12, 50, 40}, QStringLiteral("&Close"),
                         ":/pictures/glyph_exit.xpm");
  SetHint(c.btnConnect, QStringLiteral("Start pinging Internet servers"), QString());
  SetHint(c.btnStop, QStringLiteral("Stop pinging"), QString());
  SetHint(c.btnExit, QStringLiteral("Exit the program"), QString());

  c.imgMain = MakeLabel(this, "imgMain", {243, 21, 32, 32}, QString());
  QLabel* nextPing = MakeLabel(this, "Label1", {293, 27, 48, 14}, QStringLiteral("Next Ping:"));

  c.Digital1 = new TDigitalLabel(this);
  c.Digital1->setObjectName(QStringLiteral("Digital1"));
  c.Digital1->setGeometry(346, 24, 38, 19);
  c.Digital1->SetCaption(QStringLiteral("123"));

  c.Memo1 = new TLogView(this);
  c.Memo1->setObjectName(QStringLiteral("Memo1"));
  c.Memo1->setGeometry(43, 62, 174, 123);
  c.Memo1->setReadOnly(true);
  c.Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  c.Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  c.Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  {
    // The log's face is the button colour. The log fills it itself and
    // draws its frame over it; the text area inside stays clear. An area
    // that filled itself would cover the frame's left and top lines at
    // display scales such as 1.25, where its edge falls between pixels.
    QPalette pal = c.Memo1->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    c.Memo1->setPalette(pal);
    c.Memo1->setAutoFillBackground(true);
    c.Memo1->viewport()->setAutoFillBackground(false);
  }
  c.Memo1->setPlainText(QStringLiteral("Right click for menu"));
  c.Memo1->setContextMenuPolicy(Qt::CustomContextMenu);

  const QString arial = QStringLiteral("Arial");
  const QString sansSerif = QStringLiteral("MS Sans Serif");
  c.lblInterval = MakeCaption(this, "lblInterval", {237, 71, 148, 14},
                              QStringLiteral("Interval of pings"), arial, QColor(0x80, 0x00, 0x80));
  c.trkInterval = MakeSlider(this, "trkInterval", {224, 85, 169, 21}, 5, 500, 5);
  SetHint(c.trkInterval,
          QStringLiteral("How many seconds to wait between each ping.\r\n"
                         "All changes take effect immediately!"),
          QStringLiteral("How many seconds to wait between each ping.\r\n"
                         "All changes take effect immediately!"));

  c.lblTimeout =
      MakeCaption(this, "lblTimeout", {240, 110, 145, 13}, QStringLiteral("Timeout  (seconds):"),
                  sansSerif, QColor(0x00, 0x00, 0x80));
  c.trkTimeout = MakeSlider(this, "trkTimeout", {224, 123, 169, 21}, 0, 500, 30);
  SetHint(c.trkTimeout,
          QStringLiteral("How many seconds before connection timeout\r\n"
                         "You must restart pinging for changes to take effect"),
          QStringLiteral("How long before giving up on slow servers..\r\n"
                         "You must restart pinging for changes to take effect\r\n"));

  c.lblStopAfter =
      MakeCaption(this, "lblStopAfter", {237, 147, 148, 13}, QStringLiteral("Stop after  (pings):"),
                  sansSerif, QColor(0x00, 0x80, 0x80));
  c.trkStopAfter = MakeSlider(this, "trkStopAfter", {224, 161, 169, 21}, 0, 1000, 10);
  SetHint(c.trkStopAfter,
          QStringLiteral("Stop pinging after this number.\rAll changes take effect immediately!"),
          QStringLiteral("Stop pinging after this number.\r\n"
                         "All changes take effect immediately!\r\n"));

  c.lblSite = MakeCaption(this, "lblSite", {34, 195, 365, 14}, QString(), arial, Qt::red);

  // Every caption shows whole: its label grows to fit it.
  auto* fit = new TLabelFitLayout(this);
  for (QLabel* label : {nextPing, c.lblInterval, c.lblTimeout, c.lblStopAfter, c.lblSite})
    fit->AddLabel(label);

  c.StatusBar1 = new TStatusBar(this);
  c.StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  c.StatusBar1->setGeometry(0, 219, 401, 18);
  c.StatusBar1->AddPanel(250);
  c.StatusBar1->AddPanel(500);

  // Tab goes from the log through the sliders, then to the buttons; the log
  // has the focus first and passes Tab on rather than taking it as text.
  c.Memo1->setTabChangesFocus(true);
  setTabOrder(c.Memo1, c.trkTimeout);
  setTabOrder(c.trkTimeout, c.trkInterval);
  setTabOrder(c.trkInterval, c.trkStopAfter);
  setTabOrder(c.trkStopAfter, c.btnConnect);
  setTabOrder(c.btnConnect, c.btnStop);
  setTabOrder(c.btnStop, c.btnExit);
  c.Memo1->setFocus();

  // The pictures the status picture takes over.
  for (int i = 0; i < 3; ++i) {
    c.imgSleep[i] = QPixmap(QStringLiteral(":/pictures/sleep%1.xpm").arg(i + 1));
    c.imgConnect[i] = QPixmap(QStringLiteral(":/pictures/connect%1.xpm").arg(i + 1));
  }
  c.imgBad = QPixmap(QStringLiteral(":/pictures/bad.xpm"));
  c.imgExtra = QPixmap(QStringLiteral(":/pictures/extra.xpm"));

  c.strComment = TAnimation::Comments();
}

void TfrmPing::NameForScreenReaders() {
  // The buttons, the captions, "Next Ping:", the caption strip and the
  // status panels are named by the text they show (the captions and panels
  // also say what they are for); the others by their role. The buttons and
  // sliders are described by their hints.
  TPingerControls& c = pinger_->C;
  c.imgMain->setAccessibleName(QStringLiteral("Pinger state picture"));
  c.Digital1->setAccessibleName(QStringLiteral("Seconds to the next ping"));
  c.Memo1->setAccessibleName(QStringLiteral("Ping log"));
  c.Memo1->viewport()->setAccessibleName(QStringLiteral("Ping log"));
  const std::pair<QLabel*, const char*> captions[] = {{c.lblInterval, "Ping interval"},
                                                      {c.lblTimeout, "Timeout"},
                                                      {c.lblStopAfter, "Stop after"},
                                                      {c.lblSite, "Site"}};
  for (const auto& [label, what] : captions) MarkCaptionLabel(label, QString::fromLatin1(what));
  c.trkInterval->setAccessibleName(QStringLiteral("Seconds between pings"));
  c.trkTimeout->setAccessibleName(QStringLiteral("Timeout in seconds"));
  c.trkStopAfter->setAccessibleName(QStringLiteral("Stop after this many pings"));
  c.StatusBar1->setAccessibleName(QStringLiteral("Status bar"));
  SetPanelNames(c.StatusBar1, {QStringLiteral("Last event"), QStringLiteral("Pings and errors")});
}

QAction* TfrmPing::AddCheckItem(const QString& caption, int tag) {
  QAction* item = pinger_->C.PopupMenu1->addAction(caption);
  item->setCheckable(true);
  item->setChecked(false);
  item->setData(tag);
  connect(item, &QAction::triggered, this, [this, item](bool) {
    // Qt flips a check item by itself before this runs; undo that so the
    // handler flips it, as it also does when called directly.
    {
      const QSignalBlocker block(item);
      item->setChecked(!item->isChecked());
    }
    menu_->SwapMenuCheck(item);
  });
  return item;
}

void TfrmPing::BuildMenu() {
  TPingerControls& c = pinger_->C;
  c.PopupMenu1 = new QMenu(this);
  c.PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  c.Restore1 = c.PopupMenu1->addAction(QStringLiteral("Restore Vimble"));
  QFont bold = c.PopupMenu1->font();
  bold.setBold(true);
  c.Restore1->setFont(bold);
  c.PopupMenu1->setDefaultAction(c.Restore1);
  c.PingNow1 = c.PopupMenu1->addAction(QStringLiteral("Ping Now"));
  c.History1 = c.PopupMenu1->addAction(QStringLiteral("History..."));
  c.PopupMenu1->addSeparator();
  c.Pingatrandomintervals1 =
      AddCheckItem(QStringLiteral("Ping at random intervals"), TOptionsMenu::kTagRandomInterval);
  c.Rapidpingrecovery1 = AddCheckItem(QStringLiteral("Rapid ping recovery"), 0);
  c.Randomlychoosesite1 =
      AddCheckItem(QStringLiteral("Randomly choose site"), TOptionsMenu::kTagRandomSite);
  c.Pingandminimizeonstartup1 = AddCheckItem(QStringLiteral("Ping and minimize on startup"), 0);
  c.Roughpingingnonstop1 = AddCheckItem(QStringLiteral("Rough pinging  (non-stop)"), 0);
  c.Onpingfailurechangesite1 = AddCheckItem(QStringLiteral("On ping failure, change site"), 0);
  c.Showanimation1 = AddCheckItem(QStringLiteral("Show animation"), 0);
  c.Bringtotoponfailure1 = AddCheckItem(QStringLiteral("Bring to top on failure"), 0);
  c.Notifywhentheconnectiongoesdown1 =
      AddCheckItem(QStringLiteral("Notify when the connection goes down"), 0);
  c.KillVimbleafter10timeous1 = AddCheckItem(QStringLiteral("Kill Vimble after 10 Errors"), 0);
  c.Tracktimestats1 = AddCheckItem(QStringLiteral("Track time statistics"), 0);
  c.DisplayRudeComments = AddCheckItem(QStringLiteral("Display rude comments"), 0);
  c.PopupMenu1->addSeparator();
  c.AboutKestrova951 = c.PopupMenu1->addAction(QStringLiteral("About Kestrova95"));
  c.Hlep1 = c.PopupMenu1->addAction(QStringLiteral("Help"));
  c.ExittheVimble1 = c.PopupMenu1->addAction(QStringLiteral("Exit"));
}

void TfrmPing::BuildComponents() {
  TPingerControls& c = pinger_->C;
  c.Timer1 = new platform::TTimer(this, 1000);
  c.tmAnimate = new platform::TTimer(this, 200);
  c.tmComment = new platform::TTimer(this, 5000);

  c.agHTTP1 = new TagHTTP(this);
  c.agHTTP1->SetDefaultPort(80);
  c.agPing1 = new TagPing(this);
  c.agPing1->SetDefaultPort(80);

  // The application settings apply themselves before the tray icon appears.
  kitApp_ = new TKitApp(this);
  kitApp_->Icon = QIcon(QStringLiteral(":/pictures/vimble_icon.xpm"));
  kitApp_->HelpFile = QStringLiteral("Vimble.hlp");
  kitApp_->Title = QStringLiteral("Internet Vimble - 2.0");
  kitApp_->OnMinimize = [this](QObject*) { KitApp1Minimize(); };
  kitApp_->OnRestore = [this](QObject*) { KitApp1Restore(); };
  kitApp_->Loaded();

  c.TrayIcon1 = new TPGTrayIcon95(this);
  c.TrayIcon1->BeginLoading();
  c.TrayIcon1->SetIcon(QIcon(QStringLiteral(":/pictures/vimble_icon.xpm")));
  c.TrayIcon1->SetActive(true);
  c.TrayIcon1->SetAutoPopup(true);
  c.TrayIcon1->SetPopupMenu(c.PopupMenu1);
  c.TrayIcon1->OnDblClick = [this](QObject*) { AppRestore1Click(); };
  c.TrayIcon1->Loaded();
}

void TfrmPing::Wire() {
  TPingerControls& c = pinger_->C;
  c.Timer1->OnTimer = [this] { run_->Timer1Timer(); };
  c.tmAnimate->OnTimer = [this] { anim_->tmAnimateTimer(); };
  c.tmComment->OnTimer = [this] { anim_->tmCommentTimer(); };

  connect(c.btnConnect, &QAbstractButton::clicked, this, [this] { run_->btnConnectClick(); });
  connect(c.btnStop, &QAbstractButton::clicked, this, [this] { run_->btnStopClick(); });
  connect(c.btnExit, &QAbstractButton::clicked, this, [this] { results_->btnExitClick(); });

  connect(c.trkInterval, &QSlider::valueChanged, this, [this] { settings_->trkIntervalChange(); });
  connect(c.trkTimeout, &QSlider::valueChanged, this, [this] { settings_->trkTimeoutChange(); });
  connect(c.trkStopAfter, &QSlider::valueChanged, this,
          [this] { settings_->trkStopAfterChange(); });

  connect(c.Restore1, &QAction::triggered, this, [this] { Restore1Click(); });
  connect(c.PingNow1, &QAction::triggered, this, [this] { run_->btnConnectClick(); });
  connect(c.History1, &QAction::triggered, this, [this] { History1Click(); });
  new TDoubleClickWatcher(c.StatusBar1, [this] { History1Click(); });
  connect(c.AboutKestrova951, &QAction::triggered, this,
          [this] { menu_->AboutKestrova951Click(); });
  connect(c.Hlep1, &QAction::triggered, this, [this] { menu_->Hlep1Click(); });
  connect(c.ExittheVimble1, &QAction::triggered, this, [this] { menu_->ExittheVimble1Click(); });

  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  connect(menuKey, &QShortcut::activated, this, [this] { OpenMenuFromKeyboard(); });

  connect(c.Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    pinger_->C.PopupMenu1->popup(pinger_->C.Memo1->mapToGlobal(pos));
  });

  c.agHTTP1->OnOpen = [this](QObject* s) { results_->agHTTP1Open(s); };
  c.agHTTP1->OnSending = [this](QObject* s) { results_->agHTTP1Sending(s); };
  c.agHTTP1->OnReceiving = [this](QObject* s, int32_t total) {
    results_->agHTTP1Receiving(s, total);
  };
  c.agHTTP1->OnClosed = [this](QObject* s) { results_->agHTTP1Closed(s); };
  c.agHTTP1->OnError = [this](QObject* s, QString& msg) { results_->agHTTP1Error(s, msg); };
  c.agPing1->OnClosed = [this](QObject* s) { results_->agPing1Closed(s); };
}

void TfrmPing::KitApp1Minimize() {
  pinger_->C.TrayIcon1->HideApplication();
  anim_->SetHidden(true);
  // The history window goes with the program and comes back with it.
  historyWasOpen_ = historyWindow_ != nullptr && historyWindow_->isVisible();
  if (historyWasOpen_) historyWindow_->hide();
}

void TfrmPing::KitApp1Restore() {
  anim_->SetHidden(false);
  pinger_->C.TrayIcon1->ShowApplication();
  if (historyWasOpen_ && historyWindow_ != nullptr) {
    historyWasOpen_ = false;
    historyWindow_->setWindowState(historyWindow_->windowState() & ~Qt::WindowMinimized);
    historyWindow_->show();
  }
}

void TfrmPing::History1Click() {
  if (historyWindow_ == nullptr)
    historyWindow_ = std::make_unique<THistoryWindow>(history_->History());
  historyWindow_->setWindowState(historyWindow_->windowState() & ~Qt::WindowMinimized);
  historyWindow_->show();
  historyWindow_->raise();
  historyWindow_->activateWindow();
}

void TfrmPing::AppRestore1Click() {
  BringBackUnheard();
  if (auto* app = platform::Application()) app->Restore();
}

void TfrmPing::Restore1Click() {
  BringBackUnheard();
  if (auto* app = platform::Application()) app->Restore();
  raise();
}

void TfrmPing::ShowForAnotherStart(const QString& activationToken) {
  platform::UseActivationToken(activationToken);
  Restore1Click();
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
  pinger_->C.PopupMenu1->popup(event->globalPos());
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
