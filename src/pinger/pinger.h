#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>
#include <cstdint>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSlider;
class QWidget;
class TagHTTP;
class TagPing;
class TDigitalLabel;
class TFlatButton;
class TPGTrayIcon95;
class TStatusBar;

namespace platform {
class TTimer;
}

class TRunController;
class TProbeResults;
class TAnimation;
class TSettingsStore;
class TSiteList;
class TOptionsMenu;
class THistoryRecorder;

// The main window's controls and components that the pinger drives. The
// window builds them and fills in these pointers; the pinger never creates or
// destroys any of them.
struct TPingerControls {
  QWidget* Form = nullptr;

  TFlatButton* btnConnect = nullptr;
  TFlatButton* btnStop = nullptr;
  TFlatButton* btnExit = nullptr;
  QLabel* imgMain = nullptr;
  TDigitalLabel* Digital1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QLabel* lblInterval = nullptr;
  QLabel* lblTimeout = nullptr;
  QLabel* lblStopAfter = nullptr;
  QLabel* lblSite = nullptr;
  QSlider* trkInterval = nullptr;
  QSlider* trkTimeout = nullptr;
  QSlider* trkStopAfter = nullptr;
  TStatusBar* StatusBar1 = nullptr;

  // The pictures that the status picture takes over.
  QPixmap imgSleep[3];
  QPixmap imgConnect[3];
  QPixmap imgBad;
  QPixmap imgExtra;

  platform::TTimer* Timer1 = nullptr;
  platform::TTimer* tmAnimate = nullptr;
  platform::TTimer* tmComment = nullptr;

  QMenu* PopupMenu1 = nullptr;
  QAction* Restore1 = nullptr;
  QAction* PingNow1 = nullptr;
  QAction* History1 = nullptr;
  QAction* Pingatrandomintervals1 = nullptr;
  QAction* Rapidpingrecovery1 = nullptr;
  QAction* Randomlychoosesite1 = nullptr;
  QAction* Pingandminimizeonstartup1 = nullptr;
  QAction* Roughpingingnonstop1 = nullptr;
  QAction* Onpingfailurechangesite1 = nullptr;
  QAction* Showanimation1 = nullptr;
  QAction* Bringtotoponfailure1 = nullptr;
  QAction* Notifywhentheconnectiongoesdown1 = nullptr;
  QAction* KillVimbleafter10timeous1 = nullptr;
  QAction* Tracktimestats1 = nullptr;
  QAction* DisplayRudeComments = nullptr;
  QAction* AboutKestrova951 = nullptr;
  QAction* Hlep1 = nullptr;
  QAction* ExittheVimble1 = nullptr;

  TagHTTP* agHTTP1 = nullptr;
  TagPing* agPing1 = nullptr;
  TPGTrayIcon95* TrayIcon1 = nullptr;

  QStringList strList;
  QStringList strComment;
};

// The state of the ping run and of what the window shows about it.
struct TPingerState {
  bool RunStopped = false;
  bool ProbeBusy = false;
  bool ProbeFailed = false;
  int32_t PingCount = 0;
  int32_t ErrorCount = 0;
  int32_t TotalProbeMillis = 0;
  uint32_t ProbeStartTick = 0;
  uint32_t ProbeEndTick = 0;
  int32_t StopAfterCount = 0;
  int32_t IntervalSeconds = 0;
  int32_t ElapsedTicks = 0;
  QString LastStatusText;
  QString LastErrorText;
  int32_t AnimState = 5;
  int32_t TimeoutSeconds = 0;

  // Site list position.
  int SiteIndex = 0;
  QString CurrentSite;

  int32_t AnimFrame = 0;
  QString StatsText;

  // Set once the program has started to end: a probe cancelled on the way out
  // is no failure.
  bool Exiting = false;
  // The HTTP probe of the current ping is running (its Get has not returned).
  bool HttpProbeRunning = false;
  // Stop cancelled the probe of the current ping: that ping is neither a
  // failure nor a success.
  bool ProbeCanceled = false;
  // Set once the stored settings have been loaded; before that the controls
  // hold design-time values that must never be saved over the user's file.
  bool SettingsLoaded = false;
};

// What ElapsedTicks holds to launch a ping on the next tick.
constexpr int32_t kLaunchOnNextTick = 32000;

// The run states the Start button's caption stands for.
inline const QString kCaptionRunActive = QStringLiteral("&Ping Now");
inline const QString kCaptionDesign = QStringLiteral("Start &Ping");
inline const QString kCaptionStopped = QStringLiteral("&Start Ping");

// Everything the pinger's parts share: the controls, the state, and the parts
// themselves, so that each part can call the others by their own names.
struct TPinger {
  TPingerControls C;
  TPingerState S;

  TRunController* Run = nullptr;
  TProbeResults* Results = nullptr;
  TAnimation* Anim = nullptr;
  TSettingsStore* Settings = nullptr;
  TSiteList* Sites = nullptr;
  TOptionsMenu* Menu = nullptr;
  THistoryRecorder* History = nullptr;
};
