#include "pinger/probe_results.h"

#include <QDateTime>

#include "net/tag_http.h"
#include "pinger/animation.h"
#include "pinger/locale_format.h"
#include "pinger/ping_model.h"
#include "platform/core/message_pump.h"

void TProbeResults::ProbeOpened() {
  M.Log(QStringLiteral("Opening connection"));
}

void TProbeResults::ProbeSending() {
  M.Log(QStringLiteral("Sending commands"));
}

void TProbeResults::ProbeReceiving() {
  // "Rapid ping recovery": the header is in, which is answer enough; the
  // probe's cancel then counts as a success (see ProbeError).
  if (!M.Option(TSetting::RapidRecovery)) return;
  M.HttpProbe().Cancel();
}

void TProbeResults::ProbeClosed() {
  M.Log(QStringLiteral("Connection closed"));
}

void TProbeResults::TcpProbeClosed() {
  M.Log(QStringLiteral("Connection terminated"));
}

void TProbeResults::ProbeError(const QString& msg) {
  // A cancel is never a failure: the probe was cancelled by "Rapid ping
  // recovery" (a success), by Stop or on the way out of the program.
  if (M.HttpProbe().Outcome().Kind == TProbeOutcome::TKind::Canceled) return;
  TPingerState& s = M.S;
  if (M.Option(TSetting::BringToTop)) M.RequestBringToTop();
  M.Animation().ShowStill(4);
  s.ProbeFailed = true;
  s.LastErrorText = msg;
  M.Log(QStringLiteral("Error: ") + msg);
  ++s.ErrorCount;
  platform::ProcessMessages();
  const QString when = FormatLogDateTime(QDateTime::currentDateTime());
  const QString status = s.LastErrorText.isEmpty() ? QStringLiteral("Socket error - ") + when
                                                   : s.LastErrorText + QStringLiteral(" - ") + when;
  SetStatus(status, 0);
  if (M.Option(TSetting::KillAfterTenErrors) && s.ErrorCount > 10 && !s.Exiting) {
    M.Exit(TPingModel::TExitReason::TooManyErrors);
  }
}

void TProbeResults::SetStatus(const QString& text, int panel) {
  if (M.S.RunStopped) return;
  M.S.LastStatusText = text;
  M.ShowPanel(panel, text);
}

void TProbeResults::RecordSuccess() {
  M.Log(QStringLiteral("Ping sent on ") + FormatLogDateTime(QDateTime::currentDateTime()));
  ++M.S.PingCount;
}

void TProbeResults::PublishTimeStats() {
  const TPingerState& s = M.S;
  // With no success yet in the run there is no average: leave the statistics
  // and panel 0 as they are rather than show a division by zero.
  if (s.PingCount <= 0) return;
  const QString date = FormatStatsDateTime(QDateTime::currentDateTime());
  const double last = static_cast<uint32_t>(s.ProbeEndTick - s.ProbeStartTick) * 0.001;
  const double average = static_cast<double>(s.TotalProbeMillis) / s.PingCount * 0.001;
  M.S.StatsText = QStringLiteral("Last: ") + date + QStringLiteral("   (") +
                  FormatStatsNumber(last) + QStringLiteral(" Sec - ") + FormatStatsNumber(average) +
                  QStringLiteral(" Avg)");
  SetStatus(M.S.StatsText, 0);
}

QString TProbeResults::CountsText() const {
  const TPingerState& s = M.S;
  if (s.ErrorCount <= 0) return QString::number(s.PingCount) + QStringLiteral(" Pings");
  return QString::number(s.PingCount) + QStringLiteral(" Pings,  ") +
         QString::number(s.ErrorCount) + QStringLiteral(" errors");
}

void TProbeResults::PublishCounts() {
  const QString text = CountsText();
  SetStatus(text, 1);
  M.ShowTooltip(text);
}
