// Mouse activity on the tray icon: click, double click and popup decided when
// the click timer fires, mouse moves, and the popup menu.
#include <gtest/gtest.h>

#include <QCursor>
#include <QMenu>
#include <QTimer>
#include <string>

#include "platform/core/timer.h"
#include "tray_fixture.h"

namespace {

using namespace platform;  // the WM_* mouse messages
using traytest::TMessageSpy;
using traytest::WaitFor;

// Records each click, double click and popup as a string in events, in order, so a test can
// compare the whole outcome of a mouse burst. The popup hook takes the place of showing the menu
// and keeps the point the popup was asked for.
class TrayClickTest : public traytest::TrayFixture {
 protected:
  void SetUp() override {
    TrayFixture::SetUp();
    tray->SetActive(true);
    tray->OnClick = [this](QObject* sender) {
      EXPECT_EQ(sender, tray);
      events.push_back("click");
    };
    tray->OnDblClick = [this](QObject* sender) {
      EXPECT_EQ(sender, tray);
      events.push_back("dblclick");
    };
    SetTrayPopupHook([this](QMenu* m, const QPoint& at) {
      EXPECT_EQ(m, &menu);
      popupAt = at;
      events.push_back("popup");
    });
  }

  // The click timer lives on the message window. Tests read its state and call ClickTimerFired
  // directly instead of waiting for it.
  platform::TTimer* ClickTimer() { return tray->MsgWindow()->ClickTimer(); }

  std::vector<std::string> events;
  QMenu menu;
  QPoint popupAt;
};

TEST_F(TrayClickTest, BurstIsDecidedWhenTheClickTimerFires) {
  struct TCase {
    const char* What;
    std::vector<uint32_t> Mouse;
    bool AutoPopup;
    bool HasMenu;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"left click", {WM_LBUTTONDOWN, WM_LBUTTONUP}, true, true, {"click"}},
      {"right click opens the menu", {WM_RBUTTONDOWN, WM_RBUTTONUP}, true, true, {"popup"}},
      {"right click without auto popup", {WM_RBUTTONDOWN, WM_RBUTTONUP}, false, true, {"click"}},
      {"right click without a menu", {WM_RBUTTONDOWN, WM_RBUTTONUP}, true, false, {"click"}},
      {"left double click",
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP},
       true,
       true,
       {"dblclick"}},
      {"right double click is never a popup",
       {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_RBUTTONUP},
       true,
       true,
       {"dblclick"}},
      {"left then right: the last button decides",
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP},
       true,
       true,
       {"popup"}},
      {"button-up alone", {WM_LBUTTONUP}, true, true, {}},
      {"other messages", {WM_MOUSEMOVE, 0x0207}, true, true, {}},
  };
  platform::SetDoubleClickTimeHook([] { return 600; });
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    events.clear();
    // For a right click with AutoPopup on and a menu set, the outcome is popup. Turning off either
    // AutoPopup or the menu makes the same burst a plain click.
    tray->SetAutoPopup(c.AutoPopup);
    tray->SetPopupMenu(c.HasMenu ? &menu : nullptr);
    for (uint32_t m : c.Mouse) Post(m);
    platform::ProcessMessages();
    // Nothing may fire while the burst is being received; only the timer's expiry chooses between
    // click, double click and popup.
    EXPECT_TRUE(events.empty()) << "decided before the timer fired";
    // The timer is armed only when the burst will produce an event. A lone button-up or non-button
    // messages leave it off, so an empty Expected means a disabled timer.
    EXPECT_EQ(ClickTimer()->Enabled(), !c.Expected.empty());
    if (ClickTimer()->Enabled()) {
      EXPECT_EQ(ClickTimer()->Interval(), 600);
      // Firing by hand stands in for the 600 ms wait. Afterwards the timer must be off again,
      // ready for the next case.
      tray->MsgWindow()->ClickTimerFired();
    }
    EXPECT_EQ(events, c.Expected);
    EXPECT_FALSE(ClickTimer()->Enabled());
  }
}

TEST_F(TrayClickTest, UnboundEventsAreNotFired) {
  tray->OnClick = nullptr;
  tray->OnDblClick = nullptr;
  // A down plus a double-click message, and later a lone down, each decided by the timer, would
  // give a double click and then a click. With both handlers null, nothing reaches events and
  // nothing fails.
  for (uint32_t m : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}) Post(m);
  platform::ProcessMessages();
  tray->MsgWindow()->ClickTimerFired();
  Post(WM_LBUTTONDOWN);
  platform::ProcessMessages();
  tray->MsgWindow()->ClickTimerFired();
  EXPECT_TRUE(events.empty());
}

