// Icon animation: frame order, OnAnimation before each frame, when it runs and
// what a bad entry does.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "platform/core/clock.h"
#include "platform/core/exception.h"
#include "platform/core/timer.h"
#include "tray_fixture.h"

namespace {

using platform::NIM_ADD;
using platform::NIM_MODIFY;
using traytest::CallsOf;
using traytest::ColourIcon;
using traytest::ColourOf;

// Solid colours, so ColourOf can tell apart each image that is sent.
const QColor kRed(Qt::red), kGreen(Qt::green), kBlue(Qt::blue), kWhite(Qt::white);

// The fixture writes three solid 16x16 PNG frames to a temporary folder and sets a white base
// icon. Any frame that is sent therefore shows up as red, green or blue, and a return to the base
// shows up as white.
class TrayAnimationTest : public traytest::TrayFixture {
 protected:
  void SetUp() override {
    TrayFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    red = WriteIcon("red.png", kRed);
    green = WriteIcon("green.png", kGreen);
    blue = WriteIcon("blue.png", kBlue);
    tray->SetIcon(ColourIcon(kWhite));
    // The image of a frame is sent after the handler runs. So on the n-th tick after a clear,
    // SentBefore is n-1.
    tray->OnAnimation = [this](QObject* sender) {
      EXPECT_EQ(sender, tray);
      // Which frame is about to be shown, and how many images were sent.
      animations.push_back({tray->Animation()->Frame(), CallsOf(NIM_MODIFY).size()});
    };
  }

  // A failed save only fails an expectation, and the path is returned either way.
  QString WriteIcon(const char* name, const QColor& colour) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(image.save(path));
    return path;
  }

  // The colours of the images sent since the last clear.
  static std::vector<QColor> SentColours() {
    std::vector<QColor> colours;
    for (const auto& call : CallsOf(NIM_MODIFY)) colours.push_back(ColourOf(call.Data.hIcon));
    return colours;
  }

  // Calls OnTimer directly, so frames advance without waiting on a real timer. Fails the test if
  // the animation has no timer.
  void Tick(int times = 1) {
    for (int i = 0; i < times; ++i) {
      ASSERT_NE(tray->Animation()->Timer(), nullptr);
      tray->Animation()->Timer()->OnTimer();
    }
  }

  // The defaulted == lets whole vectors of frame/count pairs be compared in one expectation.
  struct TAnimation {
    int Frame;
    size_t SentBefore;
    bool operator==(const TAnimation&) const = default;
  };

  QTemporaryDir dir;
  QString red, green, blue;
  std::vector<TAnimation> animations;
};

TEST_F(TrayAnimationTest, FramesCycleWithOnAnimationBeforeEach) {
  tray->Animation()->SetIcons({red, green, blue});
  tray->Animation()->SetInterval(500);
  tray->SetActive(true);
  platform::ClearShellCallsForTest();

  tray->SetState(tsAnimated);
  // Frame 0 shows at once; the timer carries on from there.
  ASSERT_NE(tray->Animation()->Timer(), nullptr);
  EXPECT_EQ(tray->Animation()->Timer()->Interval(), 500);
  EXPECT_TRUE(tray->Animation()->Timer()->IsRunning());
  ASSERT_EQ(animations.size(), 1u);
  EXPECT_EQ(SentColours().back(), kRed);
  // Frame already names the next frame to show: after red, which is frame 0, it is 1.
  EXPECT_EQ(tray->Animation()->Frame(), 1);

  platform::ClearShellCallsForTest();
  animations.clear();
  Tick(4);
  EXPECT_EQ(SentColours(), (std::vector<QColor>{kGreen, kBlue, kRed, kGreen}));
  // Frames wrap after the last one, giving 1, 2, 0, 1. Each handler call sees one more image sent
  // than the call before.
  EXPECT_EQ(animations, (std::vector<TAnimation>{{1, 0}, {2, 1}, {0, 2}, {1, 3}}));
}

// A real 5 ms timer drives the frames. Leaving tsAnimated removes the timer.
TEST_F(TrayAnimationTest, RealTimerDrivesTheFrames) {
  tray->Animation()->SetIcons({red, green, blue});
  tray->Animation()->SetInterval(5);
  tray->SetActive(true);
  tray->SetState(tsAnimated);
  ASSERT_TRUE(traytest::WaitFor([&] { return animations.size() >= 5; }));
  tray->SetState(tsEnabled);
  EXPECT_EQ(tray->Animation()->Timer(), nullptr);
  const std::vector<int> order = {0, 1, 2, 0, 1};
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(animations[i].Frame, order[i]) << i;
}

