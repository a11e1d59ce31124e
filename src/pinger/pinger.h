#pragma once

#include <QString>
#include <cstdint>

// The state of the ping run and of what a front end shows about it: the
// flags, counters and tick values the run's parts share.
struct TPingerState {
  bool RunStopped = false;
  bool ProbeBusy = false;
  bool ProbeFailed = false;
  int32_t PingCount = 0;
  int32_t ErrorCount = 0;
  int32_t TotalProbeMillis = 0;
  uint32_t ProbeStartTick = 0;
  uint32_t ProbeEndTick = 0;
  int32_t StopAfterCount = 0;
  int32_t IntervalSeconds = 0;
  int32_t ElapsedTicks = 0;
  QString LastStatusText;
  QString LastErrorText;
  int32_t AnimState = 5;
  int32_t TimeoutSeconds = 0;

  // Site list position.
  int SiteIndex = 0;
  QString CurrentSite;

  int32_t AnimFrame = 0;
  QString StatsText;

  // Set once the program has started to end: a probe cancelled on the way out
  // is no failure.
  bool Exiting = false;
  // The HTTP probe of the current ping is running (its Get has not returned).
  bool HttpProbeRunning = false;
  // Stop cancelled the probe of the current ping: that ping is neither a
  // failure nor a success.
  bool ProbeCanceled = false;
  // Set once the stored settings have been loaded; before that the values
  // are the ones a new window shows, which must never be saved over the
  // user's file.
  bool SettingsLoaded = false;
};

// What ElapsedTicks holds to launch a ping on the next tick.
constexpr int32_t kLaunchOnNextTick = 32000;
