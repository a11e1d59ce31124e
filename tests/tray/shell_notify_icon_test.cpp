// The shell stand-in on its own: the add/modify/delete rules of the record and
// the mouse messages that tray activations turn into.
#include <gtest/gtest.h>

#include "tray_fixture.h"

namespace {

using platform::NIF_ICON;
using platform::NIF_MESSAGE;
using platform::NIF_TIP;
using platform::NIM_ADD;
using platform::NIM_DELETE;
using platform::NIM_MODIFY;
using traytest::ColourIcon;
using traytest::ColourOf;
using traytest::TMessageSpy;

// The callback message and icon id that every record built by Record carries. Posted mouse
// messages are checked against them.
constexpr uint32_t kCallback = 1124;
constexpr uint32_t kId = 7;
// With these flags, a record sets its callback message, icon and tip all at once.
constexpr uint32_t kAll = NIF_MESSAGE | NIF_ICON | NIF_TIP;

class ShellNotifyIconTest : public ::testing::Test {
 protected:
  // Each test starts with an empty log of shell calls.
  void SetUp() override { platform::ClearShellCallsForTest(); }
  // The window is destroyed first, so its icon records go with it. Pending posted messages then
  // run before the log is cleared for the next test.
  void TearDown() override {
    window.reset();
    platform::ProcessMessages();
    platform::ClearShellCallsForTest();
  }

  // Builds a record for the fixture's window and kId. As the tests below show, a modify changes
  // only the fields that flags name.
  platform::TNotifyIconData Record(uint32_t flags, const QString& tip = QString(),
                                   const QIcon& icon = QIcon()) {
    platform::TNotifyIconData data;
    data.hWnd = window.get();
    data.uID = kId;
    data.uFlags = flags;
    data.uCallbackMessage = kCallback;
    data.hIcon = icon;
    data.szTip = tip;
    return data;
  }

  // A plain QObject serves as the window; the shell tells records apart by this pointer together
  // with the id.
  std::unique_ptr<QObject> window = std::make_unique<QObject>();
};

TEST_F(ShellNotifyIconTest, AddModifyDeleteFollowTheShellRules) {
  // One step per shell call, with the expected result and what the single record holds afterwards.
  struct TStep {
    const char* What;
    uint32_t Message;
    uint32_t Flags;
    QString Tip;
    QColor Colour;
    bool Result;
    size_t IconsAfter;
    QString TipAfter;
    QColor ColourAfter;
  };
  const QColor red(Qt::red), blue(Qt::blue);
  // A second add with the same key is refused and the first record is kept. A modify changes only
  // the fields its flags name, so "modify tip only" keeps red and "modify icon only" keeps the tip
  // "tip".
  const std::vector<TStep> steps = {
      {"modify before add", NIM_MODIFY, kAll, "x", red, false, 0, "", QColor()},
      {"delete before add", NIM_DELETE, 0, "", QColor(), false, 0, "", QColor()},
      {"add", NIM_ADD, kAll, "first", red, true, 1, "first", red},
      {"add twice", NIM_ADD, kAll, "second", blue, false, 1, "first", red},
      {"modify tip only", NIM_MODIFY, NIF_TIP, "tip", blue, true, 1, "tip", red},
      {"modify icon only", NIM_MODIFY, NIF_ICON, "ignored", blue, true, 1, "tip", blue},
      {"unknown message", 9, kAll, "", red, false, 1, "tip", blue},
      {"delete", NIM_DELETE, 0, "", QColor(), true, 0, "", QColor()},
      {"delete twice", NIM_DELETE, 0, "", QColor(), false, 0, "", QColor()},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    // An invalid colour means the record carries no icon.
    const QIcon icon = step.Colour.isValid() ? ColourIcon(step.Colour) : QIcon();
    EXPECT_EQ(platform::Shell_NotifyIconA(step.Message, Record(step.Flags, step.Tip, icon)),
              step.Result);
    const auto icons = platform::ShellIconsForTest();
    ASSERT_EQ(icons.size(), step.IconsAfter);
    if (!icons.empty()) {
      EXPECT_EQ(icons[0].Window, window.get());
      EXPECT_EQ(icons[0].ID, kId);
      EXPECT_EQ(icons[0].Tip, step.TipAfter);
      EXPECT_EQ(ColourOf(icons[0].Icon), step.ColourAfter);
    }
  }
  // Every call is logged with its result.
  ASSERT_EQ(platform::ShellCallsForTest().size(), steps.size());
  // Index 3 is "add twice", so the log keeps refused calls as well.
  EXPECT_FALSE(platform::ShellCallsForTest()[3].Result);
}

// A record needs a window: one without a window is refused, and nothing is stored.
TEST_F(ShellNotifyIconTest, RecordWithoutWindowIsRefused) {
  platform::TNotifyIconData data = Record(kAll);
  data.hWnd = nullptr;
  EXPECT_FALSE(platform::Shell_NotifyIconA(NIM_ADD, data));
  EXPECT_TRUE(platform::ShellIconsForTest().empty());
}

// A 100-character tip is stored, and shown, as its first 63 characters.
TEST_F(ShellNotifyIconTest, TipIsCutTo63Characters) {
  const QString tip(100, QLatin1Char('t'));
  ASSERT_TRUE(platform::Shell_NotifyIconA(NIM_ADD, Record(kAll, tip)));
  EXPECT_EQ(platform::ShellIconsForTest().at(0).Tip, tip.left(63));
  // Each record is mirrored by a QSystemTrayIcon found by window and id, and it shows the same cut
  // tip.
  QSystemTrayIcon* trayIcon = platform::ShellTrayIconForTest(window.get(), kId);
  ASSERT_NE(trayIcon, nullptr);
  EXPECT_EQ(trayIcon->toolTip(), tip.left(63));
  // The desktop gets an image even for an empty record, so the slot can be
  // clicked; the record itself stays empty.
  EXPECT_FALSE(trayIcon->icon().isNull());
  EXPECT_TRUE(platform::ShellIconsForTest().at(0).Icon.isNull());
}

// The same window with another id, and another window with the same id, each make a new record.
// Deleting the middle one leaves the others in their order.
TEST_F(ShellNotifyIconTest, IconsAreKeyedByWindowAndId) {
  QObject other;
  ASSERT_TRUE(platform::Shell_NotifyIconA(NIM_ADD, Record(kAll, "a")));
  platform::TNotifyIconData second = Record(kAll, "b");
  second.uID = kId + 1;
  ASSERT_TRUE(platform::Shell_NotifyIconA(NIM_ADD, second));
  platform::TNotifyIconData third = Record(kAll, "c");
  third.hWnd = &other;
  ASSERT_TRUE(platform::Shell_NotifyIconA(NIM_ADD, third));
  ASSERT_EQ(platform::ShellIconsForTest().size(), 3u);
  ASSERT_TRUE(platform::Shell_NotifyIconA(NIM_DELETE, second));
  const auto icons = platform::ShellIconsForTest();
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].Tip, "a");
  EXPECT_EQ(icons[1].Tip, "c");
  // Deleting third removes the record of other before other goes out of scope.
  ASSERT_TRUE(platform::Shell_NotifyIconA(NIM_DELETE, third));
}

