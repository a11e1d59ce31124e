#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

#include "form_fixture.h"
#include "http_site.h"
#include "net/tag_http.h"
#include "pinger/probe_results.h"
#include "pinger/run_controller.h"
#include "platform/core/private_profile.h"
#include "platform/core/timer.h"
#include "platform/core/winsock.h"
#include "platform/core/winsock_test_hooks.h"
#include "platform/gui/application.h"
#include "platform/gui/shell_notify_icon.h"
#include "tray/tray_icon.h"
#include "widgets/digital_label.h"
#include "widgets/flat_button.h"
#include "widgets/status_bar.h"

namespace {

using testsupport::TFormTest;

// A port on which nothing listens.
QByteArray RefusedSite() {
  static const QByteArray site = "127.0.0.1:" + QByteArray::number(testsupport::RefusedPort());
  return site;
}

class RunControllerTest : public TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }

  // Builds the window over the given sites, with an interval of 5 seconds.
  void Start(const QList<QByteArray>& sites) {
    QStringList lines;
    for (const QByteArray& s : sites) lines << QString::fromLatin1(s);
    WriteSites(lines);
    MakeForm();
    W().intervalSlider->setValue(5);
  }

  TRunController& Run() { return M().Run(); }
  QString Panel(int i) { return W().statusBar->PanelText(i); }
  QString Led() { return W().countdown->Caption(); }

  // Runs action inside the probe's open event of the nth ping from now on
  // (every ping when n is 0), that is, in the middle of that ping.
  void DuringPing(int n, std::function<void()> action) {
    auto open = M().HttpProbe().OnOpen;
    auto opens = std::make_shared<int>(0);
    M().HttpProbe().OnOpen = [open, opens, n, action](QObject* s) {
      open(s);
      if (n == 0 || ++*opens == n) action();
    };
  }

  // Launches the next ping on the next tick, as the end of a wait does.
  void LaunchNext() {
    M().S.ElapsedTicks = kLaunchOnNextTick;
    Run().Tick();
  }
};

const QRegularExpression kDateTime(
    QStringLiteral(R"(\d{1,2}/\d{1,2}/\d\d \d{1,2}:\d\d:\d\d( [AP]M)?)"));

TEST_F(RunControllerTest, TheCountdownRunsFiveToZeroAndLaunchesOnZero) {
  THttpSite site;
  Start({site.Site()});
  Run().Start();
  EXPECT_EQ(site.RequestCount(), 1);
  EXPECT_EQ(W().startButton->Caption(), "&Ping Now");
  QStringList shown;
  for (int tick = 0; tick < 6; ++tick) {
    Run().Tick();
    shown << Led();
  }
  EXPECT_EQ(shown, (QStringList{"5", "4", "3", "2", "1", "0"}));
  EXPECT_EQ(site.RequestCount(), 2);
  Run().Tick();
  EXPECT_EQ(Led(), "5");
}

TEST_F(RunControllerTest, PingNowDuringAWaitPingsAndRestartsTheWait) {
  THttpSite site;
  Start({site.Site()});
  Run().Start();
  Run().Tick();
  Run().Tick();
  W().pingNowAction->trigger();
  EXPECT_EQ(site.RequestCount(), 2);
  EXPECT_EQ(M().S.ElapsedTicks, 0);
  Run().Tick();
  EXPECT_EQ(Led(), "5");
}

TEST_F(RunControllerTest, RandomIntervalsStayWithinTenTo209Seconds) {
  THttpSite site;
  Start({site.Site()});
  W().randomIntervalAction->setChecked(true);
  Run().Start();
  for (int i = 0; i < 8; ++i) {
    EXPECT_GE(M().S.IntervalSeconds, 10);
    EXPECT_LE(M().S.IntervalSeconds, 209);
    LaunchNext();
  }
}

TEST_F(RunControllerTest, MovingTheIntervalSliderChangesTheWaitAtOnce) {
  THttpSite site;
  Start({site.Site()});
  W().intervalSlider->setValue(10);
  Run().Start();
  for (int tick = 0; tick < 3; ++tick) Run().Tick();
  EXPECT_EQ(Led(), "8");
  W().intervalSlider->setValue(20);
  Run().Tick();
  EXPECT_EQ(Led(), "17");
  for (int tick = 0; tick < 3; ++tick) Run().Tick();
  EXPECT_EQ(site.RequestCount(), 1);
  // Below the ticks already counted: the ping goes out on this tick.
  W().intervalSlider->setValue(5);
  Run().Tick();
  EXPECT_EQ(site.RequestCount(), 2);
}

