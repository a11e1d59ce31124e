/*
 * Owns the HTTP and TCP probes, three timers and the parts (run controller, probe results,
 * animation, settings store, site list and history recorder), each built with a reference back to
 * the model. Timer ticks and probe events are forwarded into those parts. The model also holds the
 * shown state (settings, log, panels, captions, picture, countdown, tooltip), and each setter
 * stores its value first and then emits a signal, so a view can be rebuilt from the getters or
 * follow the signals. StartUp runs LoadForStartUp and may start pinging at once.
 */
#include "pinger/ping_model.h"

#include <algorithm>

#include "net/system_proxy.h"
#include "net/tag_http.h"
#include "net/tag_ping.h"
#include "pinger/animation.h"
#include "pinger/history_recorder.h"
#include "pinger/probe_results.h"
#include "pinger/run_controller.h"
#include "pinger/site_list.h"
#include "platform/core/timer.h"

TPingModel::TPingModel(QObject* parent)
    : QObject(parent),
      httpProbe_(std::make_unique<TagHTTP>()),
      tcpProbe_(std::make_unique<TagPing>()),
      pingTimer_(new platform::TTimer(this, 1000)),
      animationTimer_(new platform::TTimer(this, 200)),
      commentTimer_(new platform::TTimer(this, 5000)),
      run_(std::make_unique<TRunController>(*this)),
      results_(std::make_unique<TProbeResults>(*this)),
      animation_(std::make_unique<TAnimation>(*this)),
      settingsStore_(std::make_unique<TSettingsStore>(*this)),
      siteList_(std::make_unique<TSiteList>(*this)),
      recorder_(std::make_unique<THistoryRecorder>(*this)) {
  // Each setting starts at its row's initial value, and LoadSettings may replace it during
  // start-up.
  for (const TSettingRow& row : TSettingsStore::Rows())
    settings_[static_cast<int>(row.Id)] = row.Initial;
  Comments = TAnimation::CommentTexts();
  httpProbe_->SetDefaultPort(80);
  tcpProbe_->SetDefaultPort(80);

  pingTimer_->OnTimer = [this] { run_->Tick(); };
  animationTimer_->OnTimer = [this] { animation_->AnimationTick(); };
  commentTimer_->OnTimer = [this] { animation_->CommentTick(); };

  TagHTTP& http = *httpProbe_;
  http.OnOpen = [this](QObject*) { results_->ProbeOpened(); };
  http.OnSending = [this](QObject*) { results_->ProbeSending(); };
  http.OnReceiving = [this](QObject*, int32_t) { results_->ProbeReceiving(); };
  http.OnClosed = [this](QObject*) { results_->ProbeClosed(); };
  http.OnError = [this](QObject*, QString& msg) { results_->ProbeError(msg); };
  tcpProbe_->OnClosed = [this](QObject*) { results_->TcpProbeClosed(); };
}

TPingModel::~TPingModel() {
  // The probes' events call into the parts; unbind them before the parts go.
  httpProbe_->OnOpen = nullptr;
  httpProbe_->OnSending = nullptr;
  httpProbe_->OnReceiving = nullptr;
  httpProbe_->OnClosed = nullptr;
  httpProbe_->OnError = nullptr;
  tcpProbe_->OnClosed = nullptr;
}

TPingHistory& TPingModel::History() {
  return recorder_->History();
}

void TPingModel::SetSetting(TSetting id, int value) {
  const TSettingRow& row = TSettingsStore::Row(id);
  // A value out of range is pulled to the nearest bound. A value equal to the stored one emits
  // nothing and does not reach the settings store.
  value = std::clamp(value, row.Min, row.Max);
  if (value == Setting(id)) return;
  StoreSetting(id, value);
  settingsStore_->SettingChanged(id);
}

void TPingModel::ToggleOption(TSetting id) {
  // Flips between 0 and 1 without clamping and without telling the settings store. Turning
  // RandomInterval on disables the interval controls.
  StoreSetting(id, Option(id) ? 0 : 1);
  if (id == TSetting::RandomInterval) SetIntervalControlsEnabled(!Option(id));
}

