/*
 * Drives the ping window built by TFormTest over its model, M(), and checks that the window only
 * mirrors the model. Start() writes the site list before MakeForm() because the form reads the
 * list when it is built. It then sets a 5 s interval. Clicks and triggers act on the model, while
 * LaunchNext() fakes the end of a wait so that the next site is pinged at once. Other tests cover
 * every way out, each of which must still save BRIX.INI, and the start-and-minimize start-up.
 */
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
#include "net/tag_http.h"
#include "pinger/probe_results.h"
#include "pinger/run_controller.h"
#include "platform/core/private_profile.h"
#include "platform/core/timer.h"
#include "platform/core/winsock.h"
#include "platform/core/winsock_test_hooks.h"
#include "platform/gui/application.h"
#include "platform/gui/shell_notify_icon.h"
#include "support/http_site.h"
#include "tray/tray_icon.h"
#include "widgets/digital_label.h"
#include "widgets/flat_button.h"
#include "widgets/status_bar.h"

namespace {

using testsupport::TFormTest;

// A port on which nothing listens.
QByteArray RefusedSite() {
  // Static, so the refused port is looked up once and every test in the file uses the same
  // address.
  static const QByteArray site = "127.0.0.1:" + QByteArray::number(testsupport::RefusedPort());
  return site;
}

class RunControllerTest : public TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    // A fixed English locale keeps number formatting in captions and panels the same on any
    // machine.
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

  QString Panel(int i) { return W().statusBar->PanelText(i); }

  // Launches the next ping on the next tick, as the end of a wait does.
  void LaunchNext() {
    // Setting the tick count to kLaunchOnNextTick makes the next Tick() launch the ping at once,
    // so the test does not wait the 5 s interval.
    M().S.ElapsedTicks = kLaunchOnNextTick;
    M().Tick();
  }
};

// The window shows every text of the model as the model has it, after a
// success, a failure and Stop; its controls reach the model.
TEST_F(RunControllerTest, TheWindowShowsWhatTheModelShows) {
  THttpSite site;
  Start({site.Site(), RefusedSite()});
  const TfrmPing::TControls& c = W();
  // Compares every visible text and the Start button state with the model's own getters, so the
  // window can add no wording of its own.
  const auto expectSame = [&] {
    EXPECT_EQ(c.logView->toPlainText().split(QLatin1Char('\n')), M().LogLines());
    EXPECT_EQ(c.siteLine->text(), M().SiteLine());
    EXPECT_EQ(Panel(0), M().PanelText(0));
    EXPECT_EQ(Panel(1), M().PanelText(1));
    EXPECT_EQ(c.trayIcon->Hint(), M().Tooltip());
    EXPECT_EQ(c.countdown->Caption(), M().Countdown());
    EXPECT_EQ(c.startButton->Caption(), TfrmPing::StartCaption(M().RunState()));
    EXPECT_EQ(c.startButton->isEnabled(), M().StartEnabled());
  };
  c.startButton->click();
  // The ping to the listening site has already finished when click() returns, so the count is 1 at
  // once.
  ASSERT_EQ(M().S.PingCount, 1);
  EXPECT_EQ(c.startButton->Caption(), "&Ping Now");
  EXPECT_EQ(c.statePicture->pixmap().toImage(), c.sleepPictures[0].toImage());
  expectSame();
  LaunchNext();
  // The second site is the refused port, so this ping counts as one error.
  ASSERT_EQ(M().S.ErrorCount, 1);
  expectSame();
  c.stopButton->click();
  EXPECT_EQ(c.startButton->Caption(), "&Start Ping");
  EXPECT_EQ(c.statePicture->pixmap().toImage(), c.idlePicture.toImage());
  expectSame();
  // Sliders and check marks reach the model, and the model's own changes
  // reach them.
  c.stopAfterSlider->setValue(4);
  EXPECT_EQ(M().Setting(TSetting::StopAfter), 4);
  EXPECT_EQ(c.stopAfterCaption->text(), "Stop after: 4 pings");
  c.rapidRecoveryAction->setChecked(true);
  EXPECT_TRUE(M().Option(TSetting::RapidRecovery));
  c.randomIntervalAction->trigger();
  EXPECT_TRUE(M().Option(TSetting::RandomInterval));
  EXPECT_TRUE(c.randomIntervalAction->isChecked());
  // Random interval disables the fixed-interval slider.
  EXPECT_FALSE(c.intervalSlider->isEnabled());
  // A change made on the model side must reach the slider and its caption too.
  M().SetSetting(TSetting::Timeout, 7);
  EXPECT_EQ(c.timeoutSlider->value(), 7);
  EXPECT_EQ(c.timeoutCaption->text(), "Timeout: 7 seconds");
}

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
      {"kill option",
       [](TfrmPing& f) { f.Model().Exit(TPingModel::TExitReason::TooManyErrors); },
       {},
       true},
      {"Stop", [](TfrmPing& f) { f.ui.stopButton->click(); }, {300, 100}, false},
  };
  // Each case builds a fresh form over a fresh site, so no case inherits run state from the one
  // before.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THttpSite site;
    Start({site.Site()});
    Form().show();
    M().Start();
    ASSERT_TRUE(M().RunActive());
    ASSERT_EQ(platform::ShellIconsForTest().size(), 1u);
    W().stopAfterSlider->setValue(7);
    // Only the pauses caused by the action are recorded: Stop pauses for 300 ms and then 100 ms,
    // while the ways that exit pause not at all.
    clock_.ClearSleeps();
    c.Action(Form());
    EXPECT_FALSE(M().RunActive());
    EXPECT_EQ(clock_.Sleeps(), c.Sleeps);
    EXPECT_EQ(M().S.Exiting, c.Exits);
    EXPECT_EQ(M().S.AnimState, 5);
    // Destroying the form is the exit: it must remove the tray icon and write Stop After=7 even
    // though the run was stopped.
    form_.reset();
    EXPECT_TRUE(platform::ShellIconsForTest().empty());
    EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "Stop After", "", Path("BRIX.INI")), "7");
    // Removed so that the next case starts without a saved file.
    QFile::remove(Path("BRIX.INI"));
  }
}

TEST_F(RunControllerTest, PingAndMinimizeOnStartupPingsFirstThenMinimizes) {
  THttpSite site;
  WriteSites({QString::fromLatin1(site.Site())});
  WriteFile("BRIX.INI", "[Pinger]\r\nStart and Minimize=1\r\n");
  MakeForm();
  // The ping has already happened by the time MakeForm() returns, and only after it is the
  // application minimized.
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
  // Start pinged a; each forced tick then pings the next site in list order, b and then c.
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
  // After c, the next site wraps back to the first entry, a.
  EXPECT_EQ(W().siteLine->text(), "waiting...  next: " + a.Site());
}

}  // namespace
