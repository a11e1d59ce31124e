#include "pinger/run_controller.h"

#include "net/tag_http.h"
#include "net/tag_ping.h"
#include "pinger/animation.h"
#include "pinger/history_recorder.h"
#include "pinger/ping_model.h"
#include "pinger/probe_results.h"
#include "pinger/site_entry.h"
#include "pinger/site_list.h"
#include "platform/core/clock.h"
#include "platform/core/message_pump.h"
#include "platform/core/random.h"
#include "platform/core/timer.h"

namespace {
void Pump() {
  platform::ProcessMessages();
}
}  // namespace

void TRunController::Start() {
  TPingerState& s = M.S;
  s.RunStopped = false;
  M.PingTimer().SetEnabled(true);
  if (M.RunActive()) {
    // A "Ping Now" that arrives while a ping is under way (through a pump pass
    // of that ping) is ignored: one probe at a time, and ProbeBusy must stay
    // set until the outer ping ends.
    if (s.ProbeBusy) return;
    s.ElapsedTicks = 0;
    PingOnce();
    return;
  }
  ResetCountdown();
  M.SetRunState(TPingModel::TRunState::Running);
  s.PingCount = 0;
  s.TotalProbeMillis = 0;
  M.Recorder().RunStarted();
  // The Timeout setting takes effect for the probes of each new run.
  M.HttpProbe().SetTimeOut(M.Setting(TSetting::Timeout));
  M.PingTimer().SetEnabled(true);
  s.ElapsedTicks = kLaunchOnNextTick;
  Tick();
}

void TRunController::Tick() {
  TPingerState& s = M.S;
  if (s.ProbeBusy || s.RunStopped) return;
  RoughPingLoop();
  if (s.RunStopped) return;
  if (s.ElapsedTicks < 29999) {
    M.ShowCountdown(QString::number(s.IntervalSeconds - s.ElapsedTicks));
  }
  ++s.ElapsedTicks;
  if (s.ElapsedTicks > s.IntervalSeconds) {
    s.ElapsedTicks = 0;
    s.IntervalSeconds = M.Setting(TSetting::Interval);
    if (M.Option(TSetting::RandomInterval)) {
      platform::Randomize();
      s.IntervalSeconds = 10 + platform::Random(200);
    }
    PingOnce();
  }
}

void TRunController::RoughPingLoop() {
  platform::TTimer& timer = M.PingTimer();
  if (M.Option(TSetting::RoughPinging)) {
    if (timer.Enabled()) timer.SetEnabled(false);
    while (M.Option(TSetting::RoughPinging) && M.RunActive()) {
      PingOnce();
      Pump();
    }
  }
  if (!timer.Enabled()) timer.SetEnabled(true);
}

