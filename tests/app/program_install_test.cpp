// `cmake --install` into a folder of the test's own, and the installed
// program run from there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "http_site.h"
#include "platform/core/paths.h"
#include "platform/core/paths_test_hooks.h"
#include "platform/gui/help_engine.h"
#include "program_process.h"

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
        QStringLiteral("share/man/man1/vimble.1"),
        QStringLiteral("share/doc/internet-vimble/LICENSE"),
        QStringLiteral("share/doc/internet-vimble/copyright")}) {
    EXPECT_TRUE(QFileInfo(Installed(path)).isFile()) << path.toStdString();
  }
  EXPECT_TRUE(QFileInfo(Installed("bin/vimble")).isExecutable());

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

}  // namespace