// Starting shows red and sets Frame to 1. The ticks then visit frame 1 (missing, nothing sent),
// frame 2 (blue) and frame 0 (red), leaving Frame at 1. The handler runs for all four frames.
TEST_F(TrayAnimationTest, MissingFileKeepsThePreviousImage) {
  tray->Animation()->SetIcons({red, dir.filePath("missing.ico"), blue});
  tray->SetActive(true);
  tray->SetState(tsAnimated);
  platform::ClearShellCallsForTest();
  Tick(3);
  // The missing frame sends nothing; the animation goes on past it.
  EXPECT_EQ(SentColours(), (std::vector<QColor>{kBlue, kRed}));
  EXPECT_EQ(tray->Animation()->Frame(), 1);
  EXPECT_EQ(animations.size(), 4u);
}

// A file that exists but is not an image throws a platform::Exception naming its path. Frame does
// not advance, and red stays the working image.
TEST_F(TrayAnimationTest, FileThatIsNoImageFailsAndTheFrameStays) {
  const QString text = dir.filePath("notes.ico");
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("this is not an icon");
  file.close();
  tray->Animation()->SetIcons({red, text});
  tray->SetActive(true);
  tray->SetState(tsAnimated);
  ASSERT_EQ(tray->Animation()->Frame(), 1);
  try {
    Tick();
    FAIL() << "no failure";
  } catch (const platform::Exception& e) {
    EXPECT_TRUE(e.Message().contains(text)) << e.Message().toStdString();
  }
  EXPECT_EQ(tray->Animation()->Frame(), 1);
  EXPECT_EQ(ColourOf(tray->WorkIcon()), kRed);
}

// With no frames the animation still ticks and calls the handler: the start plus three ticks make
// four calls. Frame stays 0, and the white base icon stays.
TEST_F(TrayAnimationTest, EmptyListLeavesTheImageAndFrameZero) {
  tray->SetActive(true);
  tray->SetState(tsAnimated);
  Tick(3);
  EXPECT_EQ(tray->Animation()->Frame(), 0);
  EXPECT_EQ(ColourOf(platform::ShellIconsForTest().at(0).Icon), kWhite);
  EXPECT_EQ(animations.size(), 4u);
}

// Setting tsAnimated on an inactive icon does nothing yet. Activation adds the icon with frame 0
// already shown and starts the timer.
TEST_F(TrayAnimationTest, InactiveIconStartsOnlyWhenActivated) {
  tray->Animation()->SetIcons({red, green});
  tray->SetState(tsAnimated);
  EXPECT_EQ(tray->Animation()->Timer(), nullptr);
  EXPECT_TRUE(animations.empty());
  EXPECT_TRUE(platform::ShellCallsForTest().empty());

  tray->SetActive(true);
  ASSERT_EQ(CallsOf(NIM_ADD).size(), 1u);
  EXPECT_EQ(animations.size(), 1u);
  EXPECT_NE(tray->Animation()->Timer(), nullptr);
  EXPECT_EQ(ColourOf(platform::ShellIconsForTest().at(0).Icon), kRed);

  // Removal stops it without going back to the first frame.
  tray->SetActive(false);
  EXPECT_EQ(tray->Animation()->Timer(), nullptr);
  EXPECT_EQ(tray->Animation()->Frame(), 1);
}

// BeginLoading holds back the start even for an active, animated icon. Loaded then starts it with
// frame 0.
TEST_F(TrayAnimationTest, StartsOnlyOnceLoadingEnds) {
  tray->BeginLoading();
  tray->Animation()->SetIcons({red, green});
  tray->SetState(tsAnimated);
  tray->SetActive(true);
  EXPECT_TRUE(animations.empty());
  EXPECT_EQ(tray->Animation()->Timer(), nullptr);
  tray->Loaded();
  EXPECT_EQ(animations.size(), 1u);
  EXPECT_NE(tray->Animation()->Timer(), nullptr);
  EXPECT_EQ(ColourOf(platform::ShellIconsForTest().at(0).Icon), kRed);
}

