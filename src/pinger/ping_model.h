#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

#include "pinger/ping_history.h"
#include "pinger/pinger.h"
#include "pinger/settings_store.h"

class TagHTTP;
class TagPing;
class TAnimation;
class THistoryRecorder;
class TProbeResults;
class TRunController;
class TSiteList;
struct TSystemProxy;

namespace platform {
class TTimer;
}

// The ping run without any widget: settings, run state, counts and
// statistics, the site list, the countdown, the status picture's state and
// every text a front end shows. It owns the probes and the run's timers (Qt
// Core timers) and tells its front end through the signals below, each at
// the moment the front end must show it; the front end binds its controls to
// them and calls the commands. The window and the headless mode run the same
// model.
class TPingModel : public QObject {
  Q_OBJECT
 public:
  // Whether a run is on. Before the first Start and after Stop the Start
  // button reads differently, so the two idle states are told apart.
  enum class TRunState { Ready, Running, Stopped };
  // The picture sets of the status picture; Sleep and Connect have three
  // frames, the others one.
  enum class TPicture { Sleep, Connect, Failed, Idle };
  // Why the model asks to end the program.
  enum class TExitReason { Requested, TooManyErrors };

  static constexpr const char* kRightClickForMenu = "Right click for menu";
  static constexpr const char* kCleaningUp = "Cleaning up... please wait";
  static constexpr const char* kNoPinging = "No pinging currently in progress";

  explicit TPingModel(QObject* parent = nullptr);
  ~TPingModel() override;

  // A front end that shows no picture and no comments (headless): the
  // animation and comment timers never run.
  void SetShowsPictures(bool shows) { showsPictures_ = shows; }
  bool ShowsPictures() const { return showsPictures_; }

  // Settings.
  int Setting(TSetting id) const { return settings_[static_cast<int>(id)]; }
  bool Option(TSetting id) const { return Setting(id) != 0; }
  // A user's change (a slider moved, a check mark set): the value is kept
  // (clamped into its range) and its caption and the run follow.
  void SetSetting(TSetting id, int value);
  // A menu click on a check mark: flips it; the random interval also greys
  // the interval controls and lets the countdown catch up.
  void ToggleOption(TSetting id);
  // Keeps a value with no change handler (loading, a front end's echo).
  void StoreSetting(TSetting id, int value);
  bool IntervalControlsEnabled() const { return intervalControlsEnabled_; }
  void SetIntervalControlsEnabled(bool enabled);

  // Commands.
  // The delayed start-up: site list, proxy, settings, idle picture; then a
  // run (and a minimize request) when "Ping and minimize on startup" is on.
  void StartUp();
  // The same without the run and the minimize.
  void LoadForStartUp();
  // Start, or "Ping Now" during a run.
  void Start();
  void Stop();
  // The one-second tick of a run.
  void Tick();
  // Stop on the way out of the program (no pauses, the probe cancelled).
  void StopForExit();
  // The Exit command: stop as on the way out, then ask to end the program.
  void Exit(TExitReason reason = TExitReason::Requested);
  // Writes the settings to BRIX.INI; false (errorText set) when that failed.
  // A file too large to read at start-up is left as it is (and true comes
  // back: there is no failure to show).
  bool SaveSettings(QString* errorText = nullptr);
  // The front end went into the tray (hidden) or came back from it.
  void SetPicturesHidden(bool hidden);
  // Sends the pings through the environment's proxy; an unusable one is
  // said in the first panel.
  void UseSystemProxy(const TSystemProxy& proxy);

  // What a front end shows.
  TRunState RunState() const { return runState_; }
  bool RunActive() const { return runState_ == TRunState::Running; }
  bool StartEnabled() const { return startEnabled_; }
  const QString& Countdown() const { return countdown_; }
  const QStringList& LogLines() const { return log_; }
  const QString& SiteLine() const { return siteLine_; }
  const QString& PanelText(int panel) const { return panels_[panel == 1 ? 1 : 0]; }
  const QString& Tooltip() const { return tooltip_; }
  const QString& Caption(TSetting id) const { return captions_[static_cast<int>(id)]; }
  TPicture Picture() const { return picture_; }
  int PictureFrame() const { return pictureFrame_; }

