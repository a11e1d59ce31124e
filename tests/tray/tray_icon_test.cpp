// What the tray icon hands to the shell: the record, when it is sent, the
// tooltip rules, state changes and removal.
#include <gtest/gtest.h>

#include "platform/core/exception.h"
#include "tray_fixture.h"

namespace {

using platform::NIM_ADD;
using platform::NIM_DELETE;
using platform::NIM_MODIFY;
using traytest::CallsOf;
using traytest::ColourIcon;
using traytest::ColourOf;

class TrayIconTest : public traytest::TrayFixture {};

TEST_F(TrayIconTest, MadeInCodeItSendsNothingUntilActivated) {
  EXPECT_TRUE(platform::ShellCallsForTest().empty());
  EXPECT_FALSE(tray->Active());
  EXPECT_FALSE(tray->AutoPopup());
  EXPECT_TRUE(tray->ShowHint());
  EXPECT_EQ(tray->State(), tsEnabled);
  EXPECT_EQ(tray->Animation()->Interval(), 1000);
  EXPECT_EQ(tray->Animation()->Options(), aoIconsAreFiles);
  // IconData is already filled in before any add, with the message window as owner, while uFlags
  // is still 0.
  EXPECT_EQ(tray->IconData().hWnd, tray->MsgWindow());
  EXPECT_EQ(tray->IconData().uID, 42u);
  EXPECT_EQ(tray->IconData().uFlags, 0u);
  EXPECT_EQ(tray->IconData().uCallbackMessage, 1124u);
  // The message window never shows, even with its form.
  form->show();
  EXPECT_FALSE(tray->MsgWindow()->isVisible());

  // Setting an icon while inactive only stores it. The first shell call is the add made by
  // SetActive(true), and it carries the red icon.
  tray->SetIcon(ColourIcon(Qt::red));
  EXPECT_TRUE(platform::ShellCallsForTest().empty());
  tray->SetActive(true);
  ASSERT_EQ(platform::ShellCallsForTest().size(), 1u);
  const platform::TShellCall& add = platform::ShellCallsForTest()[0];
  EXPECT_EQ(add.Message, NIM_ADD);
  EXPECT_EQ(add.Data.hWnd, tray->MsgWindow());
  EXPECT_EQ(add.Data.uID, 42u);
  EXPECT_EQ(add.Data.uFlags, 7u);
  EXPECT_EQ(add.Data.uCallbackMessage, 1124u);
  EXPECT_EQ(ColourOf(add.Data.hIcon), QColor(Qt::red));
  EXPECT_EQ(platform::ShellIconsForTest().size(), 1u);

  // SetActive with an unchanged value sends nothing. A second true keeps one call, and a second
  // false leaves two in all: the add and one delete.
  tray->SetActive(true);
  EXPECT_EQ(platform::ShellCallsForTest().size(), 1u);
  tray->SetActive(false);
  EXPECT_EQ(CallsOf(NIM_DELETE).size(), 1u);
  EXPECT_TRUE(platform::ShellIconsForTest().empty());
  tray->SetActive(false);
  EXPECT_EQ(platform::ShellCallsForTest().size(), 2u);
}

TEST_F(TrayIconTest, WhileLoadingNothingReachesTheShell) {
  int stateEvents = 0;
  tray->OnStateChanging = [&](QObject*, TPGTrayIconState&) { ++stateEvents; };
  // Between BeginLoading and Loaded every setter only stores its value. No shell call or
  // OnStateChanging event happens, though State already reads the new value.
  tray->BeginLoading();
  tray->SetIcon(ColourIcon(Qt::red));
  tray->SetDisabledIcon(ColourIcon(Qt::gray));
  tray->SetActive(true);
  tray->SetHint(QStringLiteral("loaded hint"));
  tray->SetState(tsDisabled);
  EXPECT_TRUE(platform::ShellCallsForTest().empty());
  EXPECT_EQ(stateEvents, 0);
  EXPECT_EQ(tray->State(), tsDisabled);

  // Loaded sends one add built from everything stored: the hint, plus the gray disabled icon
  // because the stored state is tsDisabled.
  tray->Loaded();
  ASSERT_EQ(platform::ShellCallsForTest().size(), 1u);
  const platform::TShellCall& add = platform::ShellCallsForTest()[0];
  EXPECT_EQ(add.Message, NIM_ADD);
  EXPECT_EQ(add.Data.szTip, "loaded hint");
  EXPECT_EQ(ColourOf(add.Data.hIcon), QColor(Qt::gray));
  EXPECT_TRUE(tray->Active());
  EXPECT_EQ(stateEvents, 0);
}

TEST_F(TrayIconTest, LoadedInactiveStaysOutOfTheTray) {
  tray->BeginLoading();
  tray->SetHint(QStringLiteral("x"));
  // Loading with Active left false sends nothing, even though a hint was set.
  tray->Loaded();
  EXPECT_TRUE(platform::ShellCallsForTest().empty());
  EXPECT_FALSE(tray->Active());
}

TEST_F(TrayIconTest, LongHintIsStoredAs64AndSentAs63Characters) {
  tray->SetActive(true);
  platform::ClearShellCallsForTest();
  QString hint;
  // Builds 100 characters cycling through a to z. Hint keeps all 100 and the record keeps the
  // first 64, while the modify and the shell's copy carry only 63.
  for (int i = 0; i < 100; ++i) hint += QChar(u'a' + i % 26);
  tray->SetHint(hint);
  EXPECT_EQ(tray->Hint(), hint);
  EXPECT_EQ(tray->IconData().szTip, hint.left(64));
  const auto modifies = CallsOf(NIM_MODIFY);
  ASSERT_EQ(modifies.size(), 1u);
  EXPECT_EQ(modifies[0].Data.szTip, hint.left(63));
  EXPECT_EQ(platform::ShellIconsForTest().at(0).Tip, hint.left(63));
}

TEST_F(TrayIconTest, HiddenHintGivesAnEmptyTipAndChangesSendNothing) {
  tray->SetHint(QStringLiteral("first"));
  tray->SetActive(true);
  platform::ClearShellCallsForTest();

  // Turning the hint off sends one modify with an empty tip, even though Hint still holds text.
  tray->SetShowHint(false);
  ASSERT_EQ(CallsOf(NIM_MODIFY).size(), 1u);
  EXPECT_TRUE(CallsOf(NIM_MODIFY)[0].Data.szTip.isEmpty());
  EXPECT_TRUE(platform::ShellIconsForTest().at(0).Tip.isEmpty());

  platform::ClearShellCallsForTest();
  // While the hint is hidden, a new hint is stored but neither sent nor copied into the record's
  // tip.
  tray->SetHint(QStringLiteral("second"));
  EXPECT_TRUE(platform::ShellCallsForTest().empty());
  EXPECT_EQ(tray->Hint(), "second");
  EXPECT_TRUE(tray->IconData().szTip.isEmpty());

  // Turning the hint back on sends the latest stored hint, not the one that was showing before.
  tray->SetShowHint(true);
  ASSERT_EQ(CallsOf(NIM_MODIFY).size(), 1u);
  EXPECT_EQ(platform::ShellIconsForTest().at(0).Tip, "second");
}

TEST_F(TrayIconTest, SameHintTwiceSendsOneUpdate) {
  tray->SetActive(true);
  platform::ClearShellCallsForTest();
  tray->SetHint(QStringLiteral("Pings: 3  Errors: 0"));
  // An unchanged hint sends nothing, so only the first of the two calls reaches the shell.
  tray->SetHint(QStringLiteral("Pings: 3  Errors: 0"));
  EXPECT_EQ(platform::ShellCallsForTest().size(), 1u);
}

TEST_F(TrayIconTest, HintSetWhileInactiveGoesWithTheAdd) {
  tray->SetHint(QStringLiteral("No pinging currently in progress"));
  EXPECT_TRUE(platform::ShellCallsForTest().empty());
  tray->SetActive(true);
  ASSERT_EQ(CallsOf(NIM_ADD).size(), 1u);
  EXPECT_EQ(CallsOf(NIM_ADD)[0].Data.szTip, "No pinging currently in progress");
}

TEST_F(TrayIconTest, NewIconIsSentWhileActive) {
  tray->SetActive(true);
  platform::ClearShellCallsForTest();
  // While active, a new icon is sent at once as a modify, and Icon returns it.
  tray->SetIcon(ColourIcon(Qt::green));
  ASSERT_FALSE(CallsOf(NIM_MODIFY).empty());
  EXPECT_EQ(ColourOf(platform::ShellIconsForTest().at(0).Icon), QColor(Qt::green));
  EXPECT_EQ(ColourOf(tray->Icon()), QColor(Qt::green));
}

// Starts from an active, enabled icon with distinct red and gray images, so a test can tell which
// image the shell received. The setup's own add is cleared from the log.
class TrayStateTest : public traytest::TrayFixture {
 protected:
  void SetUp() override {
    TrayFixture::SetUp();
    tray->SetIcon(ColourIcon(Qt::red));
    tray->SetDisabledIcon(ColourIcon(Qt::gray));
    tray->SetActive(true);
    platform::ClearShellCallsForTest();
  }
};

TEST_F(TrayStateTest, ChangeAsksTheHandlerThenShowsTheImage) {
  struct TCase {
    const char* What;
    TPGTrayIconState Asked;
    std::function<void(TPGTrayIconState&)> Handler;
    TPGTrayIconState Result;
    size_t Sends;
  };
  // The handler sees the requested state and may change it. Leaving it alone accepts the request.
  // Setting tsEnabled cancels it with no shell call. Setting tsDisabled turns a request for
  // tsAnimated into tsDisabled.
  const std::vector<TCase> cases = {
      {"accepted", tsDisabled, [](TPGTrayIconState&) {}, tsDisabled, 1},
      {"cancelled", tsDisabled, [](TPGTrayIconState& s) { s = tsEnabled; }, tsEnabled, 0},
      {"redirected", tsAnimated, [](TPGTrayIconState& s) { s = tsDisabled; }, tsDisabled, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    tray->SetState(tsEnabled);
    platform::ClearShellCallsForTest();
    std::vector<TPGTrayIconState> asked;
    tray->OnStateChanging = [&](QObject* sender, TPGTrayIconState& s) {
      EXPECT_EQ(sender, tray);
      // The handler runs before the state is stored, so State still reports the old value inside
      // it.
      EXPECT_EQ(tray->State(), tsEnabled);  // not yet changed
      asked.push_back(s);
      c.Handler(s);
    };
    tray->SetState(c.Asked);
    tray->OnStateChanging = nullptr;
    EXPECT_EQ(asked, std::vector<TPGTrayIconState>{c.Asked});
    EXPECT_EQ(tray->State(), c.Result);
    EXPECT_EQ(platform::ShellCallsForTest().size(), c.Sends);
    // The animation timer stays null in every case, including the request for tsAnimated that was
    // redirected; every case that sends ends in tsDisabled and so shows gray.
    EXPECT_EQ(tray->Animation()->Timer(), nullptr);
    if (c.Sends > 0) {
      EXPECT_EQ(ColourOf(platform::ShellIconsForTest().at(0).Icon), QColor(Qt::gray));
    }
  }
}

// Setting the current state asks the handler nothing and sends nothing.
TEST_F(TrayStateTest, SameStateAsksNothing) {
  int asked = 0;
  tray->OnStateChanging = [&](QObject*, TPGTrayIconState&) { ++asked; };
  tray->SetState(tsEnabled);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(platform::ShellCallsForTest().empty());
}

TEST_F(TrayStateTest, InactiveIconOnlyStoresTheState) {
  tray->SetActive(false);
  platform::ClearShellCallsForTest();
  int asked = 0;
  tray->OnStateChanging = [&](QObject*, TPGTrayIconState&) { ++asked; };
  // An inactive icon stores the state without asking the handler. The stored state then picks the
  // gray image for the next add.
  tray->SetState(tsDisabled);
  EXPECT_EQ(tray->State(), tsDisabled);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(platform::ShellCallsForTest().empty());
  tray->SetActive(true);
  EXPECT_EQ(ColourOf(CallsOf(NIM_ADD).at(0).Data.hIcon), QColor(Qt::gray));
}

TEST_F(TrayStateTest, AssigningStateInsideTheHandlerFails) {
  TPGTrayIcon95 other(form.get());
  other.SetActive(true);
  const QString expected =
      QStringLiteral("You cannot modify the state property in the OnStateChanging event !!!");
  struct TCase {
    const char* What;
    TPGTrayIcon95* Target;
  };
  // Assigning a state from inside OnStateChanging throws EInvalidOperation, whether the target is
  // the icon being changed or another one. When the handler catches it, the outer change still
  // completes to tsDisabled, and the other icon keeps tsEnabled.
  for (const TCase& c : {TCase{"same icon", tray}, TCase{"another icon", &other}}) {
    SCOPED_TRACE(c.What);
    tray->SetState(tsEnabled);
    QString message;
    tray->OnStateChanging = [&](QObject*, TPGTrayIconState&) {
      try {
        c.Target->SetState(tsAnimated);
      } catch (const platform::EInvalidOperation& e) {
        message = e.Message();
      }
    };
    tray->SetState(tsDisabled);
    EXPECT_EQ(message, expected);
    EXPECT_EQ(tray->State(), tsDisabled);
    EXPECT_EQ(other.State(), tsEnabled);
    tray->OnStateChanging = nullptr;
  }
  // The flag was cleared: outside a handler the state can be assigned.
  other.SetState(tsDisabled);
  EXPECT_EQ(other.State(), tsDisabled);
}

// If the exception leaves the handler, it comes out of SetState, the state stays tsEnabled and
// nothing is sent. The next change made outside a handler is accepted.
TEST_F(TrayStateTest, FailureEscapingTheHandlerLeavesTheStateAlone) {
  tray->OnStateChanging = [&](QObject*, TPGTrayIconState&) { tray->SetState(tsAnimated); };
  EXPECT_THROW(tray->SetState(tsDisabled), platform::EInvalidOperation);
  EXPECT_EQ(tray->State(), tsEnabled);
  EXPECT_TRUE(platform::ShellCallsForTest().empty());
  tray->OnStateChanging = nullptr;
  tray->SetState(tsDisabled);
  EXPECT_EQ(tray->State(), tsDisabled);
}

TEST_F(TrayIconTest, DestroyingAnActiveIconRemovesIt) {
  TPGTrayIcon95* lone = nullptr;
  // Deleting the icon and destroying its owner form must each send exactly one delete that
  // succeeds, and must empty the shell's icon list.
  for (bool viaForm : {false, true}) {
    SCOPED_TRACE(viaForm ? "form destroyed" : "tray icon destroyed");
    auto owner = std::make_unique<QWidget>();
    lone = new TPGTrayIcon95(owner.get());
    lone->SetActive(true);
    ASSERT_EQ(platform::ShellIconsForTest().size(), 1u);
    platform::ClearShellCallsForTest();
    if (viaForm) {
      owner.reset();
    } else {
      delete lone;
    }
    EXPECT_TRUE(platform::ShellIconsForTest().empty());
    ASSERT_EQ(CallsOf(NIM_DELETE).size(), 1u);
    EXPECT_TRUE(CallsOf(NIM_DELETE)[0].Result);
  }
}

TEST_F(TrayIconTest, ComponentWithoutOwnerFormWorks) {
  {
    // Without an owner form the icon still adds its record, HideApplication and ShowApplication
    // can still be called, and leaving the scope removes the record.
    TPGTrayIcon95 lone(nullptr);
    lone.SetActive(true);
    EXPECT_EQ(platform::ShellIconsForTest().size(), 1u);
    lone.HideApplication();
    lone.ShowApplication();
  }
  EXPECT_TRUE(platform::ShellIconsForTest().empty());
}

}  // namespace
