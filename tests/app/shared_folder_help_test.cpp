// Help pressed while the current folder is a shared one (sticky and open to
// everybody, as /tmp is), where another user has put a pipe named as the help
// file: Help must come back at once and the run go on.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <atomic>
#include <thread>

#include "form_fixture.h"
#include "pinger/pinger.h"
#include "platform/gui/application.h"
#include "second_user.h"
#include "support/http_site.h"
#include "widgets/flat_button.h"

namespace {

using namespace std::chrono_literals;

class SharedFolderHelpTest : public testsupport::TFormTest {
 protected:
  void TearDown() override {
    if (!oldCurrent_.isEmpty()) QDir::setCurrent(oldCurrent_);
    TFormTest::TearDown();
  }
  QString oldCurrent_;
};

TEST_F(SharedFolderHelpTest, APipeInPlaceOfTheHelpFileNeitherBlocksHelpNorStopsTheRun) {
  testsupport::TSecondUser user;
  if (!user.Usable()) GTEST_SKIP() << user.Why().toStdString();
  const QString shared = Path("shared");
  ASSERT_TRUE(QDir().mkdir(shared));
  ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), 0711), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  const QByteArray pipe = QFile::encodeName(shared + "/VIMBLE.HLP");
  const pid_t planter = user.Fork([&] { return ::mkfifo(pipe.constData(), 0666) == 0 ? 0 : 1; });
  int status = -1;
  ASSERT_EQ(::waitpid(planter, &status, 0), planter);
  ASSERT_EQ(status, 0) << "the second user could not make the pipe";

  THttpSite site;
  WriteSites({QString::fromLatin1(site.Site())});
  platform::Application()->SetHelpFile(TOptionsMenu::HelpFileName());
  MakeForm();
  oldCurrent_ = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(shared));
  W().startButton->click();
  ASSERT_EQ(site.RequestCount(), 1);

  // Should Help wait for a writer on the pipe, this one comes after 3 s, so
  // that the test ends and says how long it took.
  std::atomic<bool> returned{false};
  std::thread writer([&] {
    for (int i = 0; i < 150 && !returned; ++i) std::this_thread::sleep_for(20ms);
    if (returned) return;
    const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  QElapsedTimer took;
  took.start();
  W().helpAction->trigger();
  returned = true;
  writer.join();
  EXPECT_LT(took.elapsed(), 1000);
  ASSERT_EQ(testsupport::ShownBoxes().size(), 1u);
  EXPECT_TRUE(testsupport::ShownBoxes()[0].Text.startsWith("Cannot find the VIMBLE.HLP file."))
      << testsupport::ShownBoxes()[0].Text.toStdString();
  EXPECT_EQ(testsupport::ShownBoxes()[0].Caption, "Help");

  M().S.ElapsedTicks = kLaunchOnNextTick;
  M().Tick();
  EXPECT_EQ(site.RequestCount(), 2);
}

}  // namespace
