#pragma once

#include <QString>

class TPingModel;

// The ping run: Start and "Ping Now", the one-second countdown, one ping from
// start to end, rough (back-to-back) pinging, and Stop.
class TRunController {
 public:
  explicit TRunController(TPingModel& model) : M(model) {}

  // Start, or "Ping Now" while a run is on.
  void Start();
  // The one-second tick of a run.
  void Tick();
  void RoughPingLoop();
  void PingOnce();
  void Stop();
  // Stop on the way out of the program: as Stop, and a probe still under way
  // is cancelled.
  void StopForExit();
  void ResetCountdown();

 private:
  // Runs the HTTP probe against the site.
  void ProbeSite(const QString& site);

  TPingModel& M;
};
