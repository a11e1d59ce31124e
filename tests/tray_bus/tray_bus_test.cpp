// The program on a desktop whose tray is a StatusNotifierItem host on the
// session bus: the real program under an X server of the test's own, with a
// private session bus and a stand-in watcher and host in the test process.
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

#include "platform/core/private_profile.h"
#include "support/desktop_session.h"
#include "support/http_site.h"
#include "support/sni_stand_in.h"

namespace {

using traybus::TMenuEntry;

const QString kWindowTitle = QStringLiteral("Internet Vimble - 2.0");
const QString kWindowSize = QStringLiteral("401x237");

// Runs the event loop (the stand-in answers the program from it) until the
// condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int ms) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  return true;
}

class TrayBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString binaryDir = QStringLiteral(VIMBLE_BINARY_DIR);
    if (!QFile::exists(binaryDir + "/vimble")) {
      GTEST_SKIP() << "the program has not been built beside the tests";
    }
    session = std::make_unique<traybus::TDesktopSession>();
    if (!session->Problem().isEmpty()) {
      GTEST_SKIP() << "no desktop for the bus tray tests: " << session->Problem().toStdString();
    }
    standIn = std::make_unique<traybus::TStatusNotifierStandIn>(session->BusAddress());
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::copy(binaryDir + "/vimble", dir.filePath("vimble")));
    QFile sites(dir.filePath("SITES.TXT"));
    ASSERT_TRUE(sites.open(QIODevice::WriteOnly));
    sites.write(site.Site() + "\r\n");
    // Pings once at start-up, then goes to the tray; the next ping is far
    // beyond the test.
    QFile ini(dir.filePath("BRIX.INI"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Pinger]\r\nStart and Minimize=1\r\nSeconds Ping=600\r\n");
  }

  void TearDown() override {
    if (program.state() != QProcess::NotRunning) {
      program.terminate();
      if (!program.waitForFinished(5000)) program.kill();
      program.waitForFinished(3000);
    }
    standIn.reset();
    session.reset();
  }

  void StartProgram() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", session->Display());
    env.insert("DBUS_SESSION_BUS_ADDRESS", session->BusAddress());
    env.insert("WINDIR", dir.path());
    env.remove("WAYLAND_DISPLAY");
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(dir.path());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(dir.filePath("vimble"), {});
    ASSERT_TRUE(program.waitForStarted(5000));
  }

  std::optional<bool> WindowMapped() const {
    return session->WindowMapped(kWindowTitle, kWindowSize);
  }

  // The program registers its item, pings once and hides into the tray.
  void WaitUntilInTheTray() {
    ASSERT_TRUE(WaitFor([&] { return !standIn->Items().isEmpty(); }, 15000))
        << "the item never registered";
    ASSERT_TRUE(WaitFor([&] { return site.RequestCount() >= 1; }, 15000));
    ASSERT_TRUE(WaitFor([&] { return WindowMapped() == false; }, 5000))
        << "the window did not go into the tray";
  }

  const TMenuEntry* Entry(const std::vector<TMenuEntry>& menu, const QString& label) {
    for (const TMenuEntry& e : menu) {
      if (e.Label == label) return &e;
    }
    return nullptr;
  }

  std::unique_ptr<traybus::TDesktopSession> session;
  std::unique_ptr<traybus::TStatusNotifierStandIn> standIn;
  QTemporaryDir dir;
  THttpSite site;
  QProcess program;
};

TEST_F(TrayBusTest, ItemRegistersWithItsTitleAndActivateRestoresTheProgram) {
  ASSERT_TRUE(standIn->Start());
  StartProgram();
  WaitUntilInTheTray();
  EXPECT_EQ(standIn->ItemProperty("Title").toString(), "Internet Vimble");
  EXPECT_EQ(standIn->ItemProperty("Status").toString(), "Active");
  // The tooltip carries the hint: the counts after the one ping.
  EXPECT_EQ(standIn->ToolTipTitle(), "1 Pings");

  // One Activate (a host's click) brings the window back.
  ASSERT_TRUE(standIn->Activate());
  EXPECT_TRUE(WaitFor([&] { return WindowMapped() == true; }, 5000))
      << "Activate did not restore the window";
}

