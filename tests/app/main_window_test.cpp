/*
 * Tests of the ping window, built by the TFormTest fixture: MakeForm creates the form, W() gives
 * its controls, M() its model and Form() the window itself. The tests cover layout, captions and
 * hints, the options and system menus, start-up, help, the random-interval toggle, the animation
 * frames and the comment line. Several tests drive behaviour through public hooks instead of real
 * windows or randomness: a help hook, a system-tray hook, the seed for platform random numbers,
 * and the fixture's clock_ with its Advance. Each test that installs a hook resets it before
 * returning, so later tests see the defaults.
 */
#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSlider>

#include "form_fixture.h"
#include "pinger/animation.h"
#include "pinger/run_controller.h"
#include "platform/core/message_pump.h"
#include "platform/core/random.h"
#include "platform/core/random_test_hooks.h"
#include "platform/core/timer.h"
#include "platform/core/window_message.h"
#include "platform/gui/application.h"
#include "platform/gui/help_engine.h"
#include "platform/gui/shell_notify_icon.h"
#include "platform/gui/system_menu.h"
#include "widgets/digital_label.h"
#include "widgets/flat_button.h"
#include "widgets/status_bar.h"

namespace {

using testsupport::TFormTest;

class MainWindowTest : public TFormTest {};

TEST_F(MainWindowTest, ControlsStandWhereTheyBelong) {
  // startUp false keeps start-up from running, so the values checked below are the ones the form
  // is built with; the countdown still reads "123" rather than the "0" that StartUp sets in a
  // later test.
  TfrmPing& form = MakeForm(/*startUp=*/false);
  EXPECT_EQ(form.windowTitle(), "Internet Vimble - 2.0");
  EXPECT_EQ(form.size(), QSize(401, 237));
  // Equal minimum and maximum sizes together with the missing maximize hint make the 401x237
  // window impossible to resize.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  struct TPlace {
    const char* Name;
    QRect Geometry;
  } places[] = {
      {"KitLabelFill1", {-2, 5, 38, 208}},   {"btnConnect", {43, 12, 54, 40}},
      {"btnStop", {105, 12, 50, 40}},        {"btnExit", {163, 12, 50, 40}},
      {"imgMain", {243, 21, 32, 32}},        {"Label1", {293, 27, 48, 14}},
      {"Digital1", {346, 24, 38, 19}},       {"Memo1", {43, 62, 174, 123}},
      {"lblInterval", {237, 71, 148, 14}},   {"trkInterval", {224, 85, 169, 21}},
      {"lblTimeout", {240, 110, 145, 13}},   {"trkTimeout", {224, 123, 169, 21}},
      {"lblStopAfter", {237, 147, 148, 13}}, {"trkStopAfter", {224, 161, 169, 21}},
      {"lblSite", {34, 195, 365, 14}},       {"StatusBar1", {0, 219, 401, 18}},
  };
  for (const TPlace& place : places) {
    SCOPED_TRACE(place.Name);
    auto* w = form.findChild<QWidget*>(place.Name);
    ASSERT_NE(w, nullptr);
    // Labels are held to their top edge and to covering the listed rectangle, since their width
    // and height follow the caption text and font.
    if (qobject_cast<QLabel*>(w) != nullptr) {
      // A label grows from its place to fit its caption.
      EXPECT_TRUE(w->geometry().contains(place.Geometry));
      EXPECT_EQ(w->y(), place.Geometry.y());
    } else {
      EXPECT_EQ(w->geometry(), place.Geometry);
    }
  }
  const TfrmPing::TControls& c = W();
  EXPECT_EQ(c.startButton->Caption(), "Start &Ping");
  EXPECT_EQ(c.stopButton->Caption(), "&Stop");
  EXPECT_EQ(c.closeButton->Caption(), "&Close");
  EXPECT_EQ(c.countdown->Caption(), "123");
  EXPECT_EQ(c.logView->toPlainText(), "Right click for menu");
  EXPECT_EQ(c.intervalCaption->text(), "Interval of pings");
  EXPECT_EQ(c.timeoutCaption->text(), "Timeout  (seconds):");
  EXPECT_EQ(c.stopAfterCaption->text(), "Stop after  (pings):");
  EXPECT_EQ(c.intervalSlider->value(), 5);
  EXPECT_EQ(c.timeoutSlider->value(), 30);
  EXPECT_EQ(c.stopAfterSlider->value(), 10);
  EXPECT_EQ(c.statusBar->PanelWidth(0), 250);
  EXPECT_EQ(c.statusBar->PanelWidth(1), 500);
  // Checks the size of the comment list and one entry by index, so a reordering or a dropped line
  // fails here.
  EXPECT_EQ(M().Comments.size(), 31);
  EXPECT_EQ(M().Comments.at(15), "Is this your Internet Provider?  Haha!");
}

