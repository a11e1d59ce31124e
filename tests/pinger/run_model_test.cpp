// The run logic on the model alone, with the fake clock: no window is
// built, the texts are the model's own.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <functional>
#include <memory>

#include "net/tls_context_test_hooks.h"
#include "platform/core/private_profile.h"
#include "platform/core/winsock.h"
#include "platform/core/winsock_test_hooks.h"
#include "run_model_fixture.h"
#include "support/http_site.h"
#include "support/tls_server.h"

namespace {

using RunModelTest = testsupport::TRunModelTest;

// A port on which nothing listens.
QByteArray RefusedSite() {
  static const QByteArray site = "127.0.0.1:" + QByteArray::number(testsupport::RefusedPort());
  return site;
}

const QRegularExpression kDateTime(
    QStringLiteral(R"(\d{1,2}/\d{1,2}/\d\d \d{1,2}:\d\d:\d\d( [AP]M)?)"));

TEST_F(RunModelTest, TheCountdownRunsFiveToZeroAndLaunchesOnZero) {
  THttpSite site;
  Start({site.Site()});
  M().Start();
  EXPECT_EQ(site.RequestCount(), 1);
  EXPECT_EQ(M().RunState(), TPingModel::TRunState::Running);
  QStringList shown;
  for (int tick = 0; tick < 6; ++tick) {
    M().Tick();
    shown << M().Countdown();
  }
  EXPECT_EQ(shown, (QStringList{"5", "4", "3", "2", "1", "0"}));
  EXPECT_EQ(site.RequestCount(), 2);
  M().Tick();
  EXPECT_EQ(M().Countdown(), "5");
}

TEST_F(RunModelTest, PingNowDuringAWaitPingsAndRestartsTheWait) {
  THttpSite site;
  Start({site.Site()});
  M().Start();
  M().Tick();
  M().Tick();
  M().Start();
  EXPECT_EQ(site.RequestCount(), 2);
  EXPECT_EQ(M().S.ElapsedTicks, 0);
  M().Tick();
  EXPECT_EQ(M().Countdown(), "5");
}

TEST_F(RunModelTest, RandomIntervalsStayWithinTenTo209Seconds) {
  THttpSite site;
  Start({site.Site()});
  M().SetSetting(TSetting::RandomInterval, 1);
  M().Start();
  for (int i = 0; i < 8; ++i) {
    EXPECT_GE(M().S.IntervalSeconds, 10);
    EXPECT_LE(M().S.IntervalSeconds, 209);
    LaunchNext();
  }
}

TEST_F(RunModelTest, MovingTheIntervalSliderChangesTheWaitAtOnce) {
  THttpSite site;
  Start({site.Site()});
  M().SetSetting(TSetting::Interval, 10);
  M().Start();
  for (int tick = 0; tick < 3; ++tick) M().Tick();
  EXPECT_EQ(M().Countdown(), "8");
  M().SetSetting(TSetting::Interval, 20);
  M().Tick();
  EXPECT_EQ(M().Countdown(), "17");
  for (int tick = 0; tick < 3; ++tick) M().Tick();
  EXPECT_EQ(site.RequestCount(), 1);
  // Below the ticks already counted: the ping goes out on this tick.
  M().SetSetting(TSetting::Interval, 5);
  M().Tick();
  EXPECT_EQ(site.RequestCount(), 2);
}

TEST_F(RunModelTest, StopAfterThreeEndsTheRunOnTheThirdSuccess) {
  THttpSite site;
  Start({site.Site()});
  M().SetSetting(TSetting::StopAfter, 3);
  M().Start();
  LaunchNext();
  EXPECT_EQ(M().PanelText(1), "2 Pings");
  LaunchNext();
  EXPECT_EQ(site.RequestCount(), 3);
  EXPECT_EQ(M().PanelText(0), "Stopped after 3 pings...");
  EXPECT_EQ(M().PanelText(1), "2 Pings");
  EXPECT_EQ(M().Tooltip(), "No pinging currently in progress");
  EXPECT_EQ(M().RunState(), TPingModel::TRunState::Stopped);
  EXPECT_FALSE(M().S.ProbeBusy);
  EXPECT_FALSE(M().PingTimer().Enabled());
  // A new run starts at once.
  M().Start();
  EXPECT_EQ(site.RequestCount(), 4);
  EXPECT_EQ(M().S.PingCount, 1);
}

TEST_F(RunModelTest, FailedPingsDoNotCountTowardTheLimit) {
  THttpSite site;
  Start({RefusedSite(), site.Site(), site.Site()});
  M().SetSetting(TSetting::StopAfter, 2);
  M().Start();
  LaunchNext();
  EXPECT_TRUE(M().RunActive());
  LaunchNext();
  EXPECT_FALSE(M().RunActive());
  EXPECT_EQ(M().PanelText(0), "Stopped after 2 pings...");
  EXPECT_EQ(M().S.ErrorCount, 1);
}

TEST_F(RunModelTest, ASuccessFailureTimeOutAndRapidRecoveryLogAsDescribed) {
  THttpSite good;
  THttpSite silent(THttpSite::TMode::Silent);
  Start({good.Site(), RefusedSite(), silent.Site(), good.Site()});
  M().SetSetting(TSetting::Timeout, 1);
  // The probe takes 1250 ms on the program's clock.
  DuringPing(0, [this] { clock_.Advance(1250); });

  M().Start();
  QStringList log = M().LogLines();
  ASSERT_EQ(log.size(), 7) << log.join('|').toStdString();
  EXPECT_EQ(log.mid(0, 6), (QStringList{"Right click for menu", "Connecting to " + good.Site(),
                                        "Opening connection", "Sending commands",
                                        "Connection closed", "Connection closed"}));
  EXPECT_TRUE(log[6].startsWith("Ping sent on ")) << log[6].toStdString();
  EXPECT_TRUE(kDateTime.match(log[6]).hasMatch()) << log[6].toStdString();
  EXPECT_TRUE(QRegularExpression(R"(^Last: \d\d/\d\d/\d\d \d\d:\d\d   \(1\.25 Sec - 1\.25 Avg\)$)")
                  .match(M().PanelText(0))
                  .hasMatch())
      << M().PanelText(0).toStdString();
  EXPECT_EQ(M().PanelText(1), "1 Pings");
  EXPECT_EQ(M().Tooltip(), "1 Pings");
  EXPECT_EQ(M().SiteLine(), "waiting...  next: " + RefusedSite());
  EXPECT_EQ(M().S.AnimState, 1);

  LaunchNext();  // refused
  log = M().LogLines();
  EXPECT_EQ(log.mid(0, 5), (QStringList{"Right click for menu", "Connecting to " + RefusedSite(),
                                        "Opening connection", "Error: [10061] Connection refused",
                                        "Connection closed"}));
  // The statistics replace the error text once the run has a success.
  EXPECT_TRUE(M().PanelText(0).startsWith("Last: ")) << M().PanelText(0).toStdString();
  EXPECT_EQ(M().PanelText(1), "1 Pings,  1 errors");
  EXPECT_EQ(M().Tooltip(), "1 Pings,  1 errors");

  M().SetSetting(TSetting::TimeStats, 0);
  LaunchNext();  // silent: times out after one second
  log = M().LogLines();
  EXPECT_EQ(log.mid(2), (QStringList{"Opening connection", "Sending commands",
                                     "Error: Operation timed out", "Connection closed"}));
  EXPECT_TRUE(M().PanelText(0).startsWith("Operation timed out - "))
      << M().PanelText(0).toStdString();
  EXPECT_TRUE(kDateTime.match(M().PanelText(0)).hasMatch());

  M().SetSetting(TSetting::RapidRecovery, 1);
  LaunchNext();  // answers; the probe ends as the body begins
  log = M().LogLines();
  ASSERT_EQ(log.size(), 6) << log.join('|').toStdString();
  EXPECT_EQ(log.mid(2, 3),
            (QStringList{"Opening connection", "Sending commands", "Connection closed"}));
  EXPECT_TRUE(log[5].startsWith("Ping sent on "));
  EXPECT_EQ(M().PanelText(1), "2 Pings,  2 errors");
}

TEST_F(RunModelTest, WithoutASuccessTheStatisticsLeavePanelZeroAlone) {
  Start({RefusedSite()});
  M().Start();
  EXPECT_TRUE(M().PanelText(0).startsWith("[10061] Connection refused - "))
      << M().PanelText(0).toStdString();
  EXPECT_FALSE(M().PanelText(0).contains("nan") || M().PanelText(0).contains("inf"));
  EXPECT_EQ(M().S.StatsText, QString());
}

TEST_F(RunModelTest, ErrorCountsCarryAcrossRuns) {
  THttpSite good;
  Start({RefusedSite(), RefusedSite(), RefusedSite(), good.Site()});
  M().Start();
  LaunchNext();
  LaunchNext();
  EXPECT_EQ(M().PanelText(1), "0 Pings,  3 errors");
  M().Stop();
  M().Start();
  EXPECT_EQ(M().PanelText(1), "1 Pings,  3 errors");
}

TEST_F(RunModelTest, TheKillOptionEndsTheProgramOnTheEleventhError) {
  Start({RefusedSite()});
  M().SetSetting(TSetting::KillAfterTenErrors, 1);
  M().S.ErrorCount = 9;  // errors of earlier runs count too
  M().Start();
  EXPECT_EQ(M().S.ErrorCount, 10);
  EXPECT_FALSE(M().S.Exiting);
  EXPECT_TRUE(M().RunActive());
  LaunchNext();
  EXPECT_EQ(M().S.ErrorCount, 11);
  EXPECT_TRUE(M().S.Exiting);
  EXPECT_FALSE(M().RunActive());
}

TEST_F(RunModelTest, SitesGoInTurnAcrossStopAndStart) {
  THttpSite site;
  const QByteArray port = QByteArray::number(site.Port());
  platform::SetHostTable({{"alpha", "127.0.0.1"}, {"beta", "127.0.0.1"}, {"gamma", "127.0.0.1"}});
  Start({"alpha:" + port, "beta:" + port, "gamma:" + port});
  M().Start();
  LaunchNext();
  M().Stop();
  M().Start();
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

TEST_F(RunModelTest, StopCancelsThePingUnderWayWithoutAFailureOrASuccess) {
  THttpSite silent(THttpSite::TMode::Silent);
  THttpSite good;
  Start({silent.Site(), good.Site()});
  M().SetSetting(TSetting::Timeout, 0);  // no time-out: only Stop can end this ping
  // Stop is clicked while the silent site holds the ping.
  QTimer::singleShot(200, &M(), [this] { M().Stop(); });
  clock_.ClearSleeps();
  QElapsedTimer elapsed;
  elapsed.start();
  M().Start();
  EXPECT_LT(elapsed.elapsed(), 3000);
  EXPECT_EQ(silent.RequestCount(), 1);
  EXPECT_FALSE(M().S.ProbeBusy);
  // Neither a failure nor a success.
  EXPECT_EQ(M().S.ErrorCount, 0);
  EXPECT_EQ(M().S.PingCount, 0);
  EXPECT_EQ(M().LogLines(), QStringList{"Right click for menu"});
  EXPECT_EQ(M().PanelText(0), "");
  EXPECT_EQ(M().PanelText(1), "");
  // Only Stop's own pauses, no pause after the ping.
  EXPECT_EQ(clock_.Sleeps(), (std::vector<uint32_t>{300, 100}));
  // The display as Stop leaves it.
  EXPECT_EQ(M().RunState(), TPingModel::TRunState::Stopped);
  EXPECT_EQ(M().SiteLine(), "");
  EXPECT_EQ(M().Countdown(), "0");
  EXPECT_EQ(M().S.AnimState, 5);
  EXPECT_EQ(M().Tooltip(), "No pinging currently in progress");
  // A new Start pings at once, the next site in turn.
  M().Start();
  EXPECT_EQ(good.RequestCount(), 1);
  EXPECT_EQ(M().PanelText(1), "1 Pings");
  EXPECT_TRUE(M().LogLines().last().startsWith("Ping sent on "));
}

TEST_F(RunModelTest, PingNowDuringAPingIsIgnored) {
  THttpSite slow(THttpSite::TMode::Answer, 300);
  Start({slow.Site()});
  bool busyAfterNested = false;
  QTimer::singleShot(100, &M(), [this, &busyAfterNested] {
    M().Start();
    busyAfterNested = M().S.ProbeBusy;
  });
  M().Start();
  EXPECT_TRUE(busyAfterNested);
  EXPECT_EQ(slow.RequestCount(), 1);
  EXPECT_FALSE(M().S.ProbeBusy);
}

TEST_F(RunModelTest, RoughPingingRunsBackToBackUntilUnticked) {
  THttpSite site;
  Start({site.Site()});
  M().SetSetting(TSetting::RoughPinging, 1);
  // The user unticks the option while the third ping runs.
  DuringPing(3, [this] { M().SetSetting(TSetting::RoughPinging, 0); });
  M().Start();
  // The loop ends after the ping in progress; a run started with rough
  // pinging on launches one more ping at once.
  EXPECT_EQ(site.RequestCount(), 4);
  EXPECT_TRUE(M().PingTimer().Enabled());
  M().Tick();
  EXPECT_EQ(M().Countdown(), "5");
  EXPECT_EQ(site.RequestCount(), 4);
}

TEST_F(RunModelTest, StopEndsRoughPinging) {
  THttpSite site;
  Start({site.Site()});
  M().SetSetting(TSetting::RoughPinging, 1);
  DuringPing(2, [this] { M().Stop(); });
  M().Start();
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

TEST_F(RunModelTest, ExitDuringAProbeCancelsItWithoutAFailure) {
  THttpSite silent(THttpSite::TMode::Silent);
  Start({silent.Site()});
  M().SetSetting(TSetting::Timeout, 30);
  QTimer::singleShot(100, &M(), [this] { M().Exit(); });
  QElapsedTimer elapsed;
  elapsed.start();
  M().Start();
  EXPECT_LT(elapsed.elapsed(), 5000);
  EXPECT_EQ(clock_.Sleeps(), std::vector<uint32_t>{});  // neither Stop's pauses nor the ping's
  EXPECT_EQ(M().S.ErrorCount, 0);
  for (const QString& line : M().LogLines()) EXPECT_FALSE(line.startsWith("Error:"));
  EXPECT_FALSE(M().RunActive());
}

TEST_F(RunModelTest, TheAnimationTimerSleepsWhileThePictureIsStill) {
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
  M().Start();  // answered
  seen.push_back(now());
  LaunchNext();  // refused
  seen.push_back(now());
  M().Stop();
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

TEST_F(RunModelTest, CommentsShowWhileASlowProbeWaits) {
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
      shown << M().SiteLine();
    };
    M().Start();
    ASSERT_EQ(shown.size(), c.Comments) << shown.join('|').toStdString();
    for (const QString& s : shown) EXPECT_TRUE(s.startsWith(slow.Site() + " <- "));
    EXPECT_TRUE(M().SiteLine().startsWith("waiting...  next: "));
    model_.reset();
  }
}

// One ping, as its outcome: what it counts, what the log ends with, what the
// history keeps, whether a front end hears that a ping ended, and that the
// next site follows whatever happened (a failure changes the site as a
// success does).
TEST_F(RunModelTest, APingEndsAsItsOutcomeSays) {
  enum class TSite { Answers, Refuses, Silent };
  enum class TDuring { Nothing, Stop, Exit };
  const struct {
    const char* Name;
    TSite Site;
    bool RapidRecovery;
    TDuring During;
    int Pings;
    int Errors;
    QString LastLog;
    TPingOutcome Kept;
    bool Heard;
  } cases[] = {
      {"success", TSite::Answers, false, TDuring::Nothing, 1, 0, "Ping sent on ",
       TPingOutcome::Success, true},
      {"refused", TSite::Refuses, false, TDuring::Nothing, 0, 1, "Connection closed",
       TPingOutcome::Failure, true},
      {"time-out", TSite::Silent, false, TDuring::Nothing, 0, 1, "Connection closed",
       TPingOutcome::Failure, true},
      {"rapid recovery cancels: a success", TSite::Answers, true, TDuring::Nothing, 1, 0,
       "Ping sent on ", TPingOutcome::Success, true},
      {"Stop cancels: no result", TSite::Silent, false, TDuring::Stop, 0, 0, "Right click for menu",
       TPingOutcome::Canceled, false},
      {"the program's end cancels: no result", TSite::Silent, false, TDuring::Exit, 0, 0, "",
       TPingOutcome::Canceled, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    THttpSite answers;
    THttpSite silent(THttpSite::TMode::Silent);
    const QByteArray site = c.Site == TSite::Answers   ? answers.Site()
                            : c.Site == TSite::Refuses ? RefusedSite()
                                                       : silent.Site();
    Start({site, answers.Site()});
    M().SetSetting(TSetting::Timeout, 1);
    M().SetSetting(TSetting::RapidRecovery, c.RapidRecovery ? 1 : 0);
    if (c.During == TDuring::Stop) DuringPing(1, [this] { M().Stop(); });
    if (c.During == TDuring::Exit) DuringPing(1, [this] { M().StopForExit(); });
    std::vector<TPingOutcome> heard;
    QObject::connect(&M(), &TPingModel::pingEnded,
                     [&heard](TPingOutcome outcome) { heard.push_back(outcome); });
    M().Start();
    EXPECT_EQ(M().S.PingCount, c.Pings);
    EXPECT_EQ(M().S.ErrorCount, c.Errors);
    EXPECT_FALSE(M().S.ProbeBusy);
    if (!c.LastLog.isEmpty()) {
      EXPECT_TRUE(M().LogLines().last().startsWith(c.LastLog));
    }
    ASSERT_EQ(M().History().Count(), 1);
    EXPECT_EQ(M().History().At(0).Outcome, c.Kept);
    EXPECT_EQ(heard, c.Heard ? std::vector<TPingOutcome>{c.Kept} : std::vector<TPingOutcome>{});
    if (c.During == TDuring::Nothing) {
      EXPECT_EQ(M().S.CurrentSite, QString::fromLatin1(answers.Site()));
    }
    model_.reset();
  }
}

// The URL of a ping: an entry with http:// or https:// as written, with its
// own path and query; a bare entry with "/index.html", over HTTPS when the
// option says so. With the option on, a host that serves no HTTPS is passed
// over, also when it was chosen before the option was turned on. The log and
// the history show the entry as written.
TEST_F(RunModelTest, EachPingAsksForTheUrlItsEntryAndTheOptionGive) {
  THttpSite site;
  const QByteArray port = QByteArray::number(site.Port());
  const QByteArray withPath = "http://127.0.0.1:" + port + "/x.html?q=1";
  const QByteArray noHttps = "neverssl.com:" + port;
  const struct {
    const char* Name;
    QList<QByteArray> Sites;
    bool Https;
    QByteArray Pinged;   // the entry the log and the history name
    QByteArray Request;  // the request's first lines; empty: no plain request at all
  } cases[] = {
      {"a URL",
       {withPath},
       false,
       withPath,
       "GET /x.html?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n"},
      {"a URL keeps its scheme under the option",
       {withPath},
       true,
       withPath,
       "GET /x.html?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n"},
      {"a URL in capitals",
       {"HTTP://127.0.0.1:" + port},
       true,
       "HTTP://127.0.0.1:" + port,
       "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n"},
      {"a bare host",
       {site.Site()},
       false,
       site.Site(),
       "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n"},
      {"a bare host under the option", {site.Site()}, true, site.Site(), ""},
      {"a host without HTTPS",
       {noHttps, withPath},
       false,
       noHttps,
       "GET /index.html HTTP/1.1\r\nHost: " + noHttps + "\r\n"},
      {"a host without HTTPS under the option",
       {noHttps, withPath},
       true,
       withPath,
       "GET /x.html?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n"},
  };
  platform::SetHostTable({{"neverssl.com", "127.0.0.1"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const int before = static_cast<int>(site.Requests().size());
    Start(c.Sites);
    M().SetSetting(TSetting::Timeout, 1);
    M().SetSetting(TSetting::Https, c.Https ? 1 : 0);
    M().Start();
    const QString pinged = QString::fromLatin1(c.Pinged);
    EXPECT_EQ(M().LogLines().value(1), "Connecting to " + pinged);
    ASSERT_EQ(M().History().Count(), 1);
    EXPECT_EQ(M().History().At(0).Site, pinged);
    const QList<QByteArray> requests = site.Requests().mid(before);
    if (c.Request.isEmpty()) {
      EXPECT_EQ(M().S.ErrorCount, 1);
      for (const QByteArray& r : requests) EXPECT_FALSE(r.startsWith("GET ")) << r.constData();
    } else {
      EXPECT_EQ(M().S.PingCount, 1);
      ASSERT_EQ(requests.size(), 1);
      EXPECT_TRUE(requests.at(0).startsWith(c.Request)) << requests.at(0).constData();
    }
    model_.reset();
  }
  platform::SetHostTable({});
}

// Over real TLS on loopback: under the option a bare entry is pinged as
// "https://" + entry + "/index.html" and the ping keeps its handshake time.
// A sign-in page answers every plain request with a redirect to itself:
// over http that counts as an answer, over https its own certificate gives
// it away.
TEST_F(RunModelTest, UnderTheOptionABareEntryGoesOverTlsAndASignInPageFails) {
  testsupport::TTestPki& pki = testsupport::TestPki();
  ResetTlsClientContext();  // an earlier https ping may have read the trust store before the CA
  testsupport::TTlsServerOptions trusted;
  trusted.Credential = pki.Make({});
  testsupport::TTlsServer site(trusted, {testsupport::TStep::ReadRequest(),
                                         testsupport::TStep::Send(testsupport::HttpResponse("ok")),
                                         testsupport::TStep::Close()});
  testsupport::TCertificateShape own;
  own.SignedByCa = false;  // the portal signs its own certificate
  testsupport::TTlsServerOptions portalTls;
  portalTls.Credential = pki.Make(own);
  const std::string redirect =
      "HTTP/1.1 302 Found\r\nLocation: http://portal.test/login\r\nContent-Length: 0\r\n\r\n";
  testsupport::TTlsServer portal(
      portalTls, {testsupport::TStep::ReadRequest(), testsupport::TStep::Send(redirect),
                  testsupport::TStep::Close()});
  testsupport::TLoopbackServer plainPortal({testsupport::TStep::ReadRequest(),
                                            testsupport::TStep::Send(redirect),
                                            testsupport::TStep::Close()});
  const struct {
    const char* Name;
    QByteArray Entry;
    bool Https;
    QString Error;  // empty: a success
  } cases[] = {
      {"a bare entry under the option", "127.0.0.1:" + QByteArray::number(site.Port()), true, ""},
      {"the sign-in page over http", "127.0.0.1:" + QByteArray::number(plainPortal.Port()), false,
       ""},
      {"the sign-in page over https", "127.0.0.1:" + QByteArray::number(portal.Port()), true,
       "Certificate not accepted: self-signed certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Start({c.Entry});
    M().SetSetting(TSetting::Timeout, 2);
    M().SetSetting(TSetting::Https, c.Https ? 1 : 0);
    M().Start();
    ASSERT_EQ(M().History().Count(), 1);
    const TPingRecord ping = M().History().At(0);
    EXPECT_EQ(ping.Site, QString::fromLatin1(c.Entry));
    EXPECT_EQ(ping.Error, c.Error);
    EXPECT_EQ(ping.Outcome, c.Error.isEmpty() ? TPingOutcome::Success : TPingOutcome::Failure);
    if (c.Https && c.Error.isEmpty()) {
      EXPECT_GE(ping.Times.TlsMs, ping.Times.ConnectMs);
    }
    if (!c.Https) {
      EXPECT_EQ(ping.Times.TlsMs, -1);
    }
    model_.reset();
  }
  ASSERT_EQ(site.Requests().size(), 1u);
  EXPECT_EQ(site.Requests().at(0).rfind("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:", 0), 0u);
  for (const std::string& r : portal.Requests()) EXPECT_TRUE(r.empty()) << r;  // nothing sent
}

}  // namespace