void TPingModel::StoreSetting(TSetting id, int value) {
  settings_[static_cast<int>(id)] = value;
  emit settingChanged(id, value);
}

void TPingModel::SetIntervalControlsEnabled(bool enabled) {
  intervalControlsEnabled_ = enabled;
  emit intervalControlsEnabledChanged(enabled);
  // During an active run the controller ticks at once, instead of waiting for the ping timer.
  if (RunActive()) run_->Tick();
}

void TPingModel::LoadForStartUp() {
  // The site list loads first, so its notice comes before any proxy problem in the first panel.
  // Each of the two proxy reads appends its own problem.
  siteList_->LoadSiteList();
  UseSystemProxy(ReadSystemProxy());
  UseSystemProxy(ReadSystemProxy(TProxyScheme::Https));
  animation_->ShowStill(5);
  run_->ResetCountdown();
  S.PingCount = 0;
  S.ErrorCount = 0;
  S.RunStopped = false;
  settingsStore_->LoadSettings();
  // Read after LoadSettings, so the saved timeout is the one used.
  S.TimeoutSeconds = Setting(TSetting::Timeout);
  if (Option(TSetting::Animation) && showsPictures_) animationTimer_->SetEnabled(true);
  if (Option(TSetting::RandomInterval)) SetIntervalControlsEnabled(false);
  emit settingsLoaded();
}

void TPingModel::StartUp() {
  LoadForStartUp();
  if (Option(TSetting::StartMinimized)) {
    run_->Start();
    // Starting can set S.Exiting, and in that case no minimize is asked for.
    if (!S.Exiting) emit minimizeRequested();
  }
}

void TPingModel::Start() {
  run_->Start();
}

void TPingModel::Stop() {
  run_->Stop();
}

void TPingModel::Tick() {
  run_->Tick();
}

void TPingModel::StopForExit() {
  run_->StopForExit();
}

void TPingModel::Exit(TExitReason reason) {
  // The run is stopped before the signal goes out.
  run_->StopForExit();
  emit exitRequested(reason);
}

bool TPingModel::SaveSettings(QString* errorText) {
  return settingsStore_->SaveSettings(errorText);
}

void TPingModel::SetPicturesHidden(bool hidden) {
  animation_->SetHidden(hidden);
}

void TPingModel::UseSystemProxy(const TSystemProxy& proxy) {
  httpProbe_->UseSystemProxy(proxy);
  if (!proxy.Problem.isEmpty()) AddNotice(proxy.Problem);
}

void TPingModel::SetRunState(TRunState state) {
  runState_ = state;
  emit runStateChanged(state);
}

void TPingModel::SetStartEnabled(bool enabled) {
  startEnabled_ = enabled;
  emit startEnabledChanged(enabled);
}

void TPingModel::ShowCountdown(const QString& text) {
  countdown_ = text;
  emit countdownChanged(text);
}

void TPingModel::ResetLog(const QString& placeholder) {
  log_ = QStringList{placeholder};
  emit logReset(placeholder);
}

void TPingModel::Log(const QString& line) {
  log_.append(line);
  emit logLine(line);
}

void TPingModel::ShowSiteLine(const QString& text) {
  siteLine_ = text;
  emit siteLineChanged(text);
}

void TPingModel::ShowPanel(int panel, const QString& text) {
  // Any panel other than 1 is stored as panel 0, but the signal still carries the number it was
  // given.
  panels_[panel == 1 ? 1 : 0] = text;
  emit panelTextChanged(panel, text);
}

void TPingModel::AddNotice(const QString& text) {
  const QString& shown = PanelText(0);
  // Notices pile up joined by " - ", for example "site list notice - proxy problem".
  ShowPanel(0, shown.isEmpty() ? text : shown + QStringLiteral(" - ") + text);
}

void TPingModel::ShowTooltip(const QString& text) {
  tooltip_ = text;
  emit tooltipChanged(text);
}

void TPingModel::ShowCaption(TSetting id, const QString& text) {
  captions_[static_cast<int>(id)] = text;
  emit captionChanged(id, text);
}

void TPingModel::ShowPicture(TPicture picture, int frame) {
  picture_ = picture;
  pictureFrame_ = frame;
  emit pictureChanged(picture, frame);
}