TEST_F(RunControllerTest, StopAfterThreeEndsTheRunOnTheThirdSuccess) {
  THttpSite site;
  Start({site.Site()});
  W().stopAfterSlider->setValue(3);
  Run().Start();
  LaunchNext();
  EXPECT_EQ(Panel(1), "2 Pings");
  LaunchNext();
  EXPECT_EQ(site.RequestCount(), 3);
  EXPECT_EQ(Panel(0), "Stopped after 3 pings...");
  EXPECT_EQ(Panel(1), "2 Pings");
  EXPECT_EQ(W().trayIcon->Hint(), "No pinging currently in progress");
  EXPECT_EQ(W().startButton->Caption(), "&Start Ping");
  EXPECT_FALSE(M().S.ProbeBusy);
  EXPECT_FALSE(M().PingTimer().Enabled());
  // A new run starts at once.
  Run().Start();
  EXPECT_EQ(site.RequestCount(), 4);
  EXPECT_EQ(M().S.PingCount, 1);
}

TEST_F(RunControllerTest, FailedPingsDoNotCountTowardTheLimit) {
  THttpSite site;
  Start({RefusedSite(), site.Site(), site.Site()});
  W().stopAfterSlider->setValue(2);
  Run().Start();
  LaunchNext();
  EXPECT_TRUE(M().RunActive());
  LaunchNext();
  EXPECT_FALSE(M().RunActive());
  EXPECT_EQ(Panel(0), "Stopped after 2 pings...");
  EXPECT_EQ(M().S.ErrorCount, 1);
}

TEST_F(RunControllerTest, ASuccessFailureTimeOutAndRapidRecoveryLogAsDescribed) {
  THttpSite good;
  THttpSite silent(THttpSite::TMode::Silent);
  Start({good.Site(), RefusedSite(), silent.Site(), good.Site()});
  W().timeoutSlider->setValue(1);
  // The probe takes 1250 ms on the program's clock.
  DuringPing(0, [this] { clock_.Advance(1250); });

  Run().Start();
  QStringList log = LogLines();
  ASSERT_EQ(log.size(), 7) << log.join('|').toStdString();
  EXPECT_EQ(log.mid(0, 6), (QStringList{"Right click for menu", "Connecting to " + good.Site(),
                                        "Opening connection", "Sending commands",
                                        "Connection closed", "Connection closed"}));
  EXPECT_TRUE(log[6].startsWith("Ping sent on ")) << log[6].toStdString();
  EXPECT_TRUE(kDateTime.match(log[6]).hasMatch()) << log[6].toStdString();
  EXPECT_TRUE(QRegularExpression(R"(^Last: \d\d/\d\d/\d\d \d\d:\d\d   \(1\.25 Sec - 1\.25 Avg\)$)")
                  .match(Panel(0))
                  .hasMatch())
      << Panel(0).toStdString();
  EXPECT_EQ(Panel(1), "1 Pings");
  EXPECT_EQ(W().trayIcon->Hint(), "1 Pings");
  EXPECT_EQ(W().siteLine->text(), "waiting...  next: " + RefusedSite());
  EXPECT_EQ(M().S.AnimState, 1);

  LaunchNext();  // refused
  log = LogLines();
  EXPECT_EQ(log.mid(0, 5), (QStringList{"Right click for menu", "Connecting to " + RefusedSite(),
                                        "Opening connection", "Error: [10061] Connection refused",
                                        "Connection closed"}));
  // The statistics replace the error text once the run has a success.
  EXPECT_TRUE(Panel(0).startsWith("Last: ")) << Panel(0).toStdString();
  EXPECT_EQ(Panel(1), "1 Pings,  1 errors");
  EXPECT_EQ(W().trayIcon->Hint(), "1 Pings,  1 errors");

  W().timeStatsAction->setChecked(false);
  LaunchNext();  // silent: times out after one second
  log = LogLines();
  EXPECT_EQ(log.mid(2), (QStringList{"Opening connection", "Sending commands",
                                     "Error: Operation timed out", "Connection closed"}));
  EXPECT_TRUE(Panel(0).startsWith("Operation timed out - ")) << Panel(0).toStdString();
  EXPECT_TRUE(kDateTime.match(Panel(0)).hasMatch());

  W().rapidRecoveryAction->setChecked(true);
  LaunchNext();  // answers; the probe ends as the body begins
  log = LogLines();
  ASSERT_EQ(log.size(), 6) << log.join('|').toStdString();
  EXPECT_EQ(log.mid(2, 3),
            (QStringList{"Opening connection", "Sending commands", "Connection closed"}));
  EXPECT_TRUE(log[5].startsWith("Ping sent on "));
  EXPECT_EQ(Panel(1), "2 Pings,  2 errors");
}