void TRunController::PingOnce() {
  TPingerState& s = M.S;
  ResetCountdown();
  M.ResetLog();
  if (M.ShowsPictures()) {
    const bool animate = M.Option(TSetting::Animation);
    if (animate != M.AnimationTimer().Enabled()) M.AnimationTimer().SetEnabled(animate);
  }
  s.ProbeFailed = false;
  s.ProbeCanceled = false;
  s.ProbeBusy = true;
  s.LastErrorText.clear();
  M.ResetLog();
  M.Animation().ShowStill(2);
  // The option may have been turned on since this site was chosen.
  M.SiteList().PassOverSitesWithoutHttps();
  M.Log(QStringLiteral("Connecting to ") + s.CurrentSite);
  M.ShowSiteLine(s.CurrentSite);
  M.ShowTooltip(s.LastStatusText);
  Pump();
  s.ProbeFailed = false;

  M.SetStartEnabled(false);
  if (M.ShowsPictures()) M.CommentTimer().SetEnabled(true);
  s.ProbeStartTick = platform::GetTickCount();
  M.Recorder().ProbeStarted();
  ProbeSite(s.CurrentSite);
  s.ProbeEndTick = platform::GetTickCount();
  M.SetStartEnabled(true);
  M.CommentTimer().SetEnabled(false);
  if (s.Exiting) {
    // The program is ending and cancelled this probe: nothing more to show.
    M.Recorder().PingEnded(s.ProbeFailed ? TPingOutcome::Failure : TPingOutcome::Canceled);
    s.ProbeBusy = false;
    return;
  }
  if (s.ProbeCanceled) {
    // Stop cancelled this probe: no result, no pause; the site order goes on
    // as after any ping, and the display stays as Stop left it (the probe may
    // still have logged its close after Stop).
    M.Recorder().PingEnded(TPingOutcome::Canceled);
    M.SiteList().ChooseNextSite();
    M.ShowSiteLine(QString());
    M.ResetLog();
    s.ProbeBusy = false;
    return;
  }
  const TPingOutcome outcome = s.ProbeFailed ? TPingOutcome::Failure : TPingOutcome::Success;
  M.Recorder().PingEnded(outcome);
  M.SiteList().ChooseNextSite();
  Pump();

  if (!s.ProbeFailed) {
    M.Results().RecordSuccess();
    const int limit = M.Setting(TSetting::StopAfter);
    if (limit > 0) {
      s.StopAfterCount = limit;
      if (s.PingCount >= s.StopAfterCount) {
        Stop();
        // Written straight into the panel: the status setter drops writes once
        // the run is stopped.
        M.ShowPanel(0, QStringLiteral("Stopped after ") + QString::number(s.StopAfterCount) +
                           QStringLiteral(" pings..."));
        s.ProbeBusy = false;
        M.PingFinished(outcome);
        return;
      }
    }
    s.TotalProbeMillis += static_cast<int32_t>(s.ProbeEndTick - s.ProbeStartTick);
  }
  Pump();
  if (M.Option(TSetting::TimeStats)) M.Results().PublishTimeStats();
  // An exit that came through the pump passes above needs no pause either.
  if (!s.Exiting) platform::SleepEx(600);
  M.Results().PublishCounts();
  s.ProbeBusy = false;
  M.Animation().ShowStill(1);
  M.PingFinished(outcome);
}

void TRunController::ProbeSite(const QString& site) {
  TagHTTP& http = M.HttpProbe();
  M.S.HttpProbeRunning = true;
  // Whether the ping failed is known from the error event; a refused URL
  // was reported through it too.
  if (http.SetURL(site_entry::SiteUrl(site, M.Option(TSetting::Https)))) http.Get();
  M.S.HttpProbeRunning = false;
}

void TRunController::Stop() {
  TPingerState& s = M.S;
  s.RunStopped = true;
  // Failures before the Stop and after the next Start are no row.
  M.Recorder().RunStopped();
  M.ShowSiteLine(QString());
  ResetCountdown();
  M.ResetLog(QString::fromLatin1(TPingModel::kCleaningUp));
  M.TcpProbe().Cancel();
  // A ping under way ends now (with no time-out it might never end by
  // itself); its cancel is neither a failure nor a success.
  if (s.HttpProbeRunning && !s.ProbeCanceled) {
    s.ProbeCanceled = true;
    M.HttpProbe().Cancel();
  }
  M.ResetLog();
  M.SetStartEnabled(true);
  M.SetRunState(TPingModel::TRunState::Stopped);
  RoughPingLoop();
  M.PingTimer().SetEnabled(false);
  M.AnimationTimer().SetEnabled(false);
  // The pauses let the user see the clean-up; on the way out of the program
  // the window is going away, so they are skipped.
  if (!s.Exiting) platform::SleepEx(300);
  M.Animation().ShowStill(5);
  M.ShowTooltip(QString::fromLatin1(TPingModel::kNoPinging));
  if (!s.Exiting) platform::SleepEx(100);
  Pump();
  M.ResetLog();
}

void TRunController::StopForExit() {
  M.S.Exiting = true;
  Stop();
  // Cancelled so that the program ends at once; the error handler knows this
  // cancel is no failure.
  if (M.S.ProbeBusy) M.HttpProbe().Cancel();
}

void TRunController::ResetCountdown() {
  M.ShowCountdown(QStringLiteral("0"));
}
