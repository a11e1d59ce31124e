/*
 * Keeps the pings in a bounded ring of fixed records whose site and error texts are numbers into a
 * shared, deduplicated store of texts. From these it builds snapshots, pages, counts, outages,
 * summaries and CSV. Add emits its signals outside the lock, while Store takes the mutex, may
 * compact the store, interns the two texts and then appends or overwrites the oldest slot. Other
 * threads read only through Snapshot, CountIn and PageIn, which copy under that mutex; OutagesOf
 * and SummarizeSnapshot then work on a snapshot without a lock. StartRun numbers the runs, and
 * outages never cross from one run into another.
 */
#include "pinger/ping_history.h"

#include <QDateTime>
#include <QLocale>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <limits>

#include "pinger/locale_format.h"

namespace {

// The store of shared texts is bounded whatever the texts: a server can make
// every error text differ (the byte counts in "Connection closed after N of M
// body bytes"). Up to kExactTexts texts are kept as they are; past that a new
// text is kept with its digits folded to "N", while there is room for such
// forms (kAllTexts in all); past that it becomes kNotKeptText. Before a
// text is folded, the texts no kept ping uses any more are dropped, at most
// once every kPruneEvery pings (pruning looks through every kept ping).
constexpr int kExactTexts = 3072;
constexpr int kAllTexts = 4096;
constexpr int kPruneEvery = 1024;
// A text is cut to this many characters (the log shows it whole).
constexpr int kLongestText = 256;

// Each maximal run of digits becomes one 'N', so "closed after 512 of 2048 body bytes" and "closed
// after 7 of 90 body bytes" share the form "closed after N of N body bytes".
QString FoldDigits(const QString& text) {
  QString folded;
  folded.reserve(text.size());
  bool inNumber = false;
  for (const QChar c : text) {
    const bool digit = c.isDigit();
    if (!digit) {
      folded += c;
    } else if (!inNumber) {
      folded += QLatin1Char('N');
    }
    inNumber = digit;
  }
  return folded;
}

// Quotes only a field holding a comma, quote, CR or LF, and doubles any inner quote: a"b becomes
// "a""b".
QString CsvField(const QString& text) {
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
      !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
    return text;
  QString quoted = text;
  quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The median of `values` (reordered): the mean of the middle two for an
// even count.
double Median(std::vector<int32_t>& values) {
  // The caller must pass a non-empty vector. The second nth_element searches the whole range
  // again, so the partial order left by the first call does no harm. For {4,1,3,2}, upper = 3 and
  // the lower middle = 2, which gives 2.5.
  const size_t n = values.size();
  auto nth = [&](size_t k) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
  };
  const double upper = nth(n / 2);
  return n % 2 == 1 ? upper : (upper + nth(n / 2 - 1)) / 2.0;
}

std::optional<double> MedianSeconds(std::vector<int32_t>& values) {
  // The empty check guards Median, and it leaves a phase that no success went through unset
  // instead of 0.
  if (values.empty()) return std::nullopt;
  return Median(values) / 1000.0;
}

QString SecondsCell(int32_t ms) {
  // A negative time, meaning the phase did not happen, gives an empty cell. Otherwise the cell is
  // seconds with three decimals: 1234 gives "1.234".
  return ms < 0 ? QString() : QString::number(ms / 1000.0, 'f', 3);
}

}  // namespace

QString TPingRecord::ResultText() const {
  switch (Outcome) {
    case TPingOutcome::Success:
      return QStringLiteral("OK");
    case TPingOutcome::Canceled:
      return QStringLiteral("Cancelled");
    case TPingOutcome::Failure:
      break;
  }
  // An error without a text is what the status bar calls it.
  return Error.isEmpty() ? QStringLiteral("Socket error") : Error;
}

TPingHistory::TPingHistory(int capacity, QObject* parent)
    : QObject(parent), capacity_(std::max(1, capacity)) {}

void TPingHistory::StartRun() {
  QMutexLocker lock(&mutex_);
  // Every ping stored after this carries the new number. OutagesOf closes an open outage when the
  // number changes.
  ++run_;
  running_ = true;
}