TEST_F(TrayBusTest, ExportedMenuHoldsTheItemsAndRunsTheChosenOne) {
  ASSERT_TRUE(standIn->Start());
  StartProgram();
  WaitUntilInTheTray();

  std::vector<TMenuEntry> menu = standIn->Menu();
  QStringList labels;
  for (const TMenuEntry& e : menu) labels << (e.Type == "separator" ? "-" : e.Label);
  const QStringList expected = {"Restore Vimble",
                                "Ping Now",
                                "History...",
                                "-",
                                "Ping at random intervals",
                                "Rapid ping recovery",
                                "Randomly choose site",
                                "Ping over HTTPS",
                                "Ping and minimize on startup",
                                "Rough pinging  (non-stop)",
                                "On ping failure, change site",
                                "Show animation",
                                "Bring to top on failure",
                                "Notify when the connection goes down",
                                "Kill Vimble after 10 Errors",
                                "Track time statistics",
                                "Display rude comments",
                                "-",
                                "About Kestrova95",
                                "Help",
                                "Exit"};
  EXPECT_EQ(labels, expected);
  // The check marks are the program's own.
  struct TCheck {
    const char* Label;
    int State;
  };
  for (const TCheck& c : std::vector<TCheck>{{"Ping and minimize on startup", 1},
                                             {"Show animation", 1},
                                             {"Rapid ping recovery", 0},
                                             {"Display rude comments", 1}}) {
    SCOPED_TRACE(c.Label);
    const TMenuEntry* e = Entry(menu, c.Label);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ToggleType, "checkmark");
    EXPECT_EQ(e->ToggleState, c.State);
  }

  // "Ping Now" pings at once.
  const TMenuEntry* pingNow = Entry(menu, "Ping Now");
  ASSERT_NE(pingNow, nullptr);
  ASSERT_TRUE(standIn->ChooseMenuEntry(pingNow->Id));
  EXPECT_TRUE(WaitFor([&] { return site.RequestCount() >= 2; }, 5000));

  // A check item flips once, and the host sees the new mark.
  const TMenuEntry* rude = Entry(menu, "Display rude comments");
  ASSERT_NE(rude, nullptr);
  const int rudeId = rude->Id;
  ASSERT_TRUE(standIn->ChooseMenuEntry(rudeId));
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::vector<TMenuEntry> now = standIn->Menu();
        const TMenuEntry* e = Entry(now, "Display rude comments");
        return e != nullptr && e->ToggleState == 0;
      },
      5000));

  // "Exit" ends the program, which saves the flipped option.
  menu = standIn->Menu();
  const TMenuEntry* exitEntry = Entry(menu, "Exit");
  ASSERT_NE(exitEntry, nullptr);
  standIn->ChooseMenuEntry(exitEntry->Id);
  ASSERT_TRUE(WaitFor([&] { return program.state() == QProcess::NotRunning; }, 10000));
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "Diplay Rude Comments", "",
                                              dir.filePath("BRIX.INI")),
            "0");
}

TEST_F(TrayBusTest, WatcherTwoSecondsLateStillGetsTheItemAndTheProgramMovesIntoIt) {
  StartProgram();
  // Meanwhile the program pings and, with no tray anywhere, minimizes as an
  // ordinary window (still mapped: this X server has no window manager).
  QThread::msleep(2000);
  ASSERT_TRUE(WaitFor([&] { return site.RequestCount() >= 1; }, 10000));
  EXPECT_EQ(WindowMapped(), true);
  EXPECT_TRUE(standIn->Items().isEmpty());

  ASSERT_TRUE(standIn->Start());
  WaitUntilInTheTray();
  EXPECT_EQ(standIn->ItemProperty("Title").toString(), "Internet Vimble");
  ASSERT_TRUE(standIn->Activate());
  EXPECT_TRUE(WaitFor([&] { return WindowMapped() == true; }, 5000));
}

TEST_F(TrayBusTest, RestartedWatcherGetsTheItemAgain) {
  ASSERT_TRUE(standIn->Start());
  StartProgram();
  ASSERT_TRUE(WaitFor([&] { return !standIn->Items().isEmpty(); }, 15000));

  standIn->Stop();
  ASSERT_TRUE(standIn->Start());
  ASSERT_TRUE(WaitFor([&] { return !standIn->Items().isEmpty(); }, 5000))
      << "the item did not register with the restarted watcher";
  EXPECT_EQ(standIn->ItemProperty("Title").toString(), "Internet Vimble");
}

}  // namespace
