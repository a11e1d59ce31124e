#include "pinger/probe_results.h"

#include <QAction>
#include <QDateTime>
#include <QPlainTextEdit>

#include "net/tag_http.h"
#include "pinger/animation.h"
#include "pinger/locale_format.h"
#include "pinger/run_controller.h"
#include "platform/core/message_pump.h"
#include "platform/gui/application.h"
#include "platform/gui/desktop.h"
#include "tray/tray_icon.h"
#include "widgets/status_bar.h"

void TProbeResults::agHTTP1Open(QObject*) {
  P.Run->Log(QStringLiteral("Opening connection"));
}

void TProbeResults::agHTTP1Sending(QObject*) {
  P.Run->Log(QStringLiteral("Sending commands"));
}

void TProbeResults::agHTTP1Receiving(QObject*, int32_t) {
  if (!P.C.Rapidpingrecovery1->isChecked()) return;
  try {
    P.C.agHTTP1->Cancel();
  } catch (const std::exception&) {
  }
}

void TProbeResults::agHTTP1Closed(QObject*) {
  P.Run->Log(QStringLiteral("Connection closed"));
}

void TProbeResults::agPing1Closed(QObject*) {
  P.Run->Log(QStringLiteral("Connection terminated"));
}

void TProbeResults::agHTTP1Error(QObject*, QString& msg) {
  if (P.C.Rapidpingrecovery1->isChecked() && msg.contains(QStringLiteral("ancel"))) return;
  // The probe cancelled by Stop or on the way out of the program is no failure.
  if ((P.S.Exiting || P.S.ProbeCanceled) && msg.contains(QStringLiteral("ancel"))) return;
  if (P.C.Bringtotoponfailure1->isChecked()) {
    if (auto* app = platform::Application()) app->Restore();
    platform::SetForegroundWindow(P.C.Form);
  }
  P.Anim->ShowStill(P.C.imgBad, 4);
  P.S.ProbeFailed = true;
  P.S.LastErrorText = msg;
  P.Run->Log(QStringLiteral("Error: ") + msg);
  ++P.S.ErrorCount;
  platform::ProcessMessages();
  const QString when = FormatLogDateTime(QDateTime::currentDateTime());
  const QString status = P.S.LastErrorText.isEmpty()
                             ? QStringLiteral("Socket error - ") + when
                             : P.S.LastErrorText + QStringLiteral(" - ") + when;
  SetStatus(status, 0);
  if (P.C.KillVimbleafter10timeous1->isChecked() && P.S.ErrorCount > 10 && !P.S.Exiting) {
    btnExitClick();
  }
}

void TProbeResults::SetStatus(const QString& text, int panel) {
  if (P.S.RunStopped) return;
  P.S.LastStatusText = text;
  SetPanelText(panel, text);
}

void TProbeResults::SetPanelText(int panel, const QString& text) {
  P.C.StatusBar1->SetPanelText(panel, text);
}

void TProbeResults::AddNotice(const QString& text) {
  const QString shown = P.C.StatusBar1->PanelText(0);
  SetPanelText(0, shown.isEmpty() ? text : shown + QStringLiteral(" - ") + text);
}

void TProbeResults::RecordSuccess() {
  P.Run->Log(QStringLiteral("Ping sent on ") + FormatLogDateTime(QDateTime::currentDateTime()));
  ++P.S.PingCount;
}

void TProbeResults::PublishTimeStats() {
  // With no success yet in the run there is no average: leave the statistics
  // and panel 0 as they are rather than show a division by zero.
  if (P.S.PingCount <= 0) return;
  const QString date = FormatStatsDateTime(QDateTime::currentDateTime());
  const double last = static_cast<uint32_t>(P.S.ProbeEndTick - P.S.ProbeStartTick) * 0.001;
  const double average = static_cast<double>(P.S.TotalProbeMillis) / P.S.PingCount * 0.001;
  P.S.StatsText = QStringLiteral("Last: ") + date + QStringLiteral("   (") +
                  FormatStatsNumber(last) + QStringLiteral(" Sec - ") + FormatStatsNumber(average) +
                  QStringLiteral(" Avg)");
  SetStatus(P.S.StatsText, 0);
}

QString TProbeResults::CountsText() const {
  if (P.S.ErrorCount <= 0) return QString::number(P.S.PingCount) + QStringLiteral(" Pings");
  return QString::number(P.S.PingCount) + QStringLiteral(" Pings,  ") +
         QString::number(P.S.ErrorCount) + QStringLiteral(" errors");
}

void TProbeResults::PublishCounts() {
  const QString text = CountsText();
  SetStatus(text, 1);
  P.C.TrayIcon1->SetHint(text);
}

void TProbeResults::btnExitClick() {
  P.Run->StopForExit();
  if (auto* app = platform::Application()) app->Terminate();
}
