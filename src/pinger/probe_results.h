#pragma once

#include <QString>

class TPingModel;

// What a ping's outcome does to the log, the status panels, the tooltip, the
// counts and the time statistics, and the failure options.
class TProbeResults {
 public:
  explicit TProbeResults(TPingModel& model) : M(model) {}

  // Handlers of the probes' events.
  void ProbeOpened();
  void ProbeSending();
  void ProbeReceiving();
  void ProbeClosed();
  void ProbeError(const QString& msg);
  void TcpProbeClosed();

  // Shows text in a status panel while a run is on (Stop freezes the panels).
  void SetStatus(const QString& text, int panel);
  void RecordSuccess();
  void PublishTimeStats();
  void PublishCounts();
  QString CountsText() const;

 private:
  TPingModel& M;
};
