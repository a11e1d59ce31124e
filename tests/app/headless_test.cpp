// `vimble --headless`, the real program run as a service would run it: no
// display of any kind in its environment, its output read from a pipe.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "headless_fixture.h"
#include "support/http_site.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ReadBytes;
using testsupport::WaitFor;
using testsupport::WriteBytes;

class HeadlessTest : public testsupport::THeadlessFixture {};

TEST_F(HeadlessTest, CountThreePrintsEveryLogLineAndAStatusLineAfterEachPing) {
  THttpSite site;
  WriteSites({site.Site()});
  WriteIni("Track time stats=0\r\n");
  Start({"--count", "3"});
  ASSERT_EQ(Finish(), 0);
  const QStringList lines = Lines();
  ASSERT_EQ(lines.size(), 21) << lines.join('|').toStdString();
  for (int ping = 0; ping < 3; ++ping) {
    SCOPED_TRACE(ping);
    const QStringList mine = lines.mid(ping * 7, 7);
    EXPECT_EQ(mine.mid(0, 5),
              (QStringList{"Connecting to " + site.Site(), "Opening connection", "Sending commands",
                           "Connection closed", "Connection closed"}));
    EXPECT_TRUE(mine[5].startsWith("Ping sent on ")) << mine[5].toStdString();
    EXPECT_EQ(mine[6], QStringLiteral("Status:  | %1 Pings").arg(ping + 1));
  }
  // Nothing of the window's: no placeholder lines, and no settings written.
  EXPECT_FALSE(lines.contains("Right click for menu"));
  EXPECT_EQ(ReadBytes(QDir(Settings()).filePath("BRIX.INI")),
            "[Pinger]\r\nRough ping=1\r\nTrack time stats=0\r\n");
  EXPECT_EQ(site.RequestCount(), 3);
  // Beside the window, never in its way: no lock or socket of the window's.
  EXPECT_TRUE(QDir(dir_.filePath("runtime")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

// How a headless run ends, and with which status.
TEST_F(HeadlessTest, TheExitStatusSaysHowTheRunEnded) {
  THttpSite good;
  const QByteArray refused = "127.0.0.1:" + QByteArray::number(testsupport::RefusedPort());
  const struct {
    const char* Name;
    QList<QByteArray> Sites;
    QByteArray Keys;
    QStringList Arguments;
    int Status;
    QString LastStatus;
  } cases[] = {
      {"count, none succeeded", {refused}, "", {"--count", "2"}, 1, " | 0 Pings,  2 errors"},
      {"count, one of two succeeded",
       {refused, good.Site()},
       "",
       {"--count=2"},
       0,
       " | 1 Pings,  1 errors"},
      {"Stop After",
       {good.Site()},
       "Stop After=2\r\n",
       {},
       0,
       "Stopped after 2 pings... | 1 Pings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    out_.clear();
    WriteSites(c.Sites);
    WriteIni(c.Keys);
    Start(c.Arguments);
    EXPECT_EQ(Finish(), c.Status);
    const QStringList lines = Lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith("Status: ")) << lines.last().toStdString();
    EXPECT_TRUE(lines.last().endsWith(c.LastStatus)) << lines.last().toStdString();
  }
}

TEST_F(HeadlessTest, TheKillOptionEndsTheRunWithStatusOneAndNoticesArePrinted) {
  const QByteArray refused = "127.0.0.1:" + QByteArray::number(testsupport::RefusedPort());
  WriteSites({refused});
  WriteIni("Kill after 10 timeouts=1\r\nNotify=1\r\n");
  Start({});
  EXPECT_EQ(Finish(30s), 1);
  const QStringList lines = Lines();
  EXPECT_EQ(lines.filter(QRegularExpression("^Error: ")).size(), 11);
  EXPECT_EQ(lines
                .filter(QRegularExpression("^Internet connection lost - Last error: "
                                           "\\[10061\\] Connection refused$"))
                .size(),
            1)
      << lines.join('|').toStdString();
}

TEST_F(HeadlessTest, ASignalDuringAPingEndsItAtOnceWithoutAPlatformPlugin) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    out_.clear();
    THttpSite silent(THttpSite::TMode::Silent);
    WriteSites({silent.Site()});
    WriteIni("Timeout=0\r\n");
    Start({});
    ASSERT_TRUE(WaitForLine("Sending commands"));
    // No display connection of any kind: no platform plugin was loaded.
    const QByteArray maps = ReadBytes(QStringLiteral("/proc/%1/maps").arg(process_.processId()));
    ASSERT_FALSE(maps.isEmpty());
    EXPECT_FALSE(maps.contains("/platforms/libq")) << "a platform plugin is mapped";
    QElapsedTimer took;
    took.start();
    ::kill(static_cast<pid_t>(process_.processId()), sig);
    EXPECT_EQ(Finish(5s), 0);
    EXPECT_LT(took.elapsed(), 1000);
  }
}

TEST_F(HeadlessTest, UnreadableFilesAreSaidOnStandardErrorAndTheRunGoesOn) {
  THttpSite site;
  WriteSites({site.Site()});
  // A folder in place of BRIX.INI: the defaults apply.
  QDir(Settings()).mkdir("BRIX.INI");
  Start({"--count", "1"});
  EXPECT_EQ(Finish(), 0);
  const QString errors = QString::fromUtf8(process_.readAllStandardError());
  EXPECT_TRUE(errors.contains("vimble: Settings file " + QDir(Settings()).filePath("BRIX.INI") +
                              " cannot be read - using defaults"))
      << errors.toStdString();
  EXPECT_TRUE(QFileInfo(QDir(Settings()).filePath("BRIX.INI")).isDir());
}

// A URL copied from the address bar is pinged as written, with its own path
// and query, also with "Ping over HTTPS" on; a comment and a line with
// another scheme are no sites, and only the second is said.
TEST_F(HeadlessTest, AUrlInTheSiteListIsPingedAsWritten) {
  THttpSite site;
  const QByteArray url = "http://127.0.0.1:" + QByteArray::number(site.Port()) + "/x.html?q=1";
  WriteSites({"# my sites", "ftp://127.0.0.1/", url});
  WriteIni("HTTPS=1\r\n");
  Start({"--count", "1"});
  ASSERT_EQ(Finish(), 0);
  const QStringList lines = Lines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.first(), "Connecting to " + url);
  ASSERT_EQ(site.Requests().size(), 1);
  EXPECT_TRUE(site.Requests()[0].startsWith("GET /x.html?q=1 HTTP/1.1\r\n"))
      << site.Requests()[0].toStdString();
  EXPECT_EQ(QString::fromUtf8(process_.readAllStandardError()),
            "vimble: SITES.TXT has 1 line with a scheme other than http:// or https:// - skipping "
            "it\n");
}