// Destroying the window alone removes its record, with no NIM_DELETE call.
TEST_F(ShellNotifyIconTest, DestroyedWindowTakesItsIconAlong) {
  ASSERT_TRUE(platform::Shell_NotifyIconA(NIM_ADD, Record(kAll, "gone soon")));
  window.reset();
  EXPECT_TRUE(platform::ShellIconsForTest().empty());
}

TEST_F(ShellNotifyIconTest, ActivationsArePostedAsMouseMessages) {
  struct TCase {
    QSystemTrayIcon::ActivationReason Reason;
    std::vector<intptr_t> Mouse;
  };
  // Each activation reason maps to the mouse messages posted to the window; a middle click posts
  // none.
  const std::vector<TCase> cases = {
      {QSystemTrayIcon::Trigger, {platform::WM_LBUTTONDOWN, platform::WM_LBUTTONUP}},
      {QSystemTrayIcon::DoubleClick, {platform::WM_LBUTTONDBLCLK}},
      {QSystemTrayIcon::Context, {platform::WM_RBUTTONDOWN, platform::WM_RBUTTONUP}},
      {QSystemTrayIcon::MiddleClick, {}},
  };
  TMessageSpy spy(window.get());
  ASSERT_TRUE(platform::Shell_NotifyIconA(NIM_ADD, Record(kAll)));
  QSystemTrayIcon* trayIcon = platform::ShellTrayIconForTest(window.get(), kId);
  ASSERT_NE(trayIcon, nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Reason));
    spy.Messages.clear();
    // Emitting activated stands in for a click on the desktop.
    emit trayIcon->activated(c.Reason);
    // Posted, not sent: nothing arrives before the loop runs.
    EXPECT_TRUE(spy.Messages.empty());
    platform::ProcessMessages();
    std::vector<TMessageSpy::TMessage> expected;
    // Each expected message carries the callback message, the icon id and the mouse code.
    for (intptr_t m : c.Mouse) expected.push_back({kCallback, kId, m});
    EXPECT_EQ(spy.Messages, expected);
  }
}

// Without NIF_MESSAGE a record has no callback, so activations post nothing. A delete also drops
// the tray icon object.
TEST_F(ShellNotifyIconTest, NoCallbackWithoutMessageFlagOrAfterDelete) {
  TMessageSpy spy(window.get());
  ASSERT_TRUE(platform::Shell_NotifyIconA(NIM_ADD, Record(NIF_ICON | NIF_TIP)));
  QSystemTrayIcon* trayIcon = platform::ShellTrayIconForTest(window.get(), kId);
  ASSERT_NE(trayIcon, nullptr);
  emit trayIcon->activated(QSystemTrayIcon::Trigger);
  platform::ProcessMessages();
  EXPECT_TRUE(spy.Messages.empty());

  // A later modify can name the callback.
  ASSERT_TRUE(platform::Shell_NotifyIconA(NIM_MODIFY, Record(NIF_MESSAGE)));
  emit trayIcon->activated(QSystemTrayIcon::DoubleClick);
  platform::ProcessMessages();
  EXPECT_EQ(spy.Messages.size(), 1u);

  // Record(0) still carries the window and kId, which is all a delete needs.
  ASSERT_TRUE(platform::Shell_NotifyIconA(NIM_DELETE, Record(0)));
  EXPECT_EQ(platform::ShellTrayIconForTest(window.get(), kId), nullptr);
}

// A hook set by tests decides whether a tray is available. An empty hook gives back Qt's own
// answer.
TEST(SystemTrayAvailableTest, TestsCanOverrideTheDesktop) {
  platform::SetSystemTrayAvailableHook([] { return true; });
  EXPECT_TRUE(platform::SystemTrayAvailable());
  platform::SetSystemTrayAvailableHook([] { return false; });
  EXPECT_FALSE(platform::SystemTrayAvailable());
  platform::SetSystemTrayAvailableHook({});
  EXPECT_EQ(platform::SystemTrayAvailable(), QSystemTrayIcon::isSystemTrayAvailable());
}

}  // namespace
