#include "pinger/history_recorder.h"

#include <QAction>
#include <QDateTime>
#include <QPointer>

#include "platform/gui/desktop_notification.h"
#include "tray/tray_icon.h"

void THistoryRecorder::RunStarted() {
  history_.StartRun();
}

void THistoryRecorder::ProbeStarted() {
  probeStartMs_ = QDateTime::currentMSecsSinceEpoch();
  probeSite_ = P.S.CurrentSite;
}

void THistoryRecorder::PingEnded(TPingOutcome outcome) {
  TPingRecord ping;
  ping.TimeMs = probeStartMs_;
  ping.Millis = static_cast<int32_t>(P.S.ProbeEndTick - P.S.ProbeStartTick);
  ping.Outcome = outcome;
  ping.Site = probeSite_;
  if (outcome == TPingOutcome::Failure) ping.Error = P.S.LastErrorText;
  Record(ping);
}

void THistoryRecorder::Record(const TPingRecord& ping) {
  history_.Add(ping);
  const bool wanted = P.C.Notifywhentheconnectiongoesdown1 != nullptr &&
                      P.C.Notifywhentheconnectiongoesdown1->isChecked();
  if (const std::optional<TNotice> notice = notice_.Feed(ping, wanted)) Notify(*notice);
}

void THistoryRecorder::Notify(const TNotice& notice) {
  static const platform::TNotificationSender sender{QStringLiteral("Internet Vimble"),
                                                    QStringLiteral("org.internetvimble.Vimble"),
                                                    QStringLiteral("org.internetvimble.Vimble")};
  // The answer comes later; by then the window and its tray icon may be gone.
  QPointer<TPGTrayIcon95> tray = P.C.TrayIcon1;
  platform::ShowDesktopNotification(sender, notice.Summary, notice.Body, [tray, notice] {
    if (tray) tray->ShowBalloon(notice.Summary, notice.Body);
  });
}