TEST_F(RunControllerTest, WithoutASuccessTheStatisticsLeavePanelZeroAlone) {
  Start({RefusedSite()});
  Run().Start();
  EXPECT_TRUE(Panel(0).startsWith("[10061] Connection refused - ")) << Panel(0).toStdString();
  EXPECT_FALSE(Panel(0).contains("nan") || Panel(0).contains("inf"));
  EXPECT_EQ(M().S.StatsText, QString());
}

TEST_F(RunControllerTest, ErrorCountsCarryAcrossRuns) {
  THttpSite good;
  Start({RefusedSite(), RefusedSite(), RefusedSite(), good.Site()});
  Run().Start();
  LaunchNext();
  LaunchNext();
  EXPECT_EQ(Panel(1), "0 Pings,  3 errors");
  Run().Stop();
  Run().Start();
  EXPECT_EQ(Panel(1), "1 Pings,  3 errors");
}

TEST_F(RunControllerTest, TheKillOptionEndsTheProgramOnTheEleventhError) {
  Start({RefusedSite()});
  W().killAfterTenErrorsAction->setChecked(true);
  M().S.ErrorCount = 9;  // errors of earlier runs count too
  Run().Start();
  EXPECT_EQ(M().S.ErrorCount, 10);
  EXPECT_FALSE(M().S.Exiting);
  EXPECT_TRUE(M().RunActive());
  LaunchNext();
  EXPECT_EQ(M().S.ErrorCount, 11);
  EXPECT_TRUE(M().S.Exiting);
  EXPECT_FALSE(M().RunActive());
}

TEST_F(RunControllerTest, SitesGoInTurnAcrossStopAndStart) {
  THttpSite site;
  const QByteArray port = QByteArray::number(site.Port());
  platform::SetHostTable({{"alpha", "127.0.0.1"}, {"beta", "127.0.0.1"}, {"gamma", "127.0.0.1"}});
  Start({"alpha:" + port, "beta:" + port, "gamma:" + port});
  Run().Start();
  LaunchNext();
  Run().Stop();
  Run().Start();
  LaunchNext();
  platform::SetHostTable({});
  QStringList hosts;
  for (const QByteArray& request : site.Requests()) {
    const QRegularExpressionMatch m =
        QRegularExpression("\r\nHost: ([a-z]+):").match(QString::fromLatin1(request));
    hosts << m.captured(1);
  }
  EXPECT_EQ(hosts, (QStringList{"alpha", "beta", "gamma", "alpha"}));
}

TEST_F(RunControllerTest, StopCancelsThePingUnderWayWithoutAFailureOrASuccess) {
  THttpSite silent(THttpSite::TMode::Silent);
  THttpSite good;
  Start({silent.Site(), good.Site()});
  W().timeoutSlider->setValue(0);  // no time-out: only Stop can end this ping
  // Stop is clicked while the silent site holds the ping.
  QTimer::singleShot(200, &Form(), [this] { W().stopButton->click(); });
  clock_.ClearSleeps();
  QElapsedTimer elapsed;
  elapsed.start();
  W().startButton->click();
  EXPECT_LT(elapsed.elapsed(), 3000);
  EXPECT_EQ(silent.RequestCount(), 1);
  EXPECT_FALSE(M().S.ProbeBusy);
  // Neither a failure nor a success.
  EXPECT_EQ(M().S.ErrorCount, 0);
  EXPECT_EQ(M().S.PingCount, 0);
  EXPECT_EQ(LogLines(), QStringList{"Right click for menu"});
  EXPECT_EQ(Panel(0), "");
  EXPECT_EQ(Panel(1), "");
  // Only Stop's own pauses, no pause after the ping.
  EXPECT_EQ(clock_.Sleeps(), (std::vector<uint32_t>{300, 100}));
  // The display as Stop leaves it.
  EXPECT_EQ(W().startButton->Caption(), "&Start Ping");
  EXPECT_EQ(W().siteLine->text(), "");
  EXPECT_EQ(Led(), "0");
  EXPECT_EQ(M().S.AnimState, 5);
  EXPECT_EQ(W().trayIcon->Hint(), "No pinging currently in progress");
  // A new Start pings at once, the next site in turn.
  W().startButton->click();
  EXPECT_EQ(good.RequestCount(), 1);
  EXPECT_EQ(Panel(1), "1 Pings");
  EXPECT_TRUE(LogLines().last().startsWith("Ping sent on "));
}

