#pragma once

#include <QtGlobal>
#include <cstdint>

#include "pinger/ping_history.h"

// Where the pings go besides the history in memory: the history file, for
// one. The recorder calls it on the GUI thread for every ping run and every
// ping; an implementation must return at once (it queues, it never waits for
// a disk).
class TPingSink {
 public:
  virtual ~TPingSink() = default;

  // A ping run numbered `run` (TPingRecord::Run) began at startMs.
  virtual void RunStarted(uint32_t run, qint64 startMs) = 0;
  // One finished ping, its Run already set.
  virtual void Add(const TPingRecord& ping) = 0;
  // The program is about to end: waits at most timeoutMs for what was queued
  // to be kept.
  virtual void Flush(int timeoutMs) = 0;
};