void TPingHistory::EndRun() {
  QMutexLocker lock(&mutex_);
  // run_ is kept, so NewestPingOfRunningRun reports nothing until the next StartRun.
  running_ = false;
}

uint32_t TPingHistory::Intern(const QString& whole) {
  // Longer texts keep 255 characters plus the ellipsis, 256 in all, so two long texts that share a
  // start map to one entry.
  QString text = whole.size() > kLongestText
                     ? whole.left(kLongestText - 1) + QChar(0x2026)  // an ellipsis
                     : whole;
  auto found = textIndex_.constFind(text);
  if (found != textIndex_.constEnd()) return found.value();
  // Below kExactTexts stored texts, every new text is kept exactly as it is.
  if (texts_.size() >= kExactTexts) {
    text = FoldDigits(text);
    found = textIndex_.constFind(text);
    if (found != textIndex_.constEnd()) return found.value();
    // The -1 keeps the last place for kNotKeptText itself. At 4095 texts an unknown folded form
    // becomes kNotKeptText, which is stored once as text 4096 and found from then on, so the store
    // never grows past kAllTexts.
    if (texts_.size() >= kAllTexts - 1) {
      text = QString::fromLatin1(kNotKeptText);
      found = textIndex_.constFind(text);
      if (found != textIndex_.constEnd()) return found.value();
    }
  }
  const auto index = static_cast<uint32_t>(texts_.size());
  texts_.append(text);
  textIndex_.insert(text, index);
  return index;
}

// Rebuilds the store from the kept records alone and renumbers the texts in order of first use,
// rewriting each record's Site and Error in place. The new index keeps shared texts shared. It
// runs under the lock that Store holds.
void TPingHistory::CompactTexts() {
  QStringList kept;
  QHash<QString, uint32_t> index;
  auto keep = [&](uint32_t& id) {
    const QString& text = texts_.at(static_cast<int>(id));
    const auto found = index.constFind(text);
    if (found != index.constEnd()) {
      id = found.value();
      return;
    }
    id = static_cast<uint32_t>(kept.size());
    kept.append(text);
    index.insert(text, id);
  };
  for (TStored& r : records_) {
    keep(r.Site);
    keep(r.Error);
  }
  texts_ = std::move(kept);
  textIndex_ = std::move(index);
  addedSincePrune_ = 0;
}

void TPingHistory::Add(const TPingRecord& record) {
  // Worked out before the signals, so that views learn whether the oldest row is about to go.
  const bool full = Count() >= capacity_;
  emit AboutToAdd(full);
  Store(record, full);
  emit Added();
}

void TPingHistory::Store(const TPingRecord& record, bool full) {
  QMutexLocker lock(&mutex_);
  // Pruned before the new texts get their numbers, which pruning changes.
  if (texts_.size() + 2 > kExactTexts && addedSincePrune_ >= kPruneEvery) CompactTexts();
  // The prune runs only when this ping's two texts could push the store past kExactTexts, and only
  // after 1024 adds since the last prune.
  ++addedSincePrune_;
  const TStored stored{record.TimeMs,        record.Millis, run_,          Intern(record.Site),
                       Intern(record.Error), record.Times,  record.Outcome};
  if (full) {
    // With capacity 3 and head_ 0, slot 0, the oldest, is overwritten and head_ becomes 1, the new
    // oldest.
    records_[head_] = stored;
    head_ = (head_ + 1) % records_.size();
  } else {
    // Grown in steps, but never beyond the bound.
    if (records_.size() == records_.capacity())
      records_.reserve(std::min<size_t>(capacity_, std::max<size_t>(1024, 2 * records_.size())));
    records_.push_back(stored);
  }
}

void TPingHistory::Clear() {
  emit AboutToClear();
  {
    QMutexLocker lock(&mutex_);
    // Hands the memory back, not only the records.
    std::vector<TStored>().swap(records_);
    head_ = 0;
    texts_.clear();
    textIndex_.clear();
    addedSincePrune_ = 0;
  }
  emit Cleared();
}