// The whole road from the desktop's tray icon through the message window and
// a real click timer, with a short double-click time.
TEST_F(TrayClickTest, ShellActivationsEndInOneEvent) {
  // Unlike posted messages, these activations go through the shell icon and a real click timer; 15
  // ms keeps WaitFor short.
  platform::SetDoubleClickTimeHook([] { return 15; });
  tray->SetAutoPopup(true);
  tray->SetPopupMenu(&menu);
  QSystemTrayIcon* trayIcon = platform::ShellTrayIconForTest(tray->MsgWindow(), TRAY_ICON_ID);
  ASSERT_NE(trayIcon, nullptr);
  struct TCase {
    const char* What;
    std::vector<QSystemTrayIcon::ActivationReason> Reasons;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {"single", {QSystemTrayIcon::Trigger}, "click"},
      {"double", {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick}, "dblclick"},
      {"context", {QSystemTrayIcon::Context}, "popup"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    events.clear();
    for (auto reason : c.Reasons) emit trayIcon->activated(reason);
    // WaitFor runs the loop until the first event arrives. A Trigger followed by a DoubleClick
    // must still give a single dblclick, with no click before it.
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{c.Expected});
    EXPECT_FALSE(ClickTimer()->Enabled());
  }
}

TEST_F(TrayClickTest, PopupOpensAtTheCursorThenPostsWmUser) {
  tray->SetAutoPopup(true);
  tray->SetPopupMenu(&menu);
  TMessageSpy spy(tray->MsgWindow());
  // The posted message carries no position, so the popup point comes from the cursor, set here to
  // 123,45.
  QCursor::setPos(123, 45);
  Post(WM_RBUTTONDOWN);
  platform::ProcessMessages();
  // The spy's record of the WM_TRAYICON posting is dropped, so only what the popup itself posts is
  // compared.
  spy.Messages.clear();
  tray->MsgWindow()->ClickTimerFired();
  EXPECT_EQ(events, std::vector<std::string>{"popup"});
  EXPECT_EQ(popupAt, QPoint(123, 45));
  platform::ProcessMessages();
  // After the popup, one WM_USER with zero parameters reaches the message window, and nothing else
  // does.
  EXPECT_EQ(spy.Messages, (std::vector<TMessageSpy::TMessage>{{WM_USER, 0, 0}}));
}

TEST_F(TrayClickTest, PopupRunsTheMenuItself) {
  // An empty hook makes PopupAtCursor show the real menu.
  SetTrayPopupHook({});
  tray->SetAutoPopup(true);
  tray->SetPopupMenu(&menu);
  menu.addAction(QStringLiteral("Restore Vimble"));
  bool shown = false;
  // Close the menu as soon as its modal loop runs; the second timer only
  // keeps a broken close from hanging the test.
  QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&] {
    shown = true;
    QTimer::singleShot(0, &menu, &QMenu::close);
    QTimer::singleShot(2000, &menu, &QMenu::hide);
  });
  TMessageSpy spy(tray->MsgWindow());
  tray->PopupAtCursor();
  // By the time PopupAtCursor returns, the menu has been shown and closed again, and exactly one
  // WM_USER follows, as in the hooked case.
  EXPECT_TRUE(shown);
  EXPECT_FALSE(menu.isVisible());
  platform::ProcessMessages();
  ASSERT_EQ(spy.Messages.size(), 1u);
  EXPECT_EQ(spy.Messages[0].Msg, WM_USER);
}

TEST_F(TrayClickTest, MenuDestroyedBeforeTheClickIsForgotten) {
  // The menu is deleted while it is still set as the popup menu. CanAutoPopup then turns false,
  // and a right click is decided as a plain click, as when no menu was set.
  auto shortLived = std::make_unique<QMenu>();
  tray->SetAutoPopup(true);
  tray->SetPopupMenu(shortLived.get());
  shortLived.reset();
  EXPECT_FALSE(tray->CanAutoPopup());
  Post(WM_RBUTTONDOWN);
  platform::ProcessMessages();
  tray->MsgWindow()->ClickTimerFired();
  EXPECT_EQ(events, std::vector<std::string>{"click"});
}

TEST_F(TrayClickTest, MouseMovesAreReportedExceptWhileAClickIsDecided) {
  struct TMove {
    QObject* Sender;
    TShiftState Shift;
    int X, Y;
  };
  std::vector<TMove> moves;
  tray->OnMouseMove = [&](QObject* sender, TShiftState shift, int x, int y) {
    moves.push_back({sender, shift, x, y});
  };
  // A move is reported with the cursor position and no shift keys, and its sender is the message
  // window, not the tray component.
  QCursor::setPos(200, 150);
  Post(WM_MOUSEMOVE);
  platform::ProcessMessages();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].Sender, tray->MsgWindow());
  EXPECT_EQ(moves[0].Shift, TShiftState());
  EXPECT_EQ(moves[0].X, 200);
  EXPECT_EQ(moves[0].Y, 150);

  // While a button-down has armed the click timer, the moves that follow are not reported; once
  // the timer has decided, moves are reported again.
  Post(WM_LBUTTONDOWN);
  Post(WM_MOUSEMOVE);
  Post(WM_MOUSEMOVE);
  platform::ProcessMessages();
  EXPECT_EQ(moves.size(), 1u);

  tray->MsgWindow()->ClickTimerFired();
  Post(WM_MOUSEMOVE);
  platform::ProcessMessages();
  EXPECT_EQ(moves.size(), 2u);
}

}  // namespace
