#pragma once

#include <QString>
#include <QtGlobal>

// A year of pings written straight into a history file of the current
// layout, as the program would have kept them: one ping every 20 s from 20
// sites (half of them https, with phase times), 1 % failures in outages of
// a few pings to a couple of hours, a new ping run each day. The file is
// written in WAL mode with a journal size limit and checkpoints, as the
// program writes it, and the per-hour figures are built at the end.
namespace history_year {

struct TYearOptions {
  qint64 EndMs = 0;  // the last ping's time; 0: now
  int Days = 365;
  int StepMs = 20000;
  int Sites = 20;
  unsigned Seed = 1;
};

struct TYearFile {
  qint64 Pings = 0;
  qint64 FirstMs = 0;
  qint64 LastMs = 0;
  qint64 WalBytes = 0;  // the WAL's size once every ping is written
  double WriteMs = 0;   // writing the pings
  double RollupMs = 0;  // building the per-hour figures
};

// Writes a new file at `path` (an existing one is replaced). False (and
// errorText set) when the database refused.
bool WriteYear(const QString& path, const TYearOptions& options, TYearFile* year,
               QString* errorText);

}  // namespace history_year
