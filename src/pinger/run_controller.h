#pragma once

#include <QString>

#include "pinger/pinger.h"

// The ping run: Start and "Ping Now", the one-second countdown, one ping from
// start to end, rough (back-to-back) pinging, and Stop.
class TRunController {
 public:
  explicit TRunController(TPinger& p) : P(p) {}

  bool RunActive() const;

  void btnConnectClick();
  void Timer1Timer();
  void RoughPingLoop();
  void PingOnce();
  void ProbeSite(const QString& site);
  void btnStopClick();
  // Stop on the way out of the program: as Stop, and a probe still under way
  // is cancelled.
  void StopForExit();
  void ResetCountdown();
  void ResetLog();

  // Adds one line to the log.
  void Log(const QString& line);

 private:
  TPinger& P;
};
