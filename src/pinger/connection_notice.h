#pragma once

#include <QString>
#include <optional>

#include "pinger/ping_history.h"

// A desktop notice about the connection.
struct TNotice {
  QString Summary;
  QString Body;
};

// Decides, ping by ping, when the connection is lost and when it is back:
// lost after kFailuresInARow failed pings in a row within one ping run (one
// notice for the whole row of failures), back at the next success, timed
// from the first failed ping of that row. Cancelled pings neither break nor
// extend a row. The end of a ping run (Stop, or the start of the next) ends
// the row, as the history's outages end with their run: failures of two runs
// never add up to a loss. A loss already announced stays announced (no second
// "lost") until a success, and its "back after" counts only time inside the
// runs: from its first failure to the last failure of its run, plus, in a
// later run, from that run's first failure (or the success itself).
class TConnectionNotice {
 public:
  static constexpr int kFailuresInARow = 3;

  // Given each ping in order, with whether notices are wanted; returns the
  // notice to show now, if any. While notices are off nothing is shown, and
  // a loss that was never announced is not announced as over either.
  std::optional<TNotice> Feed(const TPingRecord& ping, bool enabled);
  // The ping run ended (Stop) or a new one began (Start).
  void EndRun();

 private:
  int failures_ = 0;
  qint64 firstFailureMs_ = 0;
  qint64 lastFailureEndMs_ = 0;
  // The time of an announced loss inside the runs that ended since.
  qint64 earlierRunsMs_ = 0;
  bool lostShown_ = false;
};
