// The program going into the tray and coming back: the application's
// Minimize / Restore rules with the tray icon's HideApplication /
// ShowApplication, and the fallback for a desktop without a tray.
#include <gtest/gtest.h>

#include "tray_fixture.h"

namespace {

// Ties the application's OnMinimize and OnRestore to the tray icon's HideApplication and
// ShowApplication and counts each event; it also activates the tray and shows the form, so every
// test starts from a visible, unminimized program with one icon in the shell.
class TrayApplicationTest : public traytest::TrayFixture {
 protected:
  void SetUp() override {
    TrayFixture::SetUp();
    app = platform::Application();
    ASSERT_NE(app, nullptr);
    ASSERT_FALSE(app->IsMinimized());
    // The title is saved so TearDown can put it back, and the one set here is what the no-tray
    // notice later uses as its caption.
    oldTitle = app->Title();
    app->SetTitle(QStringLiteral("Internet Vimble - 2.0"));
    // As the main window binds them.
    app->OnMinimize = [this](QObject*) {
      ++minimizes;
      tray->HideApplication();
    };
    app->OnRestore = [this](QObject*) {
      ++restores;
      tray->ShowApplication();
    };
    tray->SetActive(true);
    form->show();
  }

  void TearDown() override {
    // The handlers are unbound before the cleanup Restore, so that restore neither counts nor
    // reaches the tray, which the base TearDown destroys together with the form.
    app->OnMinimize = nullptr;
    app->OnRestore = nullptr;
    app->Restore();
    app->SetTitle(oldTitle);
    TrayFixture::TearDown();
  }

  platform::TApplication* app = nullptr;
  QString oldTitle;
  int minimizes = 0;
  int restores = 0;
};

TEST_F(TrayApplicationTest, MinimizeHidesIntoTheTrayAndRestoreBringsBack) {
  // Restoring a program that is not minimized fires no OnRestore event, so restores stays 0.
  app->Restore();  // not minimized: nothing happens
  EXPECT_EQ(restores, 0);
  EXPECT_TRUE(form->isVisible());

  app->Minimize();
  EXPECT_EQ(minimizes, 1);
  EXPECT_TRUE(app->IsMinimized());
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(platform::ShellIconsForTest().size(), 1u);  // the tray icon stays

  app->Minimize();  // already minimized: no second event
  EXPECT_EQ(minimizes, 1);

  app->Restore();
  EXPECT_EQ(restores, 1);
  EXPECT_FALSE(app->IsMinimized());
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());
  EXPECT_EQ(platform::ShellIconsForTest().size(), 1u);

  app->Restore();
  EXPECT_EQ(restores, 1);
  EXPECT_TRUE(testsupport::ShownBoxes().empty());
}

TEST_F(TrayApplicationTest, DoubleClickOnTheTrayIconRestores) {
  // A 15 ms double-click time lets the real click timer decide quickly, so WaitFor ends well
  // inside its two-second limit.
  platform::SetDoubleClickTimeHook([] { return 15; });
  tray->OnDblClick = [this](QObject*) { app->Restore(); };
  app->Minimize();
  ASSERT_FALSE(form->isVisible());
  QSystemTrayIcon* trayIcon = platform::ShellTrayIconForTest(tray->MsgWindow(), TRAY_ICON_ID);
  ASSERT_NE(trayIcon, nullptr);
  emit trayIcon->activated(QSystemTrayIcon::Trigger);
  emit trayIcon->activated(QSystemTrayIcon::DoubleClick);
  ASSERT_TRUE(traytest::WaitFor([&] { return restores > 0; }));
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(app->IsMinimized());
}

TEST_F(TrayApplicationTest, WithoutATrayTheWindowMinimizesAndSaysWhyOnce) {
  // With no tray, Minimize leaves the form visible but minimized. Over the two rounds the box
  // count stays at 1, so the notice is shown only the first time.
  platform::SetSystemTrayAvailableHook([] { return false; });
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    app->Minimize();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMinimized());
    ASSERT_EQ(testsupport::ShownBoxes().size(), 1u);
    app->Restore();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
  }
  const testsupport::TShownBox& box = testsupport::ShownBoxes()[0];
  EXPECT_EQ(box.Text,
            "No system tray is available, so Internet Vimble minimizes as an ordinary window.");
  EXPECT_EQ(box.Caption, "Internet Vimble - 2.0");
  EXPECT_EQ(box.Icon, platform::TMsgIcon::Information);
}

// ShowApplication is called on its own, without the application's Restore, and must undo both a
// plain hide and a minimize.
TEST_F(TrayApplicationTest, ShowApplicationAloneBringsTheFormBack) {
  struct TCase {
    const char* What;
    std::function<void(QWidget&)> Away;
  };
  const std::vector<TCase> cases = {
      {"hidden", [](QWidget& w) { w.hide(); }},
      {"minimized", [](QWidget& w) { w.showMinimized(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    c.Away(*form);
    tray->ShowApplication();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
  }
}

}  // namespace
