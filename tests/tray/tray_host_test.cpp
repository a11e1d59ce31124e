// The tray on a StatusNotifierItem host (a click there restores, the host
// draws the menu), a tray that appears after the program, and the no-tray
// notice that must not hold the program up. The desktop's answer is played
// through the host hook; the real bus is covered by test_tray_bus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/core/timer.h"
#include "tray_fixture.h"

namespace {

using platform::TTrayHost;

class TrayHostTest : public traytest::TrayFixture {
 protected:
  void SetUp() override {
    TrayFixture::SetUp();
    platform::ResetTrayHostDecisionForTest();
    // The answer comes from the host hook here, not from a fixed availability.
    platform::SetSystemTrayAvailableHook({});
    platform::SetTrayHostHook([this] { return host; });
    platform::SetDoubleClickTimeHook([] { return 15; });
    SetTrayPopupHook([this](QMenu*, const QPoint&) { ++popups; });
    app = platform::Application();
    ASSERT_NE(app, nullptr);
    app->OnMinimize = [this](QObject*) { tray->HideApplication(); };
    app->OnRestore = [this](QObject*) { tray->ShowApplication(); };
    menu = new QMenu(form.get());
    menu->addAction(QStringLiteral("Restore Vimble"));
    tray->SetAutoPopup(true);
    tray->SetPopupMenu(menu);
    tray->OnClick = [this](QObject*) { ++clicks; };
    tray->OnDblClick = [this](QObject*) {
      ++doubleClicks;
      app->Restore();
    };
    form->show();
  }

  void TearDown() override {
    app->OnMinimize = nullptr;
    app->OnRestore = nullptr;
    app->Restore();
    TrayFixture::TearDown();
    platform::SetTrayHostHook({});
    platform::ResetTrayHostDecisionForTest();
  }

  QSystemTrayIcon* TrayIcon() const {
    return platform::ShellTrayIconForTest(tray->MsgWindow(), TRAY_ICON_ID);
  }
  TTrayHost IconHost() const { return platform::ShellIconHost(tray->MsgWindow(), TRAY_ICON_ID); }

