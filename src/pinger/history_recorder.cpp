/*
 * Turns the run controller's run and probe events into ping records. ProbeStarted captures the
 * wall-clock start and the site, and PingEnded builds the record from these and from the
 * controller's tick state. Record adds the record to the history, sends a copy tagged with the
 * current run to the sink, and feeds the notice tracker. Starting or stopping a run ends the
 * tracker's row of failures.
 */
#include "pinger/history_recorder.h"

#include <QDateTime>

#include "net/tag_http.h"
#include "pinger/ping_model.h"
#include "pinger/ping_sink.h"

void THistoryRecorder::RunStarted() {
  history_.StartRun();
  notice_.EndRun();
  if (sink_ != nullptr)
    sink_->RunStarted(history_.CurrentRun(), QDateTime::currentMSecsSinceEpoch());
}

void THistoryRecorder::RunStopped() {
  history_.EndRun();
  notice_.EndRun();
}

void THistoryRecorder::ProbeStarted() {
  probeStartMs_ = QDateTime::currentMSecsSinceEpoch();
  probeSite_ = M.S.CurrentSite;
}

void THistoryRecorder::PingEnded(TPingOutcome outcome) {
  TPingRecord ping;
  ping.TimeMs = probeStartMs_;
  // The duration comes from the controller's ticks, while TimeMs is the wall-clock time taken at
  // ProbeStarted.
  ping.Millis = static_cast<int32_t>(M.S.ProbeEndTick - M.S.ProbeStartTick);
  ping.Outcome = outcome;
  ping.Site = probeSite_;
  if (outcome == TPingOutcome::Failure) ping.Error = M.S.LastErrorText;
  ping.Times = M.HttpProbe().Outcome().Times;
  Record(ping);
}

void THistoryRecorder::Record(const TPingRecord& ping) {
  history_.Add(ping);
  if (sink_ != nullptr) {
    TPingRecord kept = ping;
    // Only the sink's copy gets the run number; the history receives the record as it was passed
    // in.
    kept.Run = history_.CurrentRun();
    sink_->Add(kept);
  }
  // The Notify option is read at each ping, so toggling it takes effect from the next ping on.
  if (const std::optional<TNotice> notice = notice_.Feed(ping, M.Option(TSetting::Notify)))
    Notify(*notice);
}

void THistoryRecorder::Notify(const TNotice& notice) {
  M.RequestNotice(notice.Summary, notice.Body);
}