// tinyproxy run in the foreground from a scratch folder of its own (open to
// all: it drops root for nobody), listening on 127.0.0.1.
class TTinyproxy {
 public:
  TTinyproxy() {
    if (QStandardPaths::findExecutable(QStringLiteral("tinyproxy")).isEmpty()) {
      why_ = "tinyproxy is not installed (apt-get install tinyproxy)";
      return;
    }
    if (!dir_.isValid() || !QFile::setPermissions(dir_.path(), QFileDevice::Permissions(0x7777))) {
      why_ = "no scratch folder for tinyproxy";
      return;
    }
    port_ = testsupport::RefusedPort();
    const QString conf = dir_.filePath("t.conf");
    WriteBytes(conf, QStringLiteral("User nobody\nGroup nogroup\nPort %1\nListen 127.0.0.1\n"
                                    "Allow 127.0.0.1\nLogFile \"%2\"\nLogLevel Info\n"
                                    "Timeout 10\n")
                         .arg(port_)
                         .arg(dir_.filePath("t.log"))
                         .toUtf8());
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("tinyproxy"), {"-d", "-c", conf});
    const bool listens = WaitFor(
        [&] {
          sockaddr_in address = {};
          address.sin_family = AF_INET;
          address.sin_port = htons(port_);
          address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          const bool connected =
              ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
          ::close(fd);
          return connected;
        },
        5s);
    if (!listens) why_ = "tinyproxy did not start: " + process_.readAll().toStdString();
  }
  ~TTinyproxy() {
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
    process_.waitForFinished();
  }
  TTinyproxy(const TTinyproxy&) = delete;
  TTinyproxy& operator=(const TTinyproxy&) = delete;

  const std::string& Why() const { return why_; }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

 private:
  QTemporaryDir dir_;
  QProcess process_;
  uint16_t port_ = 0;
  std::string why_;
};

// tinyproxy answers "500 Unable to connect" with a page of its own when the
// site cannot be reached: that is no answer of the site.
TEST_F(HeadlessTest, ThroughTinyproxyOnlyTheSitesOwnAnswerIsASuccess) {
  TTinyproxy proxy;
  if (!proxy.Why().empty()) GTEST_SKIP() << proxy.Why();
  THttpSite good;
  const QByteArray refused = "127.0.0.1:" + QByteArray::number(testsupport::RefusedPort());
  const struct {
    const char* Name;
    QByteArray Site;
    int Status;
    QString Line;
  } cases[] = {
      {"the site refuses", refused, 1, "Error: Proxy could not reach the site (500)"},
      {"the site answers", good.Site(), 0, "Ping sent on "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    out_.clear();
    WriteSites({c.Site});
    WriteIni("");
    Start({"--count", "1"}, {{"http_proxy", proxy.Url()}, {"no_proxy", ""}, {"NO_PROXY", ""}});
    EXPECT_EQ(Finish(), c.Status);
    const QStringList lines = Lines();
    EXPECT_EQ(lines.filter(QRegularExpression("^(Error: |Ping sent on )")).size(), 1)
        << lines.join('|').toStdString();
    EXPECT_FALSE(
        lines.filter(QRegularExpression("^" + QRegularExpression::escape(c.Line))).isEmpty())
        << lines.join('|').toStdString();
  }
  // The answer came through the proxy, which says so in what it forwards.
  ASSERT_EQ(good.CompleteRequestCount(), 1);
  EXPECT_TRUE(good.Requests()[0].contains("tinyproxy")) << good.Requests()[0].toStdString();
}

}  // namespace
