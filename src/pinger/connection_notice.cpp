#include "pinger/connection_notice.h"

std::optional<TNotice> TConnectionNotice::Feed(const TPingRecord& ping, bool enabled) {
  switch (ping.Outcome) {
    case TPingOutcome::Canceled:
      return std::nullopt;
    case TPingOutcome::Failure:
      if (failures_ == 0) firstFailureMs_ = ping.TimeMs;
      ++failures_;
      lastFailureEndMs_ = ping.TimeMs + ping.Millis;
      if (!enabled || lostShown_ || failures_ < kFailuresInARow) return std::nullopt;
      lostShown_ = true;
      return TNotice{QStringLiteral("Internet connection lost"),
                     QStringLiteral("Last error: ") + ping.ResultText()};
    case TPingOutcome::Success:
      break;
  }
  const bool wasLost = lostShown_;
  // Back once this ping has come back; a loss carried over from an earlier
  // run counts from this run's first failure, or from this ping.
  const qint64 start = failures_ > 0 ? firstFailureMs_ : ping.TimeMs;
  const qint64 down = earlierRunsMs_ + ping.TimeMs + ping.Millis - start;
  failures_ = 0;
  earlierRunsMs_ = 0;
  lostShown_ = false;
  if (!enabled || !wasLost) return std::nullopt;
  return TNotice{QStringLiteral("Internet connection back after ") + FormatDuration(down),
                 QString()};
}

void TConnectionNotice::EndRun() {
  if (lostShown_ && failures_ > 0) earlierRunsMs_ += lastFailureEndMs_ - firstFailureMs_;
  failures_ = 0;
}
