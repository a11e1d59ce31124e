#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/kit_app.h"
#include "platform/gui/application.h"

namespace {

// Applying the settings component: the help file found beside the current
// directory wins, else the bare file name stays; the title replaces the
// application's; bound events are installed, unbound ones leave the slots.
TEST(KitAppTest, AppliesHelpFileTitleAndEvents) {
  platform::TApplication* app = platform::Application();
  const QString oldDir = QDir::currentPath();
  struct TCase {
    const char* Name;
    bool FilePresent;
    const char* Expected;
  } cases[] = {{"no help file here", false, "VIMBLE.HLP"},
               {"help file in the current directory", true, "Vimble.hlp"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir dir;
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    if (c.FilePresent) {
      QFile f("Vimble.hlp");
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    app->SetTitle("Internet Vimble");
    app->SetHelpFile("C:\\WINDOWS\\VIMBLE.HLP");
    app->OnRestore = nullptr;
    int minimized = 0;
    TKitApp kit;
    EXPECT_EQ(kit.HelpFile, "C:\\WINDOWS\\VIMBLE.HLP");  // copied at creation
    kit.HelpFile = "Vimble.hlp";
    kit.Title = "Internet Vimble - 2.0";
    kit.OnMinimize = [&](QObject*) { ++minimized; };
    kit.Loaded();
    EXPECT_EQ(app->HelpFile(), c.Expected);
    EXPECT_EQ(app->Title(), "Internet Vimble - 2.0");
    ASSERT_TRUE(app->OnMinimize);
    app->OnMinimize(app);
    EXPECT_EQ(minimized, 1);
    EXPECT_FALSE(app->OnRestore);
    app->OnMinimize = nullptr;
  }
  QDir::setCurrent(oldDir);
}

TEST(KitAppTest, AnEmptyTitleLeavesTheApplicationsTitle) {
  platform::TApplication* app = platform::Application();
  app->SetTitle("Internet Vimble");
  TKitApp kit;
  kit.Loaded();
  EXPECT_EQ(app->Title(), "Internet Vimble");
}

}  // namespace