TEST_F(RunControllerTest, PingNowDuringAPingIsIgnored) {
  THttpSite slow(THttpSite::TMode::Answer, 300);
  Start({slow.Site()});
  bool busyAfterNested = false;
  QTimer::singleShot(100, &Form(), [this, &busyAfterNested] {
    W().pingNowAction->trigger();
    busyAfterNested = M().S.ProbeBusy;
  });
  Run().Start();
  EXPECT_TRUE(busyAfterNested);
  EXPECT_EQ(slow.RequestCount(), 1);
  EXPECT_FALSE(M().S.ProbeBusy);
}

TEST_F(RunControllerTest, RoughPingingRunsBackToBackUntilUnticked) {
  THttpSite site;
  Start({site.Site()});
  W().roughPingingAction->setChecked(true);
  // The user unticks the option while the third ping runs.
  DuringPing(3, [this] { W().roughPingingAction->setChecked(false); });
  Run().Start();
  // The loop ends after the ping in progress; a run started with rough
  // pinging on launches one more ping at once.
  EXPECT_EQ(site.RequestCount(), 4);
  EXPECT_TRUE(M().PingTimer().Enabled());
  Run().Tick();
  EXPECT_EQ(Led(), "5");
  EXPECT_EQ(site.RequestCount(), 4);
}

TEST_F(RunControllerTest, StopEndsRoughPinging) {
  THttpSite site;
  Start({site.Site()});
  W().roughPingingAction->setChecked(true);
  DuringPing(2, [this] { Run().Stop(); });
  Run().Start();
  // The second ping, cancelled as it opened, may reach the server a moment
  // later.
  for (int i = 0; i < 200 && site.RequestCount() < 2; ++i) QThread::msleep(10);
  EXPECT_EQ(site.RequestCount(), 2);
  EXPECT_FALSE(M().RunActive());
  // Stop cancelled the second ping and left the idle picture.
  EXPECT_EQ(M().S.AnimState, 5);
  // Ticks after the stop launch nothing.
  LaunchNext();
  EXPECT_EQ(site.RequestCount(), 2);
}

TEST_F(RunControllerTest, ExitDuringAProbeCancelsItWithoutAFailure) {
  THttpSite silent(THttpSite::TMode::Silent);
  Start({silent.Site()});
  W().timeoutSlider->setValue(30);
  QTimer::singleShot(100, &Form(), [this] { Form().Menu().Exit(); });
  QElapsedTimer elapsed;
  elapsed.start();
  Run().Start();
  EXPECT_LT(elapsed.elapsed(), 5000);
  EXPECT_EQ(clock_.Sleeps(), std::vector<uint32_t>{});  // neither Stop's pauses nor the ping's
  EXPECT_EQ(M().S.ErrorCount, 0);
  for (const QString& line : LogLines()) EXPECT_FALSE(line.startsWith("Error:"));
  EXPECT_FALSE(M().RunActive());
}

// The animation timer stays enabled as the run switches it, but sleeps while
// the picture is a still (idle, failed) and ticks while a ping or a wait has
// frames to show.
TEST_F(RunControllerTest, TheAnimationTimerSleepsWhileThePictureIsStill) {
  THttpSite site;
  Start({site.Site(), RefusedSite()});
  platform::TTimer* timer = &M().AnimationTimer();
  struct TSeen {
    int State;
    bool Enabled;
    bool Running;
  };
  auto now = [&] { return TSeen{M().S.AnimState, timer->Enabled(), timer->IsRunning()}; };
  std::vector<TSeen> seen{now()};  // idle after start-up
  DuringPing(0, [&] { seen.push_back(now()); });
  auto error = M().HttpProbe().OnError;
  M().HttpProbe().OnError = [&, error](QObject* s, QString& message) {
    error(s, message);
    seen.push_back(now());
  };
  Run().Start();  // answered
  seen.push_back(now());
  LaunchNext();  // refused
  seen.push_back(now());
  Run().Stop();
  seen.push_back(now());
  const std::vector<TSeen> expected = {
      {5, true, false},   // idle
      {2, true, true},    // probing
      {1, true, true},    // waiting
      {2, true, true},    // probing again
      {4, true, false},   // failed
      {1, true, true},    // waiting after the failure
      {5, false, false},  // stopped
  };
  EXPECT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < std::min(seen.size(), expected.size()); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].State, expected[i].State);
    EXPECT_EQ(seen[i].Enabled, expected[i].Enabled);
    EXPECT_EQ(seen[i].Running, expected[i].Running);
  }
}

