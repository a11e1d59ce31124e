#pragma once

#include <QStringList>

// The layout of the history file, version by version. PRAGMA user_version
// holds the version a file has; opening a file of an older version runs the
// steps from there up, in one transaction.
//
// Version 1:
//   sites(id, name)           each site name once
//   texts(id, text)           each error text once
//   runs(id, start_ms)        one row per ping run; AUTOINCREMENT, so a run
//                             number is never used twice, whichever copy of
//                             the program asks
//   pings(time_ms, run, site, outcome, millis, error,
//         lookup_ms, connect_ms, tls_ms, first_byte_ms)
//                             one row per ping, the time as the key (with the
//                             run, so that two copies never collide); outcome
//                             as TPingOutcome (0 success, 1 failure,
//                             2 cancelled); error NULL when none; each phase
//                             time in ms from the ping's start, NULL where the
//                             phase did not happen
//   hour_rollups(hour, data)  figures per complete hour (hour = time_ms /
//                             3,600,000), a cache derived from pings: its data
//                             format belongs to the rollup code, which rebuilds
//                             an hour whose data it does not know
namespace history_schema {

constexpr int kVersion = 1;

// The statements that bring a file of version `from` to `from + 1`.
QStringList UpgradeFrom(int from);

}  // namespace history_schema
