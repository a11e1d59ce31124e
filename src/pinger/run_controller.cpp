#include "pinger/run_controller.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>

#include "net/tag_http.h"
#include "net/tag_ping.h"
#include "pinger/animation.h"
#include "pinger/history_recorder.h"
#include "pinger/probe_results.h"
#include "pinger/site_list.h"
#include "platform/core/clock.h"
#include "platform/core/random.h"
#include "platform/core/timer.h"
#include "platform/gui/application.h"
#include "tray/tray_icon.h"
#include "widgets/digital_label.h"
#include "widgets/flat_button.h"

namespace {
const QString kRightClickForMenu = QStringLiteral("Right click for menu");

void Pump() {
  platform::ProcessMessages();
}
}  // namespace

bool TRunController::RunActive() const {
  return P.C.btnConnect->Caption() == kCaptionRunActive;
}

void TRunController::btnConnectClick() {
  P.S.RunStopped = false;
  P.C.Timer1->SetEnabled(true);
  if (RunActive()) {
    // A "Ping Now" that arrives while a ping is under way (through a pump pass
    // of that ping) is ignored: one probe at a time, and ProbeBusy must stay
    // set until the outer ping ends.
    if (P.S.ProbeBusy) return;
    P.S.ElapsedTicks = 0;
    PingOnce();
    return;
  }
  ResetCountdown();
  P.C.btnConnect->SetCaption(kCaptionRunActive);
  P.S.PingCount = 0;
  P.S.TotalProbeMillis = 0;
  P.History->RunStarted();
  // The Timeout slider takes effect for the probes of each new run.
  P.C.agHTTP1->SetTimeOut(P.C.trkTimeout->value());
  P.C.Timer1->SetEnabled(true);
  P.S.ElapsedTicks = kLaunchOnNextTick;
  Timer1Timer();
}

void TRunController::Timer1Timer() {
  if (P.S.ProbeBusy || P.S.RunStopped) return;
  RoughPingLoop();
  if (P.S.RunStopped) return;
  if (P.S.ElapsedTicks < 29999) {
    P.C.Digital1->SetCaption(QString::number(P.S.IntervalSeconds - P.S.ElapsedTicks));
  }
  ++P.S.ElapsedTicks;
  if (P.S.ElapsedTicks > P.S.IntervalSeconds) {
    P.S.ElapsedTicks = 0;
    P.S.IntervalSeconds = P.C.trkInterval->value();
    if (P.C.Pingatrandomintervals1->isChecked()) {
      platform::Randomize();
      P.S.IntervalSeconds = 10 + platform::Random(200);
    }
    PingOnce();
  }
}

void TRunController::RoughPingLoop() {
  if (P.C.Roughpingingnonstop1->isChecked()) {
    if (P.C.Timer1->Enabled()) P.C.Timer1->SetEnabled(false);
    while (P.C.Roughpingingnonstop1->isChecked() && RunActive()) {
      PingOnce();
      Pump();
    }
  }
  if (!P.C.Timer1->Enabled()) P.C.Timer1->SetEnabled(true);
}

