#include "pinger/connection_notice.h"

std::optional<TNotice> TConnectionNotice::Feed(const TPingRecord& ping, bool enabled) {
  switch (ping.Outcome) {
    case TPingOutcome::Canceled:
      return std::nullopt;
    case TPingOutcome::Failure:
      if (failures_ == 0) firstFailureMs_ = ping.TimeMs;
      ++failures_;
      if (!enabled || lostShown_ || failures_ < kFailuresInARow) return std::nullopt;
      lostShown_ = true;
      return TNotice{QStringLiteral("Internet connection lost"),
                     QStringLiteral("Last error: ") + ping.ResultText()};
    case TPingOutcome::Success:
      break;
  }
  const bool wasLost = lostShown_;
  failures_ = 0;
  lostShown_ = false;
  if (!enabled || !wasLost) return std::nullopt;
  // Back once this ping has come back.
  const qint64 down = ping.TimeMs + ping.Millis - firstFailureMs_;
  return TNotice{QStringLiteral("Internet connection back after ") + FormatDuration(down),
                 QString()};
}