TEST_F(MainWindowTest, OnlyButtonsAndSlidersHaveHintsAndOnlyTheShortFormShows) {
  MakeForm(false);
  const TfrmPing::TControls& c = W();
  EXPECT_EQ(c.startButton->toolTip(), "Start pinging Internet servers");
  EXPECT_EQ(c.stopButton->toolTip(), "Stop pinging");
  EXPECT_EQ(c.closeButton->toolTip(), "Exit the program");
  EXPECT_EQ(c.timeoutSlider->toolTip(),
            "How many seconds before connection timeout\n"
            "You must restart pinging for changes to take effect");
  // The tooltip is the short form with \n; LongHint returns a separate long form with its own
  // wording and \r\n line ends.
  EXPECT_EQ(TfrmPing::LongHint(c.timeoutSlider),
            "How long before giving up on slow servers..\r\n"
            "You must restart pinging for changes to take effect\r\n");
  EXPECT_EQ(c.stopAfterSlider->toolTip(),
            "Stop pinging after this number.\nAll changes take effect immediately!");
  // These controls must carry no tooltip at all.
  for (QWidget* w :
       std::initializer_list<QWidget*>{c.logView, c.siteLine, c.statePicture, c.countdown}) {
    EXPECT_TRUE(w->toolTip().isEmpty()) << w->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, TheMenuHoldsItsTwentyOneItemsInOrder) {
  MakeForm(false);
  const QList<QAction*> items = W().optionsMenu->actions();
  const QStringList expected = {"Restore Vimble",
                                "Ping Now",
                                "History...",
                                "",
                                "Ping at random intervals",
                                "Rapid ping recovery",
                                "Randomly choose site",
                                "Ping over HTTPS",
                                "Ping and minimize on startup",
                                "Rough pinging  (non-stop)",
                                "On ping failure, change site",
                                "Show animation",
                                "Bring to top on failure",
                                "Notify when the connection goes down",
                                "Kill Vimble after 10 Errors",
                                "Track time statistics",
                                "Display rude comments",
                                "",
                                "About Kestrova95",
                                "Help",
                                "Exit"};
  // Asserted rather than expected, so the loop below never indexes past the end of either list.
  ASSERT_EQ(items.size(), expected.size());
  for (int i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    // An empty string in the expected list marks a separator; only real items have their text
    // compared.
    EXPECT_EQ(items[i]->isSeparator(), expected[i].isEmpty());
    if (!expected[i].isEmpty()) {
      EXPECT_EQ(items[i]->text(), expected[i]);
    }
    EXPECT_FALSE(items[i]->isChecked());
    EXPECT_TRUE(items[i]->shortcut().isEmpty());
  }
  // The restore item is the menu's default action.
  EXPECT_EQ(W().optionsMenu->defaultAction(), W().restoreAction);
  EXPECT_EQ(W().randomIntervalAction->data().toInt(), 99);
  EXPECT_EQ(W().randomSiteAction->data().toInt(), 101);
}

TEST_F(MainWindowTest, StartUpSetsTheIdleDisplayAndTheHandPointer) {
  MakeForm(false);
  EXPECT_NE(W().startButton->cursor().shape(), Qt::PointingHandCursor);
  // StartUp zeroes the countdown, sets AnimState to 5 with the idle picture, and starts the
  // animation timer. It also stops the start-up timer and gives only the three flat buttons the
  // hand pointer; the log view keeps its own cursor.
  Form().Menu().StartUp();
  EXPECT_EQ(W().countdown->Caption(), "0");
  EXPECT_EQ(M().S.AnimState, 5);
  EXPECT_EQ(W().statePicture->pixmap().toImage(), W().idlePicture.toImage());
  for (TFlatButton* b : {W().startButton, W().stopButton, W().closeButton}) {
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
  }
  EXPECT_NE(W().logView->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(M().AnimationTimer().Enabled());
  EXPECT_FALSE(Form().Menu().StartupTimer()->Enabled());
}

TEST_F(MainWindowTest, BothAboutCommandsShowTheSameText) {
  MakeForm();
  W().aboutAction->trigger();
  // The system menu's item arrives as a posted command that the application's
  // message hook sees.
  QMenu* systemMenu = platform::GetSystemMenu(&Form());
  // The about item is appended last to the system menu, directly after a separator, which the next
  // check looks for.
  QAction* about = systemMenu->actions().last();
  EXPECT_EQ(about->text(), "&About Kestrova95");
  EXPECT_TRUE(systemMenu->actions().at(systemMenu->actions().size() - 2)->isSeparator());
  QCoreApplication::postEvent(&Form(),
                              new platform::TWindowMessage(platform::WM_SYSCOMMAND, 9999, 0));
  // Delivers the posted message now, so the box it opens is counted below together with the one
  // from the options menu.
  platform::ProcessMessages();
  // One box per command; both must show the same text under the window title.
  ASSERT_EQ(testsupport::ShownBoxes().size(), 2u);
  EXPECT_EQ(testsupport::ShownBoxes()[0].Text, testsupport::ShownBoxes()[1].Text);
  EXPECT_TRUE(testsupport::ShownBoxes()[0].Text.startsWith(
      "Internet Vimble - Kestrova95 Plugin Module\n\n"));
  // Two blank lines split the text into exactly three paragraphs.
  EXPECT_EQ(testsupport::ShownBoxes()[0].Text.split("\n\n").size(), 3);
  EXPECT_EQ(testsupport::ShownBoxes()[0].Caption, "Internet Vimble - 2.0");
}

TEST_F(MainWindowTest, HelpOpensTheProgramsHelpFile) {
  platform::Application()->SetHelpFile(TOptionsMenu::HelpFileName());
  MakeForm();
  QString shownTitle;
  // The hook records the view's title so no real help window opens; it is cleared right after the
  // trigger.
  platform::SetWinHelpHook([&](const platform::THelpView& view) { shownTitle = view.Title; });
  WriteFile("VIMBLE.HLP", "Internet Vimble help\n");
  W().helpAction->trigger();
  platform::SetWinHelpHook({});
  // Compared upper-cased so the check holds whatever case the name is stored in.
  EXPECT_EQ(shownTitle.toUpper(), "VIMBLE.HLP");
}

TEST_F(MainWindowTest, RandomIntervalGreysTheSliderAndAdvancesARunningCountdown) {
  MakeForm();
  W().randomIntervalAction->trigger();
  EXPECT_FALSE(W().intervalSlider->isEnabled());
  EXPECT_FALSE(W().intervalCaption->isEnabled());
  EXPECT_EQ(W().countdown->Caption(), "0");  // no run: only the slider's state changes
  // During a run the toggle counts one tick at once.
  M().SetRunState(TPingModel::TRunState::Running);
  M().S.IntervalSeconds = 20;
  M().S.ElapsedTicks = 3;
  W().randomIntervalAction->trigger();
  EXPECT_TRUE(W().intervalSlider->isEnabled());
  // With a 20 s interval and 3 elapsed ticks the caption reads 17, that is 20 − 3, while
  // ElapsedTicks moves on to 4.
  EXPECT_EQ(W().countdown->Caption(), "17");
  EXPECT_EQ(M().S.ElapsedTicks, 4);
  // Other items only flip their check mark.
  W().randomSiteAction->trigger();
  EXPECT_TRUE(W().randomSiteAction->isChecked());
  EXPECT_EQ(M().S.ElapsedTicks, 4);
  // Puts the model back to Stopped after the checks that needed a running state.
  M().SetRunState(TPingModel::TRunState::Stopped);
}

TEST_F(MainWindowTest, AnimationFramesCycleAcrossStateSwitches) {
  MakeForm();
  TAnimation& anim = M().Animation();
  const TfrmPing::TControls& c = W();
  auto shown = [&] { return W().statePicture->pixmap().toImage(); };
  // ShowStill(1) is the waiting state with sleep frames, 2 is probing with connect frames, and 4
  // is the failed skull. AnimFrame runs from 1 to 3, the picture shown is index AnimFrame − 1, and
  // after 3 it wraps to 1.
  anim.ShowStill(1);
  anim.AnimationTick();
  EXPECT_EQ(shown(), c.sleepPictures[0].toImage());
  anim.AnimationTick();
  EXPECT_EQ(shown(), c.sleepPictures[1].toImage());
  // Switching to probing goes on from the frame after the last one shown.
  anim.ShowStill(2);
  anim.AnimationTick();
  // The last sleep frame was 2, so probing goes on at frame 3, connectPictures[2], and then wraps
  // to frame 1.
  EXPECT_EQ(shown(), c.connectPictures[2].toImage());
  anim.AnimationTick();
  EXPECT_EQ(shown(), c.connectPictures[0].toImage());
  // Failed and idle stay still and keep the frame number.
  anim.ShowStill(4);
  anim.AnimationTick();
  EXPECT_EQ(shown(), c.failedPicture.toImage());
  // AnimFrame stays at 1, the connect frame shown last, so the next sleep tick shows frame 2
  // (sleepPictures[1]).
  EXPECT_EQ(M().S.AnimFrame, 1);
  anim.ShowStill(1);
  anim.AnimationTick();
  EXPECT_EQ(shown(), c.sleepPictures[1].toImage());
}

// Hidden in the tray the animation timer sleeps; the frames it skipped are
// counted on its 200 ms cadence, in the states that have frames only, and the
// frame that cadence reached is on show after the restore.
TEST_F(MainWindowTest, FramesSkippedInTheTrayAreCountedOnTheCadence) {
  // With a tray reported, minimizing hides the window, which is asserted below.
  platform::SetSystemTrayAvailableHook([] { return true; });
  MakeForm();
  Form().show();
  TAnimation& anim = M().Animation();
  const TfrmPing::TControls& c = W();
  platform::TTimer* timer = &M().AnimationTimer();
  timer->SetInterval(200);  // the real cadence again, starting now
  anim.ShowStill(1);
  ASSERT_TRUE(timer->IsRunning());
  anim.AnimationTick();
  ASSERT_EQ(M().S.AnimFrame, 1);

  platform::Application()->Minimize();
  ASSERT_FALSE(Form().isVisible());
  // While the window is hidden the timer keeps its Enabled flag but does not run, so Restore can
  // start it again.
  EXPECT_FALSE(timer->IsRunning());
  EXPECT_TRUE(timer->Enabled());
  clock_.Advance(1050);  // five ticks while waiting: frame 1 -> 3
  anim.ShowStill(2);
  EXPECT_EQ(M().S.AnimFrame, 3);
  EXPECT_FALSE(timer->IsRunning());  // probing, but nobody can see it
  clock_.Advance(400);               // ticks at 1200 and 1400 while probing: 3 -> 2
  anim.ShowStill(4);
  EXPECT_EQ(M().S.AnimFrame, 2);
  clock_.Advance(400);  // ticks at 1600 and 1800 on the skull change nothing
  anim.ShowStill(1);
  EXPECT_EQ(M().S.AnimFrame, 2);
  clock_.Advance(250);  // the tick at 2000 while waiting: 2 -> 3

  platform::Application()->Restore();
  EXPECT_TRUE(Form().isVisible());
  EXPECT_EQ(M().S.AnimFrame, 3);
  // Frame 3 maps to sleepPictures[2], and the next tick wraps to frame 1 (sleepPictures[0]).
  EXPECT_EQ(c.statePicture->pixmap().toImage(), c.sleepPictures[2].toImage());
  EXPECT_TRUE(timer->IsRunning());
  // The next tick goes on from there.
  anim.AnimationTick();
  EXPECT_EQ(c.statePicture->pixmap().toImage(), c.sleepPictures[0].toImage());
  platform::SetSystemTrayAvailableHook({});
}

TEST_F(MainWindowTest, CommentsNeedTheOptionAndDoNotReseed) {
  MakeForm();
  M().S.CurrentSite = "alpha";
  W().siteLine->setText("alpha");
  // With the option off, a comment tick leaves the site line untouched.
  W().rudeCommentsAction->setChecked(false);
  M().Animation().CommentTick();
  EXPECT_EQ(W().siteLine->text(), "alpha");
  W().rudeCommentsAction->setChecked(true);
  platform::SetRandSeed(12345);
  M().Animation().CommentTick();
  const QString text = W().siteLine->text();
  ASSERT_TRUE(text.startsWith("alpha <- "));
  // mid(9) strips the nine characters of "alpha <- ", leaving the drawn comment, which must come
  // from the model's list.
  EXPECT_TRUE(M().Comments.contains(text.mid(9)));
  // The same seed gives the same comment: the draw does not re-seed.
  platform::SetRandSeed(12345);
  M().Animation().CommentTick();
  // Re-seeding with 12345 and ticking again must draw the same comment, which only holds if the
  // tick itself does not seed the generator.
  EXPECT_EQ(W().siteLine->text(), text);
}

}  // namespace
