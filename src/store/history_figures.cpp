/*
 * Figures for a stretch of pings that can be built ping by ping, joined with the next stretch's
 * figures, and packed into a compact byte form and back. TFigures drives the rest: each ping or
 * appended stretch updates its counts, a TDistribution per timing (exact values until a histogram
 * is merged in, then THistogram buckets), a TOutageFold that keeps only the outage pieces needed
 * for joining, and the run spans. Stretches must be added in time order, because outages and spans
 * treat what is added as what follows. Numbers are encoded as 7-bit varints, signed ones
 * zigzagged, and times relative to a base.
 */
#include "store/history_figures.h"

#include <algorithm>
#include <cmath>

namespace history_figures {

namespace {

// Values below this have a bucket each; above, kSubBuckets per doubling.
constexpr int kExactBelow = 64;
// Above kExactBelow, a value's top set bit picks its doubling, and the next kSubBits bits pick one
// of the kSubBuckets buckets within it.
constexpr int kSubBits = 6;
constexpr int kSubBuckets = 1 << kSubBits;

// Little-endian groups of 7 bits, with the high bit set on every byte but the last: 300 is written
// as 0xAC 0x02.
void PutVarint(QByteArray& out, quint64 v) {
  while (v >= 0x80) {
    out.append(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.append(static_cast<char>(v));
}

// Reads at most ten bytes (shifts 0 to 63). It is false when the data ends first or none of those
// bytes ends the number; p is then left past what was read.
bool GetVarint(const char*& p, const char* end, quint64* v) {
  *v = 0;
  for (int shift = 0; shift < 64 && p < end; shift += 7) {
    const auto byte = static_cast<uint8_t>(*p++);
    *v |= quint64(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

// Zigzag form, so that small negative numbers stay short: 0, -1, 1, -2 become 0, 1, 2, 3.
void PutSigned(QByteArray& out, qint64 v) {
  PutVarint(out, (quint64(v) << 1) ^ quint64(v >> 63));
}

bool GetSigned(const char*& p, const char* end, qint64* v) {
  quint64 u = 0;
  // The low bit, turned into all ones or zero, flips the halved value, so u = 3 gives 1 ^ ~0 = -2.
  if (!GetVarint(p, end, &u)) return false;
  *v = static_cast<qint64>((u >> 1) ^ (~(u & 1) + 1));
  return true;
}

template <typename T>
bool GetNumber(const char*& p, const char* end, T* v) {
  quint64 u = 0;
  if (!GetVarint(p, end, &u)) return false;
  *v = static_cast<T>(u);
  return true;
}

// The longer outage wins, and at equal length the one with more failed pings. A full tie is not
// better, so callers that replace only on Better keep the earlier outage.
bool Better(const TOutage& a, const TOutage& b) {
  return a.LengthMs() > b.LengthMs() ||
         (a.LengthMs() == b.LengthMs() && a.FailedPings > b.FailedPings);
}

// The start relative to baseMs, then the length, the failure count and a one-byte ended flag;
// GetOutage reads them in the same order.
void PutOutage(QByteArray& out, const TOutage& o, qint64 baseMs) {
  PutSigned(out, o.StartMs - baseMs);
  PutSigned(out, o.EndMs - o.StartMs);
  PutVarint(out, static_cast<quint64>(o.FailedPings));
  out.append(static_cast<char>(o.Ended ? 1 : 0));
}

bool GetOutage(const char*& p, const char* end, TOutage* o, qint64 baseMs) {
  qint64 start = 0;
  qint64 length = 0;
  // The flag byte is read without a varint, so p < end has to be checked for it here.
  if (!GetSigned(p, end, &start) || !GetSigned(p, end, &length) ||
      !GetNumber(p, end, &o->FailedPings) || p >= end)
    return false;
  o->StartMs = baseMs + start;
  o->EndMs = o->StartMs + length;
  o->Ended = *p++ != 0;
  return true;
}

}  // namespace

// THistogram

int THistogram::BucketOf(int32_t ms) {
  // Example: 100 has top bit 6 and shift 0, so it lands in bucket 100. 200 has top bit 7 and shift
  // 1, and 200 >> 1 = 100, so it lands in bucket 64 + 64 + 36 = 164. Negative values fall into
  // bucket 0.
  if (ms < kExactBelow) return std::max(0, ms);
  const auto v = static_cast<uint32_t>(ms);
  const int top = 31 - __builtin_clz(v);  // >= kSubBits
  const int shift = top - kSubBits;
  return kExactBelow + shift * kSubBuckets + static_cast<int>((v >> shift) - kSubBuckets);
}

// Inverts BucketOf to the bucket's value range: bucket 164 gives shift 1, low (64 + 36) << 1 =
// 200, high 201 and middle 200.5. Below 64 a bucket is its value.
double THistogram::MiddleOf(int bucket) {
  if (bucket < kExactBelow) return bucket;
  const int shift = (bucket - kExactBelow) / kSubBuckets;
  const qint64 low = qint64(kSubBuckets + (bucket - kExactBelow) % kSubBuckets) << shift;
  const qint64 high = low + (qint64(1) << shift) - 1;
  return (low + high) / 2.0;
}

void THistogram::AddToBucket(int bucket, uint32_t count) {
  // The vector grows only up to the highest bucket used.
  if (static_cast<size_t>(bucket) >= counts_.size()) counts_.resize(bucket + 1, 0);
  counts_[bucket] += count;
  total_ += count;
}

void THistogram::Merge(const THistogram& other) {
  if (other.counts_.size() > counts_.size()) counts_.resize(other.counts_.size(), 0);
  for (size_t i = 0; i < other.counts_.size(); ++i) counts_[i] += other.counts_[i];
  total_ += other.total_;
}

// Walks the cumulative counts to the first bucket that holds rank k; a k at or past the total
// gives 0.
double THistogram::ValueAt(qint64 k) const {
  qint64 seen = 0;
  for (size_t i = 0; i < counts_.size(); ++i) {
    seen += counts_[i];
    if (seen > k) return MiddleOf(static_cast<int>(i));
  }
  return 0;
}

void THistogram::Write(QByteArray& out) const {
  // The buckets in use: the gap from the one before, and the count.
  int used = 0;
  // Example: counts only in buckets 3 and 5 write used 2, then gap 3 with its count, then gap 1
  // with its count.
  for (const uint32_t c : counts_) used += c > 0 ? 1 : 0;
  PutVarint(out, static_cast<quint64>(used));
  int previous = -1;
  for (size_t i = 0; i < counts_.size(); ++i) {
    if (counts_[i] == 0) continue;
    PutVarint(out, static_cast<quint64>(static_cast<int>(i) - previous - 1));
    PutVarint(out, counts_[i]);
    previous = static_cast<int>(i);
  }
}

bool THistogram::Read(const char*& p, const char* end) {
  int used = 0;
  // Decoded counts are added to those already here, so reading into a filled histogram merges the
  // two.
  if (!GetNumber(p, end, &used)) return false;
  int bucket = -1;
  for (int i = 0; i < used; ++i) {
    int gap = 0;
    uint32_t count = 0;
    if (!GetNumber(p, end, &gap) || !GetNumber(p, end, &count)) return false;
    bucket += gap + 1;
    // Far beyond any 32-bit value's bucket: not data of ours.
    if (bucket < 0 || bucket > 4096) return false;
    AddToBucket(bucket, count);
  }
  return true;
}

// TDistribution

void TDistribution::Add(int32_t ms) {
  // The histogram is kept even while the distribution is exact, so that Count and a later inexact
  // merge never need the values.
  histogram_.Add(ms);
  if (exact_) values_.push_back(ms);
}

void TDistribution::Merge(const TDistribution& other) {
  histogram_.Merge(other.histogram_);
  // The result stays exact only when both sides are. Otherwise the values are dropped and their
  // memory released by swapping with an empty vector.
  if (exact_ && other.exact_) {
    values_.insert(values_.end(), other.values_.begin(), other.values_.end());
  } else {
    exact_ = false;
    std::vector<int32_t>().swap(values_);
  }
}

bool TDistribution::MergeEncoded(const char*& p, const char* end) {
  // Any decoded histogram makes the result inexact, even when this distribution was still empty.
  exact_ = false;
  std::vector<int32_t>().swap(values_);
  return histogram_.Read(p, end);
}

double TDistribution::ValueAt(qint64 k) const {
  if (!exact_) return histogram_.ValueAt(k);
  // nth_element reorders the mutable values so that rank k sits at `at`; k must be below the
  // count, which callers ensure by returning early on zero values.
  const auto at = values_.begin() + static_cast<std::ptrdiff_t>(k);
  std::nth_element(values_.begin(), at, values_.end());
  return *at;
}

std::optional<double> TDistribution::Median() const {
  const qint64 n = Count();
  if (n == 0) return std::nullopt;
  // Rank n / 2 is the upper middle: for n = 5 the median is rank 2, and for n = 4 it is the mean
  // of ranks 2 and 1.
  const double upper = ValueAt(n / 2);
  return n % 2 == 1 ? upper : (upper + ValueAt(n / 2 - 1)) / 2.0;
}

std::optional<double> TDistribution::UpperMedian() const {
  if (Count() == 0) return std::nullopt;
  return ValueAt(Count() / 2);
}

std::optional<double> TDistribution::Percentile95() const {
  const qint64 n = Count();
  if (n == 0) return std::nullopt;
  // Nearest rank counted from 1: n = 10 gives rank ceil(9.5) = 10, the largest value, and n = 100
  // gives rank 95, which is index 94.
  const auto rank = static_cast<qint64>(std::ceil(0.95 * static_cast<double>(n)));
  return ValueAt(rank - 1);
}

// TOutageFold

void TOutageFold::Add(qint64 timeMs, int32_t millis, TPingOutcome outcome, uint32_t run) {
  // Cancelled pings neither start, extend nor end an outage.
  if (outcome == TPingOutcome::Canceled) return;
  // A success with no outage open changes nothing (the most common case).
  if (outcome == TPingOutcome::Success && !empty_ && !tail_ &&
      !(headFailures_ > 0 && headClose_ == TClose::Open))
    return;
  // Every other ping is folded as a one-ping stretch and appended, so a single joining rule serves
  // both pings and stretches.
  TOutageFold one;
  one.empty_ = false;
  one.firstRun_ = run;
  if (outcome == TPingOutcome::Failure) {
    one.headFailures_ = 1;
    one.headStartMs_ = timeMs;
    one.headEndMs_ = timeMs + millis;
    one.headClose_ = TClose::Open;
  } else {
    // A success stretch holds no failures, only the success's time, which Append uses to end an
    // outage left open before it.
    one.headClose_ = TClose::BySuccess;
    one.headCloseMs_ = timeMs;
  }
  Append(one);
}

void TOutageFold::Consider(const TOutage& ended) {
  if (!best_ || Better(ended, *best_)) best_ = ended;
}

void TOutageFold::Append(const TOutageFold& later) {
  if (later.empty_) return;
  if (empty_) {
    *this = later;
    return;
  }
  // The outage open at the end of this stretch: its head, or its tail.
  const bool headOpen = headFailures_ > 0 && headClose_ == TClose::Open;
  // When the head is open, nothing followed it, so tail_ is empty and the head is the open outage,
  // of the first run.
  std::optional<TOutage> open = tail_;
  uint32_t openRun = tailRun_;
  if (headOpen) {
    open = TOutage{headStartMs_, headEndMs_, headFailures_, false};
    openRun = firstRun_;
  }
  // Cleared because the later stretch decides what is open at the end.
  tail_.reset();
  // Ends the open outage: the head's end is kept as how it ended.
  auto end = [&](TOutage o, TClose how, qint64 closeMs, bool isHead) {
    // A head is not moved into best_, since it may still join the stretch before this one; only
    // how it closed is recorded.
    if (isHead) {
      headClose_ = how;
      headCloseMs_ = closeMs;
      return;
    }
    // An outage closed by a run change keeps the end of its last failure and stays not Ended.
    if (how == TClose::BySuccess) {
      o.EndMs = closeMs;
      o.Ended = true;
    }
    Consider(o);
  };

  if (later.headFailures_ > 0) {
    const TOutage block{later.headStartMs_, later.headEndMs_, later.headFailures_, false};
    TOutage current = block;
    bool currentIsHead = false;
    // Within one run, failures across the join form one outage: the counts add, the end moves to
    // the later block's end, and a head keeps its start.
    if (open && openRun == later.firstRun_) {
      current = *open;
      current.FailedPings += block.FailedPings;
      current.EndMs = block.EndMs;
      currentIsHead = headOpen;
      if (headOpen) {
        headFailures_ = current.FailedPings;
        headEndMs_ = current.EndMs;
      }
    } else if (open) {
      end(*open, TClose::ByRun, 0, headOpen);
    }
    // An open later head means the later stretch held only failures, so it has no best_ or tail_
    // to take over.
    if (later.headClose_ == TClose::Open) {
      if (!currentIsHead) {
        tail_ = current;
        tailRun_ = later.firstRun_;
      }
      return;  // nothing follows the later stretch's head
    }
    end(current, later.headClose_, later.headCloseMs_, currentIsHead);
  } else if (open) {
    // The later stretch starts with a success: it ends an outage of its run.
    if (openRun == later.firstRun_)
      end(*open, TClose::BySuccess, later.headCloseMs_, headOpen);
    else
      end(*open, TClose::ByRun, 0, headOpen);
  }
  // Earlier outages were considered first, so on a tie the earlier one stays.
  if (later.best_) Consider(*later.best_);
  tail_ = later.tail_;
  tailRun_ = later.tailRun_;
}

std::optional<TOutage> TOutageFold::Longest() const {
  std::optional<TOutage> longest;
  auto consider = [&](const TOutage& o) {
    if (!longest || Better(o, *longest)) longest = o;
  };
  // The head counts as Ended only when a success closed it, with that success as its end. When it
  // was closed by a run change or is still open, it ends at its last failure.
  if (headFailures_ > 0) {
    const bool ended = headClose_ == TClose::BySuccess;
    consider(TOutage{headStartMs_, ended ? headCloseMs_ : headEndMs_, headFailures_, ended});
  }
  // Checked in time order (head, best_, tail_), so equal outages resolve to the earliest.
  if (best_) consider(*best_);
  if (tail_) consider(*tail_);
  return longest;
}

void TOutageFold::Write(QByteArray& out, qint64 baseMs) const {
  // Bit 0 is empty, bits 1 and 2 hold the head's closing, bit 3 means best_ is present and bit 4
  // means tail_ is present.
  const int flags =
      (empty_ ? 1 : 0) | (static_cast<int>(headClose_) << 1) | (best_ ? 8 : 0) | (tail_ ? 16 : 0);
  out.append(static_cast<char>(flags));
  if (empty_) return;
  PutVarint(out, firstRun_);
  PutVarint(out, static_cast<quint64>(headFailures_));
  PutSigned(out, headStartMs_ - baseMs);
  PutSigned(out, headEndMs_ - baseMs);
  PutSigned(out, headCloseMs_ - baseMs);
  if (best_) PutOutage(out, *best_, baseMs);
  if (tail_) {
    PutOutage(out, *tail_, baseMs);
    PutVarint(out, tailRun_);
  }
}

bool TOutageFold::Read(const char*& p, const char* end, qint64 baseMs) {
  if (p >= end) return false;
  const auto flags = static_cast<uint8_t>(*p++);
  *this = TOutageFold();
  empty_ = (flags & 1) != 0;
  if (empty_) return true;
  const int close = (flags >> 1) & 3;
  // Value 3 in the two closing bits names no TClose, so such data is refused.
  if (close > static_cast<int>(TClose::ByRun)) return false;
  headClose_ = static_cast<TClose>(close);
  if (!GetNumber(p, end, &firstRun_) || !GetNumber(p, end, &headFailures_) ||
      !GetSigned(p, end, &headStartMs_) || !GetSigned(p, end, &headEndMs_) ||
      !GetSigned(p, end, &headCloseMs_))
    return false;
  headStartMs_ += baseMs;
  headEndMs_ += baseMs;
  headCloseMs_ += baseMs;
  if ((flags & 8) != 0 && !GetOutage(p, end, &best_.emplace(), baseMs)) return false;
  if ((flags & 16) != 0 &&
      (!GetOutage(p, end, &tail_.emplace(), baseMs) || !GetNumber(p, end, &tailRun_)))
    return false;
  return true;
}

// TFigures

void TFigures::Add(const TPingRecord& ping) {
  switch (ping.Outcome) {
    case TPingOutcome::Success:
      // The first success sets the minimum and maximum outright, as their zero starting values are
      // not measurements.
      minMs_ = successes_ == 0 ? ping.Millis : std::min(minMs_, ping.Millis);
      maxMs_ = successes_ == 0 ? ping.Millis : std::max(maxMs_, ping.Millis);
      ++successes_;
      sumMs_ += ping.Millis;
      millis_.Add(ping.Millis);
      for (int p = 0; p < TProbeTimes::kPhaseCount; ++p) {
        const int32_t ms = ping.Times.PhaseMs(static_cast<TProbeTimes::TPhase>(p));
        // A negative phase time is left out of that phase's median.
        if (ms >= 0) phases_[p].Add(ms);
      }
      break;
    case TPingOutcome::Failure:
      ++failures_;
      break;
    case TPingOutcome::Canceled:
      ++canceled_;
      break;
  }
  // Every ping, cancelled ones too, reaches the outages (which skip cancels) and the spans.
  outages_.Add(ping.TimeMs, ping.Millis, ping.Outcome, ping.Run);
  // A negative millis counts as a zero-length span.
  AddSpan(ping.Run, {ping.TimeMs, ping.TimeMs + std::max(0, ping.Millis)});
}

void TFigures::AppendCounts(const TFigures& later) {
  if (later.successes_ > 0) {
    minMs_ = successes_ == 0 ? later.minMs_ : std::min(minMs_, later.minMs_);
    maxMs_ = successes_ == 0 ? later.maxMs_ : std::max(maxMs_, later.maxMs_);
  }
  successes_ += later.successes_;
  failures_ += later.failures_;
  canceled_ += later.canceled_;
  sumMs_ += later.sumMs_;
}

void TFigures::AddSpan(uint32_t run, const THistoryRunSpan& span) {
  // Consecutive pings or stretches of one run extend the last span, whose end only grows; a change
  // of run starts a new span.
  if (!spans_.empty() && spanRuns_.back() == run) {
    spans_.back().EndMs = std::max(spans_.back().EndMs, span.EndMs);
  } else {
    spans_.push_back(span);
    spanRuns_.push_back(run);
  }
}

void TFigures::Append(const TFigures& later) {
  AppendCounts(later);
  millis_.Merge(later.millis_);
  for (int p = 0; p < TProbeTimes::kPhaseCount; ++p) phases_[p].Merge(later.phases_[p]);
  outages_.Append(later.outages_);
  // Goes through AddSpan, so a run that crosses the join stays one span.
  for (size_t i = 0; i < later.spans_.size(); ++i) AddSpan(later.spanRuns_[i], later.spans_[i]);
}

TPingSummary TFigures::Summary() const {
  TPingSummary summary;
  summary.Successes = successes_;
  summary.Failures = failures_;
  summary.Canceled = canceled_;
  // Cancelled pings are left out of availability: 9 successes and 1 failure give 90.0 %.
  const int counted = successes_ + failures_;
  if (counted > 0) summary.AvailabilityPercent = 100.0 * successes_ / counted;
  if (successes_ > 0) {
    summary.MedianSeconds = *millis_.Median() / 1000.0;
    summary.Percentile95Seconds = *millis_.Percentile95() / 1000.0;
  }
  // The order here must follow the phase indexes 0 to 3 of phases_.
  std::optional<double>* medians[TProbeTimes::kPhaseCount] = {
      &summary.LookupMedianSeconds, &summary.ConnectMedianSeconds, &summary.TlsMedianSeconds,
      &summary.FirstByteMedianSeconds};
  for (int p = 0; p < TProbeTimes::kPhaseCount; ++p) {
    if (const auto median = phases_[p].Median()) *medians[p] = *median / 1000.0;
  }
  summary.LongestOutage = outages_.Longest();
  return summary;
}

THistoryColumn TFigures::Column() const {
  THistoryColumn column;
  column.Successes = successes_;
  column.Failures = failures_;
  // Without successes, the timing fields keep their defaults.
  if (successes_ == 0) return column;
  column.MinMs = minMs_;
  column.MaxMs = maxMs_;
  auto median = [](const TDistribution& d) -> int32_t {
    const auto m = d.UpperMedian();
    return m ? static_cast<int32_t>(std::lround(*m)) : -1;
  };
  column.MedianMs = median(millis_);
  // As the ends of the phases, so that PhaseMs gives each median.
  column.MedianTimes = TProbeTimes::FromPhaseLengths(median(phases_[0]), median(phases_[1]),
                                                     median(phases_[2]), median(phases_[3]));
  return column;
}

QByteArray TFigures::Encode(qint64 baseMs) const {
  QByteArray out;
  // The format byte comes first, then the three counts, which are all that DecodeCount reads.
  out.append(static_cast<char>(kFormat));
  PutVarint(out, static_cast<quint64>(successes_));
  PutVarint(out, static_cast<quint64>(failures_));
  PutVarint(out, static_cast<quint64>(canceled_));
  PutVarint(out, static_cast<quint64>(sumMs_));
  PutSigned(out, minMs_);
  PutSigned(out, maxMs_);
  // Only histograms are written, never exact values, so figures read back report bucket-middle
  // medians.
  millis_.Write(out);
  for (const TDistribution& d : phases_) d.Write(out);
  outages_.Write(out, baseMs);
  PutVarint(out, spans_.size());
  for (size_t i = 0; i < spans_.size(); ++i) {
    PutVarint(out, spanRuns_[i]);
    PutSigned(out, spans_[i].StartMs - baseMs);
    PutSigned(out, spans_[i].EndMs - spans_[i].StartMs);
  }
  return out;
}

qint64 TFigures::DecodeCount(const QByteArray& data) {
  const char* p = data.constData();
  const char* end = p + data.size();
  if (p >= end || static_cast<uint8_t>(*p++) != kFormat) return -1;
  quint64 counts[3] = {0, 0, 0};
  for (quint64& c : counts)
    if (!GetVarint(p, end, &c)) return -1;
  return static_cast<qint64>(counts[0] + counts[1] + counts[2]);
}

bool TFigures::AppendEncoded(const QByteArray& data, qint64 baseMs) {
  const char* p = data.constData();
  const char* end = p + data.size();
  if (p >= end || static_cast<uint8_t>(*p++) != kFormat) return false;
  TFigures counts;
  qint64 min = 0;
  qint64 max = 0;
  if (!GetNumber(p, end, &counts.successes_) || !GetNumber(p, end, &counts.failures_) ||
      !GetNumber(p, end, &counts.canceled_) || !GetNumber(p, end, &counts.sumMs_) ||
      !GetSigned(p, end, &min) || !GetSigned(p, end, &max))
    return false;
  // The decoded min and max take effect only when the decoded successes are above zero.
  counts.minMs_ = static_cast<int32_t>(min);
  counts.maxMs_ = static_cast<int32_t>(max);
  AppendCounts(counts);
  // The histograms are read into this stretch's own.
  if (!millis_.MergeEncoded(p, end)) return false;
  for (TDistribution& d : phases_)
    if (!d.MergeEncoded(p, end)) return false;
  TOutageFold outages;
  // Read into a fold of its own first, because Append joins a whole later stretch.
  if (!outages.Read(p, end, baseMs)) return false;
  outages_.Append(outages);
  size_t spans = 0;
  // Each span takes at least three bytes, so a count above the bytes left is refused before the
  // loop.
  if (!GetNumber(p, end, &spans) || spans > static_cast<size_t>(end - p)) return false;
  for (size_t i = 0; i < spans; ++i) {
    uint32_t run = 0;
    qint64 start = 0;
    qint64 length = 0;
    if (!GetNumber(p, end, &run) || !GetSigned(p, end, &start) || !GetSigned(p, end, &length))
      return false;
    AddSpan(run, {baseMs + start, baseMs + start + length});
  }
  // Leftover bytes also give false, although everything read before them has already been added.
  return p == end;
}

}  // namespace history_figures