namespace {

// Resolves the numbers against the store it is given. A snapshot uses its own copy, which stays
// valid even if the history compacts afterwards.
TPingRecord RecordOf(const TPingSnapshot::TSlot& s, const QStringList& texts) {
  TPingRecord r;
  r.TimeMs = s.TimeMs;
  r.Millis = s.Millis;
  r.Outcome = s.Outcome;
  r.Run = s.Run;
  r.Site = texts.at(static_cast<int>(s.Site));
  r.Error = texts.at(static_cast<int>(s.Error));
  r.Times = s.Times;
  return r;
}

}  // namespace

TPingRecord TPingSnapshot::Record(size_t i) const {
  return RecordOf(Slots[i], Texts);
}

TPingRecord TPingHistory::At(int i) const {
  // Reads without the lock, so it may only be called on the history's own thread.
  return RecordOf(Slot(i), texts_);
}

TPingSnapshot TPingHistory::Snapshot(qint64 fromMs, qint64 toMs) const {
  QMutexLocker lock(&mutex_);
  TPingSnapshot snapshot;
  // The whole store is copied, not only the texts the chosen slots use, so their numbers stay
  // valid unchanged.
  snapshot.Texts = texts_;
  snapshot.CurrentRun = run_;
  snapshot.Running = running_;
  // Wall-clock times need not rise from ping to ping (the clock may be set
  // back): every ping is looked at.
  snapshot.Slots.reserve(records_.size());
  for (int i = 0; i < Count(); ++i) {
    const TStored& s = Slot(i);
    // The range is half-open: a ping at exactly toMs is left out. Slots are pushed oldest first.
    if (s.TimeMs >= fromMs && s.TimeMs < toMs) snapshot.Slots.push_back(s);
  }
  return snapshot;
}

std::optional<qint64> TPingHistory::NewestPingOfRunningRun() const {
  QMutexLocker lock(&mutex_);
  if (!running_ || records_.empty()) return std::nullopt;
  const TStored& newest = Slot(Count() - 1);
  // Right after StartRun, and before that run's first Add, the newest ping belongs to the previous
  // run.
  if (newest.Run != run_) return std::nullopt;
  return newest.TimeMs;
}

qint64 TPingHistory::CountIn(qint64 fromMs, qint64 toMs) const {
  QMutexLocker lock(&mutex_);
  // Walks the raw ring without regard to head_, since order does not matter to a count.
  return std::count_if(records_.begin(), records_.end(),
                       [&](const TStored& s) { return s.TimeMs >= fromMs && s.TimeMs < toMs; });
}

std::vector<TPingRecord> TPingHistory::PageIn(qint64 fromMs, qint64 toMs, qint64 offset,
                                              int count) const {
  QMutexLocker lock(&mutex_);
  std::vector<TPingRecord> page;
  // Walks from newest to oldest. Matches in the range are first skipped while offset lasts, then
  // collected up to count. With offset 50 and count 25 this gives the 51st to 75th newest matches;
  // a count of 0 or less gives none.
  for (int i = Count() - 1; i >= 0 && static_cast<int>(page.size()) < count; --i) {
    const TStored& s = Slot(i);
    if (s.TimeMs < fromMs || s.TimeMs >= toMs) continue;
    if (offset > 0) {
      --offset;
      continue;
    }
    page.push_back(RecordOf(s, texts_));
  }
  return page;
}

std::vector<TOutage> TPingHistory::Outages() const {
  return OutagesOf(
      Snapshot(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()));
}

TPingSummary TPingHistory::Summarize() const {
  return SummarizeSnapshot(
      Snapshot(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()));
}

std::vector<TOutage> OutagesOf(const TPingSnapshot& snapshot) {
  std::vector<TOutage> outages;
  std::optional<TOutage> open;
  uint32_t openRun = 0;
  for (const TPingSnapshot::TSlot& s : snapshot.Slots) {
    // A cancelled ping neither opens nor ends an outage.
    if (s.Outcome == TPingOutcome::Canceled) continue;
    // An outage does not reach into another ping run: the time between runs
    // was not watched.
    if (open && openRun != s.Run) {
      outages.push_back(*open);
      open.reset();
    }
    if (s.Outcome == TPingOutcome::Failure) {
      if (!open) {
        open = TOutage{s.TimeMs, s.TimeMs, 0, false};
        openRun = s.Run;
      }
      ++open->FailedPings;
      // With failures at 10:00:00 and 10:00:05 taking 2000 ms each, EndMs becomes 10:00:07. A
      // success at 10:00:10 then sets EndMs to 10:00:10 with Ended true. A run change instead
      // keeps 10:00:07 with Ended false.
      open->EndMs = s.TimeMs + s.Millis;
    } else if (open) {
      open->EndMs = s.TimeMs;
      open->Ended = true;
      outages.push_back(*open);
      open.reset();
    }
  }
  if (open) outages.push_back(*open);
  return outages;
}