// A new interval restarts the timer and shows frame 0 at once, whatever frame was next.
TEST_F(TrayAnimationTest, NewIntervalRestartsAtTheFirstFrame) {
  tray->Animation()->SetIcons({red, green, blue});
  tray->SetActive(true);
  tray->SetState(tsAnimated);
  Tick();
  ASSERT_EQ(tray->Animation()->Frame(), 2);
  platform::ClearShellCallsForTest();
  animations.clear();

  tray->Animation()->SetInterval(1000);  // unchanged: nothing happens
  EXPECT_TRUE(animations.empty());
  tray->Animation()->SetInterval(250);
  ASSERT_EQ(animations.size(), 1u);
  EXPECT_EQ(animations[0].Frame, 0);
  EXPECT_EQ(SentColours().back(), kRed);
  EXPECT_EQ(tray->Animation()->Timer()->Interval(), 250);
}

// New icons reset Frame to 0 without sending anything; the next tick shows the first icon of the
// new list.
TEST_F(TrayAnimationTest, NewIconsShowFromTheNextTick) {
  tray->Animation()->SetIcons({red, green, blue});
  tray->SetActive(true);
  tray->SetState(tsAnimated);
  Tick();
  platform::ClearShellCallsForTest();
  tray->Animation()->SetIcons({blue, green});
  EXPECT_EQ(tray->Animation()->Frame(), 0);
  EXPECT_TRUE(platform::ShellCallsForTest().empty());
  Tick();
  EXPECT_EQ(SentColours(), std::vector<QColor>{kBlue});
}

// Switching state inside OnAnimation stops the animation during its own tick. The timer object is
// deleted later by the message loop, and the white base icon comes back.
TEST_F(TrayAnimationTest, HandlerMayStopTheAnimationFromItsOwnTick) {
  tray->Animation()->SetIcons({red, green});
  tray->SetActive(true);
  tray->SetState(tsAnimated);
  tray->OnAnimation = [this](QObject*) { tray->SetState(tsEnabled); };
  Tick();
  EXPECT_EQ(tray->State(), tsEnabled);
  EXPECT_EQ(tray->Animation()->Timer(), nullptr);
  platform::ProcessMessages();  // the stopped timer goes away here
  EXPECT_EQ(ColourOf(platform::ShellIconsForTest().at(0).Icon), kWhite);
}

// Uses any embedded file found under the two roots, and skips the test when none is built in. With
// aoIconsInExe, entries are resource names: frames 0 and 1 load the same picture. The unknown
// frame 2 leaves an empty image in both the working icon and the shell record, and throws nothing.
TEST_F(TrayAnimationTest, IconsBuiltIntoTheProgramByResourceName) {
  QString resource;
  for (const char* root : {":/pictures", ":/qt-project.org"}) {
    QDirIterator it(QString::fromLatin1(root), QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext()) {
      resource = it.next();
      break;
    }
  }
  if (resource.isEmpty()) GTEST_SKIP() << "no built-in picture to load";
  tray->Animation()->SetOptions(aoIconsInExe);
  // With or without the leading ":/"; an unknown name gives an empty image.
  tray->Animation()->SetIcons({resource, resource.mid(2), QStringLiteral("no/such/icon")});
  tray->SetActive(true);
  tray->SetState(tsAnimated);
  EXPECT_FALSE(tray->WorkIcon().isNull());
  Tick();
  EXPECT_FALSE(tray->WorkIcon().isNull());
  Tick();
  EXPECT_TRUE(tray->WorkIcon().isNull());
  EXPECT_TRUE(platform::ShellIconsForTest().at(0).Icon.isNull());
}

// Destroying the form removes the icon. The 1 ms interval, the 3 ms sleep and the message
// processing let any timer event still pending be delivered.
TEST_F(TrayAnimationTest, DestroyingAnAnimatedIconStopsEverything) {
  tray->Animation()->SetIcons({red, green});
  tray->Animation()->SetInterval(1);
  tray->SetActive(true);
  tray->SetState(tsAnimated);
  form.reset();
  EXPECT_TRUE(platform::ShellIconsForTest().empty());
  // No tick may reach the destroyed component.
  platform::SleepEx(3);
  platform::ProcessMessages();
}

}  // namespace
