// `cmake --install` into a folder of the test's own, and the installed
// program run from there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/core/paths.h"
#include "platform/core/paths_test_hooks.h"
#include "platform/gui/help_engine.h"
#include "program_process.h"
#include "support/http_site.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

const char* const kAppId = "org.internetvimble.Vimble";

class ProgramInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString binaryDir = QStringLiteral(VIMBLE_BINARY_DIR);
    if (!QFile::exists(binaryDir + "/vimble")) {
      GTEST_SKIP() << "the program has not been built beside the tests";
    }
    ASSERT_TRUE(dir_.isValid());
    QProcess install;
    install.start(QStringLiteral(VIMBLE_CMAKE_COMMAND),
                  {"--install", binaryDir, "--prefix", Prefix()});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().constData();
  }

  QString Prefix() const { return dir_.filePath("prefix"); }
  QString Installed(const QString& path) const { return QDir(Prefix()).filePath(path); }

  QTemporaryDir dir_;
};

TEST_F(ProgramInstallTest, PutsEveryFileWhereTheDesktopAndTheProgramLookForIt) {
  const QString id = QString::fromLatin1(kAppId);
  for (const QString& path :
       {QStringLiteral("bin/vimble"), QStringLiteral("share/vimble/VIMBLE.HLP"),
        "share/applications/" + id + ".desktop", "share/metainfo/" + id + ".metainfo.xml",
        QStringLiteral("share/man/man1/vimble.1.gz"),
        QStringLiteral("share/doc/internet-vimble/changelog.gz"),
        QStringLiteral("share/doc/internet-vimble/copyright")}) {
    EXPECT_TRUE(QFileInfo(Installed(path)).isFile()) << path.toStdString();
  }
  EXPECT_TRUE(QFileInfo(Installed("bin/vimble")).isExecutable());
  // The copyright file points to the licence in /usr/share/common-licenses;
  // a second copy beside it is one too many for Debian.
  EXPECT_FALSE(QFile::exists(Installed("share/doc/internet-vimble/LICENSE")));

  // Compressed as Debian wants them (gzip -9n): a gzip header without the
  // source's name and with no time stamp, so that rebuilds give equal files.
  for (const QString& path : {QStringLiteral("share/man/man1/vimble.1.gz"),
                              QStringLiteral("share/doc/internet-vimble/changelog.gz")}) {
    const QByteArray gz = ReadBytes(Installed(path));
    ASSERT_GE(gz.size(), 10) << path.toStdString();
    EXPECT_TRUE(gz.startsWith("\x1f\x8b\x08")) << path.toStdString();
    EXPECT_EQ(gz[3] & 0x08, 0) << path.toStdString() << " holds a file name";
    EXPECT_EQ(gz.mid(4, 4), QByteArray(4, '\0')) << path.toStdString() << " holds a time stamp";
  }

  // One icon per size, each really of that size (drawn at it, not scaled).
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const QString path = QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(id);
    const QImage icon(Installed(path));
    EXPECT_EQ(icon.size(), QSize(size, size)) << path.toStdString();
  }

  // The menu entry starts the installed program and names the installed icon.
  const QByteArray entry = ReadBytes(Installed("share/applications/" + id + ".desktop"));
  EXPECT_TRUE(entry.contains("\nExec=vimble\n"));
  EXPECT_TRUE(entry.contains("\nIcon=" + id.toLatin1() + "\n"));

  // The installed program, started from a folder without the help text,
  // finds it in share/vimble.
  const QString oldCurrent = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir_.path()));
  platform::SetProgramDirectory(Installed("bin"));
  EXPECT_EQ(platform::FindHelpFile(QStringLiteral("VIMBLE.HLP")),
            Installed("share/vimble/VIMBLE.HLP"));
  platform::SetProgramDirectory(QString());
  QDir::setCurrent(oldCurrent);
}

TEST_F(ProgramInstallTest, InstalledProgramPingsTheListInItsSettingsFolder) {
  // Nothing beside the installed program: the list is the user's own.
  ASSERT_FALSE(QFile::exists(Installed("bin/SITES.TXT")));
  const QString settings = dir_.filePath("settings");
  ASSERT_TRUE(QDir().mkpath(settings));
  THttpSite a, b;
  ASSERT_TRUE(WriteBytes(settings + "/SITES.TXT", a.Site() + "\n" + b.Site() + "\n"));
  ASSERT_TRUE(
      WriteBytes(settings + "/BRIX.INI", "[Pinger]\nStart and Minimize=1\nSeconds Ping=5\n"));

  QProcess program;
  testsupport::StartProgram(program, Installed("bin/vimble"), settings);
  ASSERT_TRUE(program.waitForStarted(5000));
  EXPECT_TRUE(testsupport::WaitFor([&] { return a.CompleteRequestCount() >= 1; }, 15s))
      << program.readAllStandardError().constData();
  ASSERT_EQ(a.Requests().size(), 1);
  EXPECT_TRUE(a.Requests()[0].startsWith("GET /index.html HTTP/1.1\r\n"));
  testsupport::EndProgram(program);
  EXPECT_TRUE(ReadBytes(settings + "/BRIX.INI").contains("Seconds Ping=5"));
}

TEST_F(ProgramInstallTest, UserServiceStartsTheInstalledProgramAndPassesSystemdsCheck) {
  const QString unit = Installed("lib/systemd/user/vimble-headless.service");
  ASSERT_TRUE(QFileInfo(unit).isFile());
  EXPECT_TRUE(
      ReadBytes(unit).contains("\nExecStart=" + Installed("bin/vimble").toUtf8() + " --headless\n"))
      << ReadBytes(unit).constData();

  const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
  if (analyze.isEmpty()) {
    GTEST_SKIP() << "systemd-analyze is not installed (apt-get install systemd)";
  }
  // The check wants a runtime folder of the user's own (QTemporaryDir makes
  // it with mode 0700), and looks up the unit's manual page: the installed one.
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtime.path());
  env.insert("MANPATH", Installed("share/man") + ":");
  QProcess verify;
  verify.setProcessEnvironment(env);
  verify.setProcessChannelMode(QProcess::MergedChannels);
  verify.start(analyze, {"--user", "verify", unit});
  ASSERT_TRUE(verify.waitForFinished(60000));
  EXPECT_EQ(verify.readAll(), QByteArray());
  EXPECT_EQ(verify.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(verify.exitCode(), 0);
}

}  // namespace
