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
// lost after kFailuresInARow failed pings in a row (one notice for the whole
// run of failures), back at the next success, timed from the first failed
// ping of that run. Cancelled pings neither break nor extend a run.
class TConnectionNotice {
 public:
  static constexpr int kFailuresInARow = 3;

  // Given each ping in order, with whether notices are wanted; returns the
  // notice to show now, if any. While notices are off nothing is shown, and
  // a loss that was never announced is not announced as over either.
  std::optional<TNotice> Feed(const TPingRecord& ping, bool enabled);

 private:
  int failures_ = 0;
  qint64 firstFailureMs_ = 0;
  bool lostShown_ = false;
};
