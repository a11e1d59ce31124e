#pragma once

#include <QString>
#include <cstdint>

#include "pinger/pinger.h"

class QObject;

// What a ping's outcome does to the log, the status bar, the tray hint, the
// counts and the time statistics, and the failure options.
class TProbeResults {
 public:
  explicit TProbeResults(TPinger& p) : P(p) {}

  // Handlers of the probes' events.
  void agHTTP1Open(QObject* sender);
  void agHTTP1Sending(QObject* sender);
  void agHTTP1Receiving(QObject* sender, int32_t total);
  void agHTTP1Closed(QObject* sender);
  void agHTTP1Error(QObject* sender, QString& msg);
  void agPing1Closed(QObject* sender);

  void SetStatus(const QString& text, int panel);
  void SetPanelText(int panel, const QString& text);
  // A start-up notice in panel 0, after " - " when a notice is already there,
  // so that one notice never hides another.
  void AddNotice(const QString& text);
  void RecordSuccess();
  void PublishTimeStats();
  void PublishCounts();
  QString CountsText() const;

  // The Exit command: stop as Stop does, then end the program. A probe still
  // under way is cancelled so that the program ends at once.
  void btnExitClick();

 private:
  TPinger& P;
};
