// The program natively on a Wayland compositor (weston, which draws no title
// bars: the toolkit draws its own), with a tray on the session bus or none.
// Each test has a compositor, an X server under it and a session bus of its
// own; the pointer clicks go through the X server into the compositor.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

#include "app/program_process.h"
#include "support/http_site.h"
#include "support/sni_stand_in.h"
#include "wayland/weston_session.h"

namespace {

const QString kTitle = QStringLiteral("Internet Vimble - 2.0");
// The window's frame as the compositor shows it: the 401 x 237 content and
// the toolkit's title bar and borders.
const QSize kFrameSize(407, 270);
// Where the toolkit's title bar has its buttons, from the frame's top right.
constexpr int kMinimizeFromRight = 64;
constexpr int kMaximizeFromRight = 40;
constexpr int kButtonsFromTop = 15;
constexpr int kPatienceMs = 15000;

// Runs the event loop (the stand-in tray answers the program from it) until
// the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int ms = kPatienceMs) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(50);
  }
  return true;
}

class WaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::BuiltProgram().isEmpty()) {
      GTEST_SKIP() << "the program has not been built beside the tests";
    }
    weston = std::make_unique<waylandtest::TWestonSession>();
    if (!weston->Problem().isEmpty()) {
      GTEST_SKIP() << "no Wayland compositor for these tests: " << weston->Problem().toStdString();
    }
    standIn = std::make_unique<traybus::TStatusNotifierStandIn>(weston->BusAddress());
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(testsupport::CopyBuiltProgram(dir.filePath("vimble")));
    ASSERT_TRUE(testsupport::WriteBytes(dir.filePath("SITES.TXT"), site.Site() + "\r\n"));
  }

  void TearDown() override {
    for (QProcess* p : {&program, &second}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill();
      p->waitForFinished(3000);
    }
    standIn.reset();
    weston.reset();
  }

  // startHidden: "Ping and minimize on startup" (one ping, then minimized).
  void WriteSettings(bool startHidden) {
    ASSERT_TRUE(
        testsupport::WriteBytes(dir.filePath("BRIX.INI"),
                                QByteArray("[Pinger]\r\nSeconds Ping=600\r\nStart and Minimize=") +
                                    (startHidden ? "1" : "0") + "\r\n"));
  }

  void Start(QProcess& process, const QProcessEnvironment& env) {
    QProcessEnvironment e = env;
    e.insert("WINDIR", dir.path());
    process.setProcessEnvironment(e);
    process.setWorkingDirectory(dir.path());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(dir.filePath("vimble"), {});
    ASSERT_TRUE(process.waitForStarted(5000));
  }

  // The main window's frame, when the compositor shows it.
  std::optional<QRect> MainWindow() const {
    for (const QRect& r : weston->ShownWindows(kTitle)) {
      if (r.size() == kFrameSize) return r;
    }
    return std::nullopt;
  }

  void ClickTitleBarButton(int fromRight) {
    const std::optional<QRect> frame = MainWindow();
    ASSERT_TRUE(frame.has_value());
    ASSERT_TRUE(
        weston->Click(frame->x() + frame->width() - fromRight, frame->y() + kButtonsFromTop));
  }

  std::unique_ptr<waylandtest::TWestonSession> weston;
  std::unique_ptr<traybus::TStatusNotifierStandIn> standIn;
  QTemporaryDir dir;
  THttpSite site;
  QProcess program;
  QProcess second;
};

TEST_F(WaylandTest, MaximizeClickLeavesTheProgramRunningAtItsFixedSize) {
  WriteSettings(false);
  Start(program, weston->ProgramEnvironment());
  ASSERT_TRUE(WaitFor([&] { return MainWindow().has_value(); })) << "the window never showed";
  // Each click asks for the maximized state; the window takes it and gives it
  // back, and the compositor must not end the program for a size mismatch.
  for (int click = 1; click <= 3; ++click) {
    SCOPED_TRACE(click);
    ClickTitleBarButton(kMaximizeFromRight);
    // Back at its size and still running (a protocol error ends it at once).
    ASSERT_TRUE(WaitFor([&] {
      return program.state() == QProcess::NotRunning ||
             (MainWindow().has_value() && weston->ShownWindows(kTitle).size() == 1);
    }));
    ASSERT_EQ(program.state(), QProcess::Running) << "the program ended after a maximize click";
  }
  QThread::msleep(300);  // a late configure would end it now
  EXPECT_EQ(program.state(), QProcess::Running);
  EXPECT_TRUE(MainWindow().has_value());
  testsupport::EndProgram(program);
}

