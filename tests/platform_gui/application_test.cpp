/*
 * Tests how the application object treats exceptions that escape event handlers and how its
 * OnMessage hook sees posted TWindowMessage events, with the fake desktop recording message boxes
 * in ShownBoxes instead of showing them. SetUp empties that record and sets the title that the
 * tests expect as the box caption; TearDown clears OnException so a handler bound in one test does
 * not catch the next test's exceptions. The event loop is driven by WaitMessage and
 * ProcessMessages.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <stdexcept>

#include "platform/core/exception.h"
#include "platform/core/message_pump.h"
#include "platform/core/timer.h"
#include "platform/gui/application.h"
#include "support/fake_desktop.h"

namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ShownBoxes().clear();
    app()->SetTitle("Internet Vimble - 2.0");
  }
  void TearDown() override { app()->OnException = nullptr; }
  static platform::TApplication* app() { return platform::Application(); }
};

TEST_F(ApplicationTest, AnExceptionFromAHandlerIsShownAndTheLoopGoesOn) {
  struct TCase {
    const char* Name;
    std::function<void()> Throw;
    const char* Shown;
  } cases[] = {
      {"own exception", [] { throw platform::Exception("Something broke"); }, "Something broke."},
      {"text ending in a stop", [] { throw platform::Exception("[10013] Permission denied."); },
       "[10013] Permission denied."},
      {"standard exception", [] { throw std::runtime_error("bad thing"); }, "bad thing."},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    testsupport::ShownBoxes().clear();
    // Only the first tick throws, so reaching three ticks shows the timer survived, and exactly
    // one box shows the later ticks raised nothing.
    platform::TTimer timer(nullptr, 5);
    int ticks = 0;
    timer.OnTimer = [&] {
      ++ticks;
      if (ticks == 1) c.Throw();
    };
    timer.SetEnabled(true);
    QElapsedTimer waited;
    waited.start();
    while (ticks < 3 && waited.elapsed() < 2000) platform::WaitMessage();
    EXPECT_GE(ticks, 3);  // the timer kept running after the failure
    ASSERT_EQ(testsupport::ShownBoxes().size(), 1u);
    // The expected texts show a full stop added to the message unless it already ends in one.
    EXPECT_EQ(testsupport::ShownBoxes()[0].Text, c.Shown);
    EXPECT_EQ(testsupport::ShownBoxes()[0].Caption, "Internet Vimble - 2.0");
    EXPECT_EQ(testsupport::ShownBoxes()[0].Icon, platform::TMsgIcon::Error);
  }
}

TEST_F(ApplicationTest, SilentAbortsAreNotShownAndABoundHandlerTakesOver) {
  // An EAbort thrown from a queued call is expected to produce no box at all.
  QTimer::singleShot(0, [] { throw platform::EAbort(); });
  platform::ProcessMessages();
  EXPECT_TRUE(testsupport::ShownBoxes().empty());

  QString seen;
  // Once OnException is bound, the exception reaches it and no box is shown.
  app()->OnException = [&](QObject*, const std::exception& e) { seen = e.what(); };
  QTimer::singleShot(0, [] { throw platform::Exception("handled elsewhere"); });
  platform::ProcessMessages();
  EXPECT_EQ(seen, "handled elsewhere");
  EXPECT_TRUE(testsupport::ShownBoxes().empty());
}

TEST_F(ApplicationTest, TheMessageHookSeesPostedMessagesFirstAndMayHandleThem) {
  struct TTarget : QObject {
    int Delivered = 0;
    bool event(QEvent* e) override {
      if (e->type() == platform::TWindowMessage::EventType()) ++Delivered;
      return QObject::event(e);
    }
  } target;
  QList<uint32_t> hooked;
  app()->OnMessage = [&](platform::TWindowMessage& msg, bool& handled) {
    hooked << msg.Msg;
    // The hook marks only the message with WParam 1 as handled, so it sees both messages in
    // posting order while only WM_SYSCOMMAND reaches target.event, giving Delivered 1.
    handled = msg.WParam == 1;
  };
  QCoreApplication::postEvent(&target, new platform::TWindowMessage(platform::WM_SYSCOMMAND, 0, 0));
  QCoreApplication::postEvent(&target, new platform::TWindowMessage(platform::WM_USER, 1, 0));
  platform::ProcessMessages();
  // Cleared here because TearDown resets only OnException.
  app()->OnMessage = nullptr;
  EXPECT_EQ(hooked, (QList<uint32_t>{platform::WM_SYSCOMMAND, platform::WM_USER}));
  EXPECT_EQ(target.Delivered, 1);
}

}  // namespace