  TTrayHost host = TTrayHost::StatusNotifier;
  platform::TApplication* app = nullptr;
  QMenu* menu = nullptr;  // owned by form
  int clicks = 0;
  int doubleClicks = 0;
  int popups = 0;
};

TEST_F(TrayHostTest, ActivationsFollowTheHostThatShowsTheIcon) {
  using platform::WM_LBUTTONDBLCLK;
  using platform::WM_LBUTTONDOWN;
  using platform::WM_LBUTTONUP;
  using platform::WM_RBUTTONDOWN;
  using platform::WM_RBUTTONUP;
  struct TCase {
    TTrayHost Host;
    QSystemTrayIcon::ActivationReason Reason;
    std::vector<intptr_t> Mouse;
  };
  const std::vector<TCase> cases = {
      // A host's "Activate" is the double click of an X11 tray.
      {TTrayHost::StatusNotifier,
       QSystemTrayIcon::Trigger,
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
      {TTrayHost::StatusNotifier, QSystemTrayIcon::MiddleClick, {}},
      {TTrayHost::StatusNotifier, QSystemTrayIcon::Context, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
      {TTrayHost::XEmbed, QSystemTrayIcon::Trigger, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
      {TTrayHost::XEmbed, QSystemTrayIcon::DoubleClick, {WM_LBUTTONDBLCLK}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "host " << static_cast<int>(c.Host) << ", reason "
                                    << static_cast<int>(c.Reason));
    platform::ResetTrayHostDecisionForTest();
    host = c.Host;
    tray->SetActive(false);
    tray->SetActive(true);
    ASSERT_EQ(IconHost(), c.Host);
    traytest::TMessageSpy spy(tray->MsgWindow());
    emit TrayIcon()->activated(c.Reason);
    platform::ProcessMessages();
    std::vector<intptr_t> mouse;
    for (const auto& m : spy.Messages) {
      if (m.Msg == WM_TRAYICON) mouse.push_back(m.LParam);
    }
    EXPECT_EQ(mouse, c.Mouse);
    // Let the click timer decide, so the next case starts afresh.
    ASSERT_TRUE(traytest::WaitFor([&] { return !tray->MsgWindow()->ClickTimer()->Enabled(); }));
  }
}

TEST_F(TrayHostTest, OneActivateOnAHostRestoresAndIsNoSingleClick) {
  tray->SetActive(true);
  app->Minimize();
  ASSERT_FALSE(form->isVisible());
  emit TrayIcon()->activated(QSystemTrayIcon::Trigger);
  ASSERT_TRUE(traytest::WaitFor([&] { return doubleClicks > 0; }));
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(doubleClicks, 1);
}

TEST_F(TrayHostTest, OnlyAHostGetsTheMenuToDraw) {
  struct TCase {
    const char* What;
    TTrayHost Host;
    bool AutoPopup;
    bool Exported;
  };
  const std::vector<TCase> cases = {
      {"host", TTrayHost::StatusNotifier, true, true},
      {"host, no automatic popup", TTrayHost::StatusNotifier, false, false},
      // Qt would pop up the menu on its own besides the component's.
      {"X11 tray", TTrayHost::XEmbed, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    platform::ResetTrayHostDecisionForTest();
    host = c.Host;
    tray->SetActive(false);
    tray->SetAutoPopup(c.AutoPopup);
    tray->SetActive(true);
    EXPECT_EQ(TrayIcon()->contextMenu(), c.Exported ? menu : nullptr);
  }
  // Set while the icon is shown, taken away with the menu.
  tray->SetPopupMenu(nullptr);
  EXPECT_EQ(TrayIcon()->contextMenu(), nullptr);
}

TEST_F(TrayHostTest, LateHostGetsTheIconAndTheMinimizedProgramMovesIntoIt) {
  host = TTrayHost::None;
  tray->SetActive(true);
  // The record is kept, but nothing is shown while there is no tray.
  EXPECT_EQ(platform::ShellIconsForTest().size(), 1u);
  EXPECT_EQ(TrayIcon(), nullptr);
  EXPECT_EQ(IconHost(), TTrayHost::None);
  EXPECT_FALSE(platform::SystemTrayAvailable());

  app->Minimize();  // to the taskbar, with the notice
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->isMinimized());
  ASSERT_EQ(testsupport::ShownBoxes().size(), 1u);
  platform::LookForTrayHost();  // still nothing
  EXPECT_EQ(TrayIcon(), nullptr);

  tray->SetHint(QStringLiteral("waiting"));
  host = TTrayHost::StatusNotifier;
  platform::LookForTrayHost();
  ASSERT_NE(TrayIcon(), nullptr);
  EXPECT_EQ(IconHost(), TTrayHost::StatusNotifier);
  EXPECT_EQ(TrayIcon()->toolTip(), "waiting");
  EXPECT_EQ(TrayIcon()->contextMenu(), menu);
  EXPECT_TRUE(platform::SystemTrayAvailable());
  ASSERT_TRUE(traytest::WaitFor([&] { return !form->isVisible(); }));
  EXPECT_TRUE(app->IsMinimized());

  emit TrayIcon()->activated(QSystemTrayIcon::Trigger);
  ASSERT_TRUE(traytest::WaitFor([&] { return form->isVisible(); }));
  EXPECT_FALSE(form->isMinimized());
  EXPECT_EQ(testsupport::ShownBoxes().size(), 1u);
}

TEST_F(TrayHostTest, LateTrayLeavesARestoredProgramAlone) {
  host = TTrayHost::None;
  tray->SetActive(true);
  app->Minimize();
  app->Restore();
  host = TTrayHost::XEmbed;
  platform::LookForTrayHost();
  ASSERT_NE(TrayIcon(), nullptr);
  platform::ProcessMessages();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
}

TEST_F(TrayHostTest, WaitingEndsAfterAMinuteWithTheIconForAnX11Tray) {
  testsupport::TFakeClock clock;
  host = TTrayHost::None;
  tray->SetActive(true);
  app->Minimize();
  clock.Advance(platform::kTrayHostWaitMs - 1);
  platform::LookForTrayHost();
  EXPECT_EQ(TrayIcon(), nullptr);
  clock.Advance(1);
  platform::LookForTrayHost();
  ASSERT_NE(TrayIcon(), nullptr);
  // Made for an X11 tray that may still come; nobody shows it yet, so the
  // program stays on the taskbar.
  EXPECT_EQ(IconHost(), TTrayHost::XEmbed);
  platform::ProcessMessages();
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->isMinimized());
}

TEST_F(TrayHostTest, NoTrayNoticeDoesNotHoldTheProgramUp) {
  host = TTrayHost::None;
  tray->SetActive(true);
  platform::SetMessageBoxHook({});
  // Were the notice modal, this would close it and the checks below fail.
  bool closedModal = false;
  QTimer::singleShot(2000, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      closedModal = true;
      modal->close();
    }
  });
  app->Minimize();
  testsupport::InstallMessageBoxRecorder();
  EXPECT_FALSE(closedModal);
  QMessageBox* notice = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) notice = box;
  }
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(),
            "No system tray is available, so Internet Vimble minimizes as an ordinary window.");
  EXPECT_FALSE(notice->isModal());
  EXPECT_TRUE(form->isMinimized());

  // Once a tray shows the icon the notice is no longer true, and goes.
  QPointer<QMessageBox> watched(notice);
  host = TTrayHost::StatusNotifier;
  platform::LookForTrayHost();
  ASSERT_TRUE(traytest::WaitFor([&] { return watched == nullptr || !watched->isVisible(); }));
}

}  // namespace