// After the title bar's minimize (which the compositor never reports), each
// way back brings the window on screen again.
enum class TWayBack { Activate, SecondStart };

class WaylandWayBackTest : public WaylandTest, public ::testing::WithParamInterface<TWayBack> {};

TEST_P(WaylandWayBackTest, MinimizedWindowComesBack) {
  ASSERT_TRUE(standIn->Start());
  WriteSettings(false);
  Start(program, weston->ProgramEnvironment());
  ASSERT_TRUE(WaitFor([&] { return !standIn->Items().isEmpty(); })) << "no tray item";
  ASSERT_TRUE(WaitFor([&] { return MainWindow().has_value(); })) << "the window never showed";

  ClickTitleBarButton(kMinimizeFromRight);
  ASSERT_TRUE(WaitFor([&] { return !MainWindow().has_value(); }))
      << "the minimize click did not take the window off the screen:\n"
      << weston->SceneGraph().toStdString();

  if (GetParam() == TWayBack::Activate) {
    ASSERT_TRUE(standIn->Activate());
  } else {
    Start(second, weston->ProgramEnvironment());
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 0);
  }
  EXPECT_TRUE(WaitFor([&] { return MainWindow().has_value(); })) << "the window did not come back";
  EXPECT_EQ(program.state(), QProcess::Running);
  testsupport::EndProgram(program);
}

INSTANTIATE_TEST_SUITE_P(WaysBack, WaylandWayBackTest,
                         ::testing::Values(TWayBack::Activate, TWayBack::SecondStart),
                         [](const auto& info) {
                           return info.param == TWayBack::Activate ? "Activate" : "SecondStart";
                         });

TEST_F(WaylandTest, HiddenStartWithoutATrayShowsTheNotice) {
  WriteSettings(true);
  Start(program, weston->ProgramEnvironment());
  ASSERT_TRUE(WaitFor([&] { return site.RequestCount() >= 1; })) << "no ping at start-up";
  // The notice is a window of its own with the program's title; the main
  // window may be gone (minimized) meanwhile.
  EXPECT_TRUE(WaitFor([&] {
    for (const QRect& r : weston->ShownWindows(kTitle)) {
      if (r.size() != kFrameSize) return true;
    }
    return false;
  })) << "the no-tray notice is not on screen";
  EXPECT_EQ(program.state(), QProcess::Running);
  testsupport::EndProgram(program);
}

TEST_F(WaylandTest, InAWaylandSessionWithAnXDisplayTheProgramRunsOnX11) {
  WriteSettings(false);
  struct TCase {
    const char* Name;
    QString Display;
    bool OnX11;
  };
  // An X display that does not answer: natively on Wayland rather than not
  // at all.
  const TCase cases[] = {{"X display answers", weston->Desktop().Display(), true},
                         {"X display does not answer", QStringLiteral(":4095"), false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QProcessEnvironment env = weston->ProgramEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.insert("DISPLAY", c.Display);
    QProcess run;
    Start(run, env);
    if (c.OnX11) {
      EXPECT_TRUE(WaitFor([&] {
        return weston->Desktop().WindowMapped(kTitle, QStringLiteral("401x237")) == true;
      })) << "the window did not show on the X display";
      EXPECT_FALSE(MainWindow().has_value()) << "the window showed on the Wayland compositor";
    } else {
      EXPECT_TRUE(WaitFor([&] { return MainWindow().has_value(); }))
          << "the window did not show on the Wayland compositor";
    }
    testsupport::EndProgram(run);
  }
}

}  // namespace
