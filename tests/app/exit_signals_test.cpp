// A signal while a box waits for an answer: nobody may be there to answer.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "app/exit_signals.h"
#include "form_fixture.h"
#include "pinger/settings_store.h"
#include "platform/gui/message_box.h"

namespace {

using namespace std::chrono_literals;

// Real boxes instead of the recorder, and attended again afterwards.
class UnattendedTest : public testsupport::TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    platform::SetMessageBoxHook({});
  }
  void TearDown() override {
    platform::SetUnattended(false);
    testsupport::InstallMessageBoxRecorder();
    TFormTest::TearDown();
  }

  // Closes whatever box is still open after a while, so that a fault shows
  // as a failed bound rather than a test that never ends.
  void Rescue() {
    QTimer::singleShot(5s, qApp, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
    });
  }
};

TEST_F(UnattendedTest, ASignalClosesTheOpenSaveErrorAndItsTextGoesToStderr) {
  // The user chose Exit and the save failed: its box is open when the session
  // ends (SIGTERM). The box closes at once, the text is not lost.
  MakeForm();
  WriteFile("plain", "x");
  qputenv("WINDIR", Path("plain/sub").toUtf8());
  int exits = 0;
  const TExitSignals exitSignals([&exits] { ++exits; });
  QTimer::singleShot(300ms, qApp, [] { ::kill(::getpid(), SIGTERM); });
  Rescue();

  testing::internal::CaptureStderr();
  QElapsedTimer took;
  took.start();
  const bool saved = Form().Menu().SaveSettings();
  const qint64 ms = took.elapsed();
  const std::string errors = testing::internal::GetCapturedStderr();
  qputenv("WINDIR", dir_.path().toUtf8());

  EXPECT_FALSE(saved);
  EXPECT_LT(ms, 2000) << "the box waited for a click";
  EXPECT_NE(errors.find("Unable to write to " + Path("plain/sub/BRIX.INI").toStdString()),
            std::string::npos)
      << errors;
  EXPECT_EQ(exits, 1);  // the program's exit is asked for as well
  EXPECT_TRUE(platform::Unattended());
}

TEST_F(UnattendedTest, EverySignalIsHandledNotOnlyTheFirst) {
  int exits = 0;
  const TExitSignals exitSignals([&exits] { ++exits; });
  for (int sig : TExitSignals::kSignals) {
    SCOPED_TRACE(sig);
    const int before = exits;
    ::kill(::getpid(), sig);
    const QDeadlineTimer deadline(3000);
    while (exits == before && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(exits, before + 1);
  }
}

TEST_F(UnattendedTest, OnceUnattendedNoBoxShowsAndEachTextGoesToStderr) {
  platform::SetUnattended(true);
  const struct {
    const char* Name;
    std::function<void()> Show;
  } kBoxes[] = {
      {"modal box", [] { platform::MessageBox(nullptr, "first text", "Caption"); }},
      {"notice", [] { EXPECT_EQ(platform::ShowNotice("first text", "Caption"), nullptr); }},
  };
  Rescue();
  for (const auto& box : kBoxes) {
    SCOPED_TRACE(box.Name);
    testing::internal::CaptureStderr();
    box.Show();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: first text\n");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

}  // namespace