TPingSummary SummarizeSnapshot(const TPingSnapshot& snapshot) {
  TPingSummary summary;
  std::vector<int32_t> times;
  std::vector<int32_t> phases[TProbeTimes::kPhaseCount];
  for (const TPingSnapshot::TSlot& s : snapshot.Slots) {
    switch (s.Outcome) {
      case TPingOutcome::Success:
        ++summary.Successes;
        times.push_back(s.Millis);
        for (int p = 0; p < TProbeTimes::kPhaseCount; ++p) {
          const int32_t ms = s.Times.PhaseMs(static_cast<TProbeTimes::TPhase>(p));
          // Phase times come only from successes, and only where the phase happened.
          if (ms >= 0) phases[p].push_back(ms);
        }
        break;
      case TPingOutcome::Failure:
        ++summary.Failures;
        break;
      case TPingOutcome::Canceled:
        ++summary.Canceled;
        break;
    }
  }
  const int counted = summary.Successes + summary.Failures;
  // 95 successes and 5 failures give 95.0. With only cancelled pings the value stays 0.
  if (counted > 0) summary.AvailabilityPercent = 100.0 * summary.Successes / counted;
  if (!times.empty()) {
    summary.MedianSeconds = *MedianSeconds(times);
    // Nearest rank: 20 times give rank 19, the 19th smallest, and a single time gives rank 1. The
    // reordering left by the median does not matter to nth_element.
    const auto rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(times.size())));
    std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(rank - 1),
                     times.end());
    summary.Percentile95Seconds = times[rank - 1] / 1000.0;
  }
  // The first four phase lists go, in order, to lookup, connect, TLS and first byte.
  summary.LookupMedianSeconds = MedianSeconds(phases[0]);
  summary.ConnectMedianSeconds = MedianSeconds(phases[1]);
  summary.TlsMedianSeconds = MedianSeconds(phases[2]);
  summary.FirstByteMedianSeconds = MedianSeconds(phases[3]);
  for (const TOutage& o : OutagesOf(snapshot)) {
    const TOutage* best = summary.LongestOutage ? &*summary.LongestOutage : nullptr;
    // The longest wins, and a tie goes to the outage with more failed pings. If both are equal,
    // the earlier outage is kept.
    if (best == nullptr || o.LengthMs() > best->LengthMs() ||
        (o.LengthMs() == best->LengthMs() && o.FailedPings > best->FailedPings))
      summary.LongestOutage = o;
  }
  return summary;
}

QString CsvHeader() {
  // Eight columns, one for each field that CsvLine writes.
  return QStringLiteral("Time,Site,Result,Seconds,Lookup,Connect,TLS,First byte\r\n");
}