  // The parts, the probes, the timers and the lists.
  TPingerState S;
  QStringList Sites;
  QStringList Comments;
  TagHTTP& HttpProbe() { return *httpProbe_; }
  TagPing& TcpProbe() { return *tcpProbe_; }
  platform::TTimer& PingTimer() { return *pingTimer_; }
  platform::TTimer& AnimationTimer() { return *animationTimer_; }
  platform::TTimer& CommentTimer() { return *commentTimer_; }
  TRunController& Run() { return *run_; }
  TProbeResults& Results() { return *results_; }
  TAnimation& Animation() { return *animation_; }
  TSettingsStore& Settings() { return *settingsStore_; }
  TSiteList& SiteList() { return *siteList_; }
  THistoryRecorder& Recorder() { return *recorder_; }
  TPingHistory& History();

  // Used by the parts: each keeps what it shows and tells the front end.
  void SetRunState(TRunState state);
  void SetStartEnabled(bool enabled);
  void ShowCountdown(const QString& text);
  void ResetLog(const QString& placeholder = QString::fromLatin1(kRightClickForMenu));
  void Log(const QString& line);
  void ShowSiteLine(const QString& text);
  void ShowPanel(int panel, const QString& text);
  // A start-up notice in panel 0, after " - " when a notice is already there,
  // so that one notice never hides another.
  void AddNotice(const QString& text);
  void ShowTooltip(const QString& text);
  void ShowCaption(TSetting id, const QString& text);
  void ShowPicture(TPicture picture, int frame);
  void RequestBringToTop() { emit bringToTopRequested(); }
  void RequestNotice(const QString& summary, const QString& body) {
    emit noticeRequested(summary, body);
  }
  void PingFinished(TPingOutcome outcome) { emit pingEnded(outcome); }

 signals:
  void settingChanged(TSetting id, int value);
  void captionChanged(TSetting id, const QString& text);
  void intervalControlsEnabledChanged(bool enabled);
  void runStateChanged(TPingModel::TRunState state);
  void startEnabledChanged(bool enabled);
  void countdownChanged(const QString& text);
  // The log now holds only the placeholder, which a front end without one
  // leaves out.
  void logReset(const QString& placeholder);
  void logLine(const QString& line);
  void siteLineChanged(const QString& text);
  void panelTextChanged(int panel, const QString& text);
  void tooltipChanged(const QString& text);
  void pictureChanged(TPingModel::TPicture picture, int frame);
  // A failed ping with "Bring to top on failure" on.
  void bringToTopRequested();
  // "Notify when the connection goes down": a desktop notice to show.
  void noticeRequested(const QString& summary, const QString& body);
  // "Ping and minimize on startup" started a run.
  void minimizeRequested();
  // A ping ended as a success or a failure (a cancelled one does not).
  void pingEnded(TPingOutcome outcome);
  // The Exit command (or the kill option) ran; the run is already stopped.
  void exitRequested(TPingModel::TExitReason reason);
  // The start-up read the settings (before any run starts).
  void settingsLoaded();

 private:
  std::unique_ptr<TagHTTP> httpProbe_;
  std::unique_ptr<TagPing> tcpProbe_;
  platform::TTimer* pingTimer_;
  platform::TTimer* animationTimer_;
  platform::TTimer* commentTimer_;
  std::unique_ptr<TRunController> run_;
  std::unique_ptr<TProbeResults> results_;
  std::unique_ptr<TAnimation> animation_;
  std::unique_ptr<TSettingsStore> settingsStore_;
  std::unique_ptr<TSiteList> siteList_;
  std::unique_ptr<THistoryRecorder> recorder_;

  std::array<int, kSettingCount> settings_{};
  std::array<QString, kSettingCount> captions_;
  bool intervalControlsEnabled_ = true;
  bool showsPictures_ = true;
  TRunState runState_ = TRunState::Ready;
  bool startEnabled_ = true;
  QString countdown_ = QStringLiteral("123");
  QStringList log_{QString::fromLatin1(kRightClickForMenu)};
  QString siteLine_;
  QString panels_[2];
  QString tooltip_;
  TPicture picture_ = TPicture::Idle;
  int pictureFrame_ = 0;
};
