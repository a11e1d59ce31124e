#pragma once

#include <QString>

#include "pinger/connection_notice.h"
#include "pinger/ping_history.h"

class TPingModel;
class TPingSink;

// Keeps the history of this program run's pings and tells the desktop when
// the connection goes down and comes back ("Notify when the connection goes
// down"). The run controller reports each ping's start and end here.
class THistoryRecorder {
 public:
  explicit THistoryRecorder(TPingModel& model) : M(model) {}

  TPingHistory& History() { return history_; }

  // Every ping run and ping also goes to sink (none: memory only). The sink
  // must outlive the recorder or be unset first.
  void SetSink(TPingSink* sink) { sink_ = sink; }
  TPingSink* Sink() const { return sink_; }

  // Start began a new ping run.
  void RunStarted();
  // Stop ended the ping run.
  void RunStopped();
  // The probe of a ping starts now, on the current site.
  void ProbeStarted();
  // The ping that ProbeStarted began ended so; its time and error come from
  // the controller state.
  void PingEnded(TPingOutcome outcome);

  // Keeps one ping and shows the notice it calls for, if any.
  void Record(const TPingRecord& ping);

 private:
  void Notify(const TNotice& notice);

  TPingModel& M;
  TPingHistory history_;
  TConnectionNotice notice_;
  TPingSink* sink_ = nullptr;
  qint64 probeStartMs_ = 0;
  QString probeSite_;
};
