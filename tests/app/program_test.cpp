// The real program, started as a process from a folder of its own.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/core/private_profile.h"
#include "program_process.h"
#include "support/http_site.h"

namespace {

using Clock = std::chrono::steady_clock;

// Turns a steady_clock duration into fractional seconds, so that gaps can be printed with %.2f and
// checked against tolerances in seconds.
double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Runs the built binary from its own temporary folder against three local sites, times the first
// three pings, then sends SIGTERM and reads back the settings it saved on the way out.
TEST(ProgramTest, PingsAtStartUpInTurnAndSavesItsSettingsOnSigterm) {
  if (testsupport::BuiltProgram().isEmpty()) {
    GTEST_SKIP() << "the program has not been built beside the tests";
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The copy sits in the temporary folder, which is also its working directory, so it finds the
  // SITES.TXT and BRIX.INI written next to it.
  ASSERT_TRUE(testsupport::CopyBuiltProgram(dir.filePath("vimble")));

  THttpSite a, b, c;
  {
    QFile sites(dir.filePath("SITES.TXT"));
    ASSERT_TRUE(sites.open(QIODevice::WriteOnly));
    sites.write(a.Site() + "\r\n" + b.Site() + "\r\n" + c.Site() + "\r\n");
    QFile ini(dir.filePath("BRIX.INI"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Start and Minimize=1 makes the program begin pinging with no click, and Seconds Ping=5 sets
    // the wait that the gaps below are measured against.
    ini.write("[Pinger]\r\nStart and Minimize=1\r\nSeconds Ping=5\r\n");
  }

  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The offscreen platform lets the window come up without a display, and WINDIR points the
  // settings folder at the temporary folder.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("WINDIR", dir.path());
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(dir.path());
  // Taken before start(), so the first gap also includes the process launch.
  const Clock::time_point started = Clock::now();
  program.start(dir.filePath("vimble"), {});
  ASSERT_TRUE(program.waitForStarted(5000));

  // Expected total is about 1.1 + 6 + 6 = 13.1 s, so 25 s leaves room; polling every 20 ms keeps
  // the arrival times themselves unaffected.
  const Clock::time_point deadline = started + std::chrono::seconds(25);
  while (c.RequestCount() < 1 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(a.RequestCount(), 1);
  ASSERT_EQ(b.RequestCount(), 1);
  ASSERT_EQ(c.RequestCount(), 1);
  // Each gap uses the sites' own arrival stamps rather than the polling loop, so the 20 ms poll
  // step does not enter the measurement.
  const double first = Seconds(a.Arrivals()[0] - started);
  const double second = Seconds(b.Arrivals()[0] - a.Arrivals()[0]);
  const double third = Seconds(c.Arrivals()[0] - b.Arrivals()[0]);
  // Splash (0.6 s) plus the delayed start-up (0.5 s); then a wait of five
  // seconds plus the tick on which the countdown shows 0.
  std::printf("first request after %.2f s, then %.2f s and %.2f s apart\n", first, second, third);
  EXPECT_GT(first, 1.0);
  EXPECT_LT(first, 3.0);
  EXPECT_NEAR(second, 6.0, 0.6);
  EXPECT_NEAR(third, 6.0, 0.6);

  // SIGTERM while the program waits for its next ping.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const Clock::time_point termSent = Clock::now();
  // On Unix QProcess::terminate() sends SIGTERM.
  program.terminate();  // SIGTERM
  ASSERT_TRUE(program.waitForFinished(5000));
  const double ended = Seconds(Clock::now() - termSent);
  std::printf("ended %.2f s after SIGTERM\n", ended);
  EXPECT_LT(ended, 1.0);
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);

  const QString ini = dir.filePath("BRIX.INI");
  // A key missing from the rewritten file reads back as "<absent>", so each check proves the
  // SIGTERM path wrote that key; the key name is streamed into the failure message.
  const char* keys[] = {
      "Seconds Ping",     "Timeout",
      "Stop After",       "Random",
      "Random Site",      "Start and Minimize",
      "Change on fail",   "Rough ping",
      "Rapid Recovery",   "Animation",
      "Top on failure",   "Kill after 10 timeouts",
      "Track time stats", "Diplay Rude Comments",
      "Notify",           "HTTPS",
  };
  for (const char* key : keys) {
    EXPECT_NE(platform::GetPrivateProfileString("Pinger", key, "<absent>", ini), "<absent>") << key;
  }
  // The two values written before the start come back unchanged, so the save kept the loaded
  // values rather than writing defaults.
  EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "Seconds Ping", "", ini), "5");
  EXPECT_EQ(platform::GetPrivateProfileString("Pinger", "Start and Minimize", "", ini), "1");
}

}  // namespace