// Every way out of the program stops the run without Stop's pauses (the
// window is going away), saves the settings and removes the tray icon; Stop
// pressed by the user keeps its pauses.
TEST_F(RunControllerTest, TheWaysOutSkipStopsPausesAndStillSave) {
  struct TCase {
    const char* Name;
    std::function<void(TfrmPing&)> Action;
    std::vector<uint32_t> Sleeps;
    bool Exits;
  } cases[] = {
      {"Exit", [](TfrmPing& f) { f.ui.exitAction->trigger(); }, {}, true},
      {"Close", [](TfrmPing& f) { f.ui.closeButton->click(); }, {}, true},
      {"closing the window", [](TfrmPing& f) { f.close(); }, {}, true},
      {"kill option", [](TfrmPing& f) { f.Model().Exit(TPingModel::TExitReason::TooManyErrors); }, {}, true},
      {"Stop", [](TfrmPing& f) { f.ui.stopButton->click(); }, {300, 100}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THttpSite site;
    Start({site.Site()});
    Form().show();
    Run().Start();
    ASSERT_TRUE(M().RunActive());
    ASSERT_EQ(platform::ShellIconsForTest().size(), 1u);
    W().stopAfterSlider->setValue(7);
    clock_.ClearSleeps();
    c.Action(Form());
    EXPECT_FALSE(M().RunActive());
    EXPECT_EQ(clock_.Sleeps(), c.Sleeps);
    EXPECT_EQ(M().S.Exiting, c.Exits);
    EXPECT_EQ(M().S.AnimState, 5);
    form_.reset();
    EXPECT_TRUE(platform::ShellIconsForTest().empty());
    EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "Stop After", "", Path("BRIX.INI")), "7");
    QFile::remove(Path("BRIX.INI"));
  }
}

TEST_F(RunControllerTest, CommentsShowWhileASlowProbeWaits) {
  struct TCase {
    int DelayMs;
    int Comments;
  } cases[] = {{1000, 2}, {200, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.DelayMs);
    THttpSite slow(THttpSite::TMode::Answer, c.DelayMs);
    Start({slow.Site()});
    // Scaled down: a comment every 400 ms, a slow probe of 1 s and a quick one
    // of 0.2 s, each at least 200 ms clear of a tick.
    M().CommentTimer().SetInterval(400);
    QStringList shown;
    auto tick = M().CommentTimer().OnTimer;
    M().CommentTimer().OnTimer = [&, tick] {
      tick();
      shown << W().siteLine->text();
    };
    Run().Start();
    ASSERT_EQ(shown.size(), c.Comments) << shown.join('|').toStdString();
    for (const QString& s : shown) EXPECT_TRUE(s.startsWith(slow.Site() + " <- "));
    EXPECT_TRUE(W().siteLine->text().startsWith("waiting...  next: "));
    form_.reset();
  }
}

TEST_F(RunControllerTest, PingAndMinimizeOnStartupPingsFirstThenMinimizes) {
  THttpSite site;
  WriteSites({QString::fromLatin1(site.Site())});
  WriteFile("BRIX.INI", "[Pinger]\r\nStart and Minimize=1\r\n");
  MakeForm();
  EXPECT_EQ(site.RequestCount(), 1);
  EXPECT_TRUE(M().RunActive());
  EXPECT_TRUE(platform::Application()->IsMinimized());
  platform::Application()->Restore();
  EXPECT_FALSE(platform::Application()->IsMinimized());
}

TEST_F(RunControllerTest, TheWindowPingsItsSitesInTurnWhenStartIsClicked) {
  THttpSite a, b, c;
  Start({a.Site(), b.Site(), c.Site()});
  W().startButton->click();
  LaunchNext();
  LaunchNext();
  for (THttpSite* site : {&a, &b, &c}) {
    ASSERT_EQ(site->RequestCount(), 1);
    EXPECT_EQ(site->Requests()[0], "GET /index.html HTTP/1.1\r\nHost: " + site->Site() +
                                       "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
  }
  EXPECT_EQ(LogLines()[1], "Connecting to " + c.Site());
  EXPECT_EQ(Panel(1), "3 Pings");
  EXPECT_EQ(W().trayIcon->Hint(), "3 Pings");
  EXPECT_EQ(W().siteLine->text(), "waiting...  next: " + a.Site());
}

}  // namespace