QString CsvLine(const TPingRecord& r) {
  // A plain, sortable time and a dot for the decimals, whatever the locale:
  // the comma separates the fields.
  QString text =
      QDateTime::fromMSecsSinceEpoch(r.TimeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  text += QLatin1Char(',') + CsvField(r.Site) + QLatin1Char(',') + CsvField(r.ResultText()) +
          QLatin1Char(',');
  // A cancelled ping leaves Seconds empty but still writes its phase cells.
  if (r.Outcome != TPingOutcome::Canceled) text += SecondsCell(r.Millis);
  for (int p = 0; p < TProbeTimes::kPhaseCount; ++p)
    text += QLatin1Char(',') + SecondsCell(r.Times.PhaseMs(static_cast<TProbeTimes::TPhase>(p)));
  return text + QStringLiteral("\r\n");
}

QByteArray TPingHistory::ToCsv() const {
  QString text = CsvHeader();
  // Newest first, read through At without the lock, so only on the history's own thread.
  for (int i = Count() - 1; i >= 0; --i) text += CsvLine(At(i));
  return text.toUtf8();
}

size_t TPingHistory::MemoryBytes() const {
  size_t bytes = records_.capacity() * sizeof(TStored);
  for (const QString& t : texts_) bytes += sizeof(QString) + 2 * static_cast<size_t>(t.capacity());
  // The index: a node per text (key, value and the hash's own bookkeeping).
  bytes += static_cast<size_t>(textIndex_.size()) * (sizeof(QString) + 16);
  return bytes;
}

QString FormatDuration(qint64 ms) {
  // Every unit is cut down and negative input counts as 0. 7,500,000 ms gives 7500 s, which is 125
  // min, shown as "2 h 5 min". 3,600,000 ms gives "1 h" alone.
  const qint64 seconds = std::max<qint64>(0, ms) / 1000;
  if (seconds < 60) return QString::number(seconds) + QStringLiteral(" s");
  const qint64 minutes = seconds / 60;
  if (minutes < 60) return QString::number(minutes) + QStringLiteral(" min");
  const qint64 hours = minutes / 60;
  const qint64 rest = minutes % 60;
  QString text = QString::number(hours) + QStringLiteral(" h");
  if (rest > 0) text += QLatin1Char(' ') + QString::number(rest) + QStringLiteral(" min");
  return text;
}

namespace {

QString ClockTime(const QDateTime& when, bool withSeconds) {
  return QLocale().toString(when.time(),
                            withSeconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
}

QString OutageText(const TOutage& o) {
  const QDateTime start = QDateTime::fromMSecsSinceEpoch(o.StartMs);
  const QDateTime end = QDateTime::fromMSecsSinceEpoch(o.EndMs);
  // A history can cover days: an outage of another day says which.
  QString when;
  // The date is added only when the outage started on a day other than today, by the local clock.
  if (start.date() != QDate::currentDate())
    when = QLocale().toString(start.date(), QLocale::ShortFormat) + QLatin1Char(' ');
  // Under a minute, whole minutes would show the same time twice.
  const bool withSeconds = o.LengthMs() < 60000;
  when += ClockTime(start, withSeconds) + QLatin1Char('-') + ClockTime(end, withSeconds);
  const QString pings = o.FailedPings == 1
                            ? QStringLiteral("1 failed ping")
                            : QLocale().toString(o.FailedPings) + QStringLiteral(" failed pings");
  return QStringLiteral("Longest outage: ") + when + QStringLiteral(" (") +
         FormatDuration(o.LengthMs()) + QStringLiteral(", ") + pings + QLatin1Char(')');
}

}  // namespace

QString SummaryText(const TPingSummary& s) {
  // Also true when every ping was cancelled.
  if (s.Successes + s.Failures == 0) return QStringLiteral("No pings yet.");
  const QLocale locale;
  QString text = QStringLiteral("Successes: ") + locale.toString(s.Successes) +
                 QStringLiteral(", failures: ") + locale.toString(s.Failures) +
                 QStringLiteral(", availability: ") + FormatStatsNumber(s.AvailabilityPercent) +
                 QStringLiteral(" %");
  // Without a success, the median and the percentile would read 0, so they are left out.
  if (s.Successes > 0) {
    text += QStringLiteral(", median: ") + FormatStatsNumber(s.MedianSeconds) +
            QStringLiteral(" s, 95th percentile: ") + FormatStatsNumber(s.Percentile95Seconds) +
            QStringLiteral(" s");
  }
  // The phase medians, where some success went through the phase.
  const std::pair<const char*, const std::optional<double>*> phases[] = {
      {"lookup", &s.LookupMedianSeconds},
      {"connect", &s.ConnectMedianSeconds},
      {"TLS", &s.TlsMedianSeconds},
      {"first byte", &s.FirstByteMedianSeconds}};
  for (const auto& [name, median] : phases) {
    if (!median->has_value()) continue;
    text += QStringLiteral(", median ") + QLatin1String(name) + QStringLiteral(": ") +
            FormatStatsNumber(**median) + QStringLiteral(" s");
  }
  text += QStringLiteral(". ");
  text += s.LongestOutage ? OutageText(*s.LongestOutage) : QStringLiteral("No outage.");
  return text;
}
