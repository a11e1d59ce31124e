// The no-tray notice on X11 (XWayland included): a window of its own, so a
// window manager that minimizes the program's windows together leaves it on
// screen. Such managers go by WM_TRANSIENT_FOR (a dialog without a parent is
// made transient for the whole program) and the window type.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "app/program_process.h"
#include "support/desktop_session.h"
#include "support/http_site.h"

namespace {

using namespace std::chrono_literals;

QString ToolOutput(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(5000)) return QString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(X11NoticeTest, HiddenStartWithoutATrayShowsTheNoticeAsAWindowOfItsOwn) {
  if (testsupport::BuiltProgram().isEmpty()) {
    GTEST_SKIP() << "the program has not been built beside the tests";
  }
  traybus::TDesktopSession session;
  if (!session.Problem().isEmpty()) {
    GTEST_SKIP() << "no X desktop: " << session.Problem().toStdString();
  }
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(testsupport::CopyBuiltProgram(dir.filePath("vimble")));
  THttpSite site;
  ASSERT_TRUE(testsupport::WriteBytes(dir.filePath("SITES.TXT"), site.Site() + "\r\n"));
  ASSERT_TRUE(testsupport::WriteBytes(dir.filePath("BRIX.INI"),
                                      "[Pinger]\r\nStart and Minimize=1\r\nSeconds Ping=600\r\n"));

  // A session bus without a tray watcher, and no X11 tray: no tray at all.
  QProcess program;
  testsupport::StartProgram(program, dir.filePath("vimble"), dir.path(),
                            {{"QT_QPA_PLATFORM", "xcb"},
                             {"DISPLAY", session.Display()},
                             {"DBUS_SESSION_BUS_ADDRESS", session.BusAddress()}});
  ASSERT_TRUE(program.waitForStarted(5000));
  ASSERT_TRUE(testsupport::WaitFor([&] { return site.RequestCount() >= 1; }, 15s));

  // The notice: a mapped top-level window with the program's title that is
  // not the main window.
  const QRegularExpression line(
      QStringLiteral(
          "^\\s*(0x[0-9a-f]+) \"Internet Vimble - 2\\.0\": \\([^)]*\\)\\s+(\\d+)x(\\d+)\\+"),
      QRegularExpression::MultilineOption);
  QString notice;
  ASSERT_TRUE(testsupport::WaitFor(
      [&] {
        const QString tree =
            ToolOutput("xwininfo", {"-display", session.Display(), "-root", "-children"});
        for (auto it = line.globalMatch(tree); it.hasNext();) {
          const QRegularExpressionMatch m = it.next();
          if (m.captured(2) == "401" && m.captured(3) == "237") continue;
          const QString info =
              ToolOutput("xwininfo", {"-display", session.Display(), "-id", m.captured(1)});
          if (info.contains("Map State: IsViewable")) {
            notice = m.captured(1);
            return true;
          }
        }
        return false;
      },
      10s))
      << "the no-tray notice is not on screen";

  const QString properties = ToolOutput("xprop", {"-display", session.Display(), "-id", notice,
                                                  "WM_TRANSIENT_FOR", "_NET_WM_WINDOW_TYPE"});
  EXPECT_TRUE(properties.contains("WM_TRANSIENT_FOR:  not found"))
      << "the notice is tied to another window:\n"
      << properties.toStdString();
  EXPECT_TRUE(properties.contains("_NET_WM_WINDOW_TYPE_NORMAL")) << properties.toStdString();
  testsupport::EndProgram(program);
}

}  // namespace
