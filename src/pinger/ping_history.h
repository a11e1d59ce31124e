#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "net/probe_outcome.h"

// How one ping ended.
enum class TPingOutcome : uint8_t {
  Success,   // no error (a reply cut short by "Rapid ping recovery" included)
  Failure,   // the probe reported an error
  Canceled,  // Stop (or the program's end) cancelled it: no figure counts it
};

// One ping as the history keeps it.
struct TPingRecord {
  qint64 TimeMs = 0;   // wall-clock time the probe started, ms since the epoch
  int32_t Millis = 0;  // how long the probe took
  TPingOutcome Outcome = TPingOutcome::Success;
  uint32_t Run = 0;  // the ping run it belonged to (set by the history)
  QString Site;
  QString Error;  // a failure's text, as the log showed it after "Error: "
  // When each phase of the probe ended, in ms from its start; -1 where the
  // phase did not happen (see TProbeTimes).
  TProbeTimes Times;

  // What the table's result column shows: "OK", the error text or "Cancelled".
  QString ResultText() const;
};

// A run of failed pings with no success between them, within one ping run.
struct TOutage {
  qint64 StartMs = 0;  // the first failed ping
  qint64 EndMs = 0;    // the success that ended it, else the end of the last failure
  int FailedPings = 0;
  bool Ended = false;  // a success of the same ping run ended it

  qint64 LengthMs() const { return EndMs - StartMs; }
};

// The figures over everything the history holds. Cancelled pings are only
// counted in Canceled.
struct TPingSummary {
  int Successes = 0;
  int Failures = 0;
  int Canceled = 0;
  double AvailabilityPercent = 0;  // successes / (successes + failures)
  double MedianSeconds = 0;        // over the successes
  double Percentile95Seconds = 0;  // nearest rank, over the successes
  // The median length of each phase over the successes that went through
  // it, in seconds; empty where no success did (no https ping: no TLS).
  std::optional<double> LookupMedianSeconds;
  std::optional<double> ConnectMedianSeconds;
  std::optional<double> TlsMedianSeconds;
  std::optional<double> FirstByteMedianSeconds;
  std::optional<TOutage> LongestOutage;
};

// A copy of some pings of the history (see TPingHistory::Snapshot), taken
// under its lock so that another thread can read it at leisure.
struct TPingSnapshot {
  // One ping as the history stores it: a small fixed record whose texts are
  // numbers into Texts.
  struct TSlot {
    qint64 TimeMs;
    int32_t Millis;
    uint32_t Run;
    uint32_t Site;   // index into Texts
    uint32_t Error;  // index into Texts
    TProbeTimes Times;
    TPingOutcome Outcome;
  };
  std::vector<TSlot> Slots;  // oldest first
  QStringList Texts;
  uint32_t CurrentRun = 0;
  bool Running = false;  // the current run is still pinging

  TPingRecord Record(size_t i) const;
};

// The figures over the pings of a snapshot.
TPingSummary SummarizeSnapshot(const TPingSnapshot& snapshot);
// Every run of failures in a snapshot, oldest first.
std::vector<TOutage> OutagesOf(const TPingSnapshot& snapshot);

// The CSV header line and one ping as a CSV line (RFC 4180: CR LF line
// ends, quoted fields where needed; a plain sortable time and a dot for the
// decimals, whatever the locale; empty cells for the phases a ping did not
// go through).
QString CsvHeader();
QString CsvLine(const TPingRecord& ping);

// The pings of this program run, in memory, oldest first, bounded to the
// latest `capacity` pings. Each ping takes a small fixed record; site names
// and error texts are kept once each and shared, in a store of a few
// thousand texts at most (see Intern), so 100,000 pings stay well under
// 10 MB whatever their texts. Qt Core only: the window, the chart and the
// tests read it. It is changed on its own thread only; Snapshot, CountIn and
// PageIn may be called from any thread.
class TPingHistory : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDefaultCapacity = 100000;
  // What a ping's text reads once the store holds as many texts as it may.
  static constexpr const char* kNotKeptText = "(text not kept: too many different texts)";

  explicit TPingHistory(int capacity = kDefaultCapacity, QObject* parent = nullptr);

  int Capacity() const { return capacity_; }
  int Count() const { return static_cast<int>(records_.size()); }

  // The pings that follow belong to a new ping run (Start was pressed).
  void StartRun();
  // The current ping run stopped (its span on the chart ends at its last ping).
  void EndRun();
  uint32_t CurrentRun() const { return run_; }

  // Adds a ping of the current run; when full, the oldest ping goes.
  void Add(const TPingRecord& record);
  void Clear();

  // Ping i, 0 being the oldest kept.
  TPingRecord At(int i) const;
  qint64 TimeMs(int i) const { return Slot(i).TimeMs; }
  int32_t Millis(int i) const { return Slot(i).Millis; }
  TPingOutcome Outcome(int i) const { return Slot(i).Outcome; }
  uint32_t Run(int i) const { return Slot(i).Run; }

  TPingSummary Summarize() const;
  // Every run of failures, oldest first.
  std::vector<TOutage> Outages() const;

  // Thread-safe reads over the pings that started in [fromMs, toMs): a copy
  // of them all, how many they are, and `count` of them from `offset` on,
  // newest first.
  TPingSnapshot Snapshot(qint64 fromMs, qint64 toMs) const;
  qint64 CountIn(qint64 fromMs, qint64 toMs) const;
  // When the newest ping of the run in progress started; empty when no run
  // is pinging or it has no ping yet. Thread-safe.
  std::optional<qint64> NewestPingOfRunningRun() const;
  std::vector<TPingRecord> PageIn(qint64 fromMs, qint64 toMs, qint64 offset, int count) const;

  // The pings newest first as CSV (see CsvHeader and CsvLine), UTF-8.
  QByteArray ToCsv() const;

  // The heap the history holds (records and shared texts), roughly.
  size_t MemoryBytes() const;
  // How many different texts the history keeps.
  int TextCount() const { return static_cast<int>(texts_.size()); }

 signals:
  // Around every change, so that views can follow row by row.
  void AboutToAdd(bool dropsOldest);
  void Added();
  void AboutToClear();
  void Cleared();

 private:
  using TStored = TPingSnapshot::TSlot;

  const TStored& Slot(int i) const { return records_[(head_ + i) % records_.size()]; }
  // Adds the record under the lock; `full`: it takes the oldest one's place.
  void Store(const TPingRecord& record, bool full);
  // The number of a text in the shared store: the text itself while the
  // store has room (cut to a readable length), else its form with the digits
  // folded to "N", else kNotKeptText.
  uint32_t Intern(const QString& text);
  // Drops the shared texts that no kept ping uses any more.
  void CompactTexts();

  int capacity_;
  // A ring once full: head_ is the oldest record.
  std::vector<TStored> records_;
  size_t head_ = 0;
  uint32_t run_ = 0;
  QStringList texts_;
  QHash<QString, uint32_t> textIndex_;
  int addedSincePrune_ = 0;
  bool running_ = false;
  // Held while the records or texts change and while another thread copies
  // them; reads on the history's own thread need no lock.
  mutable QMutex mutex_;
};

// A length of time as the notices and the summary write it: "45 s" under a
// minute, "7 min" under an hour, else "2 h 5 min" (whole units, cut down).
QString FormatDuration(qint64 ms);

// The history window's summary line, in the user's locale.
QString SummaryText(const TPingSummary& summary);