void TRunController::PingOnce() {
  ResetCountdown();
  ResetLog();
  const bool animate = P.C.Showanimation1->isChecked();
  if (animate != P.C.tmAnimate->Enabled()) P.C.tmAnimate->SetEnabled(animate);
  P.S.ProbeFailed = false;
  P.S.ProbeCanceled = false;
  P.S.ProbeBusy = true;
  P.S.LastErrorText.clear();
  ResetLog();
  P.Anim->ShowStill(P.C.imgConnect[0], 2);
  Log(QStringLiteral("Connecting to ") + P.S.CurrentSite);
  P.C.lblSite->setText(P.S.CurrentSite);
  P.C.TrayIcon1->SetHint(P.S.LastStatusText);
  Pump();
  P.S.ProbeFailed = false;

  try {
    P.C.btnConnect->setEnabled(false);
    P.C.tmComment->SetEnabled(true);
    P.S.ProbeStartTick = platform::GetTickCount();
    P.History->ProbeStarted();
    ProbeSite(P.S.CurrentSite);
  } catch (const std::exception&) {
    // Failures were already reported through the probe's error event.
  }
  P.S.ProbeEndTick = platform::GetTickCount();
  P.C.btnConnect->setEnabled(true);
  P.C.tmComment->SetEnabled(false);
  if (P.S.Exiting) {
    // The program is ending and cancelled this probe: nothing more to show.
    P.History->PingEnded(P.S.ProbeFailed ? TPingOutcome::Failure : TPingOutcome::Canceled);
    P.S.ProbeBusy = false;
    return;
  }
  if (P.S.ProbeCanceled) {
    // Stop cancelled this probe: no result, no pause; the site order goes on
    // as after any ping, and the display stays as Stop left it (the probe may
    // still have logged its close after Stop).
    P.History->PingEnded(TPingOutcome::Canceled);
    P.Sites->ChooseNextSite();
    P.C.lblSite->setText(QString());  // unlike clear(), tells a screen reader
    ResetLog();
    P.S.ProbeBusy = false;
    return;
  }

  P.History->PingEnded(P.S.ProbeFailed ? TPingOutcome::Failure : TPingOutcome::Success);
  P.Sites->ChooseNextSite();
  Pump();

  if (!P.S.ProbeFailed) {
    P.Results->RecordSuccess();
    const int limit = P.C.trkStopAfter->value();
    if (limit > 0) {
      P.S.StopAfterCount = limit;
      if (P.S.PingCount >= P.S.StopAfterCount) {
        btnStopClick();
        // Written straight into the panel: the status setter drops writes once
        // the run is stopped.
        P.Results->SetPanelText(0, QStringLiteral("Stopped after ") +
                                       QString::number(P.S.StopAfterCount) +
                                       QStringLiteral(" pings..."));
        P.S.ProbeBusy = false;
        return;
      }
    }
    P.S.TotalProbeMillis += static_cast<int32_t>(P.S.ProbeEndTick - P.S.ProbeStartTick);
  }
  Pump();
  if (P.C.Tracktimestats1->isChecked()) P.Results->PublishTimeStats();
  // An exit that came through the pump passes above needs no pause either.
  if (!P.S.Exiting) platform::SleepEx(600);
  P.Results->PublishCounts();
  P.S.ProbeBusy = false;
  P.Anim->ShowStill(P.C.imgSleep[0], 1);
}

void TRunController::ProbeSite(const QString& site) {
  P.S.HttpProbeRunning = true;
  // Whether the ping failed is known from the error event alone.
  if (P.C.agHTTP1->SetURL(QStringLiteral("http://") + site + QStringLiteral("/index.html"))) {
    P.C.agHTTP1->Get();
  }
  P.S.HttpProbeRunning = false;
}

void TRunController::btnStopClick() {
  P.S.RunStopped = true;
  P.C.lblSite->setText(QString());  // unlike clear(), tells a screen reader
  ResetCountdown();
  P.C.Memo1->clear();
  P.C.Memo1->appendPlainText(QStringLiteral("Cleaning up... please wait"));
  try {
    P.C.agPing1->Cancel();
  } catch (const std::exception&) {
  }
  // A ping under way ends now (with no time-out it might never end by
  // itself); its cancel is neither a failure nor a success.
  if (P.S.HttpProbeRunning && !P.S.ProbeCanceled) {
    P.S.ProbeCanceled = true;
    P.C.agHTTP1->Cancel();
  }
  ResetLog();
  P.C.btnConnect->setEnabled(true);
  P.C.btnConnect->SetCaption(kCaptionStopped);
  RoughPingLoop();
  P.C.Timer1->SetEnabled(false);
  P.C.tmAnimate->SetEnabled(false);
  // The pauses let the user see the clean-up; on the way out of the program
  // the window is going away, so they are skipped.
  if (!P.S.Exiting) platform::SleepEx(300);
  P.Anim->ShowStill(P.C.imgExtra, 5);
  P.C.TrayIcon1->SetHint(QStringLiteral("No pinging currently in progress"));
  if (!P.S.Exiting) platform::SleepEx(100);
  Pump();
  ResetLog();
}

void TRunController::StopForExit() {
  P.S.Exiting = true;
  btnStopClick();
  // Cancelled so that the program ends at once; the error handler knows this
  // cancel is no failure.
  if (P.S.ProbeBusy) P.C.agHTTP1->Cancel();
}

void TRunController::ResetCountdown() {
  P.C.Digital1->SetCaption(QStringLiteral("0"));
}

void TRunController::ResetLog() {
  P.C.Memo1->clear();
  P.C.Memo1->appendPlainText(kRightClickForMenu);
}

void TRunController::Log(const QString& line) {
  P.C.Memo1->appendPlainText(line);
}
