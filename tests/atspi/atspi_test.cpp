// The window as a screen reader gets it: the real program on an X server and
// a session bus of the test's own, with the accessibility bus running, read
// through the accessibility bus by read_window.py (python3-pyatspi).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>

#include "../app/program_process.h"
#include "support/desktop_session.h"
#include "support/http_site.h"
#include "support/loopback_server.h"

namespace {

const char* const kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
const char* const kPython = "/usr/bin/python3";  // the one that has pyatspi
const QString kReader = QStringLiteral(VIMBLE_SOURCE_DIR "/tests/atspi/read_window.py");

// What is missing to run these tests, or an empty string.
QString Missing() {
  if (testsupport::BuiltProgram().isEmpty()) return "the program has not been built";
  if (!QFile::exists(kBusLauncher)) return "at-spi2-core is not installed";
  if (!QFile::exists(kPython)) return "python3 is not installed";
  QProcess probe;
  probe.start(kPython, {"-c", "import pyatspi"});
  if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
    return "python3-pyatspi is not installed";
  }
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) return "xdotool is not installed";
  return QString();
}

QJsonObject Find(const QJsonArray& nodes, const std::function<bool(const QJsonObject&)>& match) {
  for (const QJsonValue& node : nodes) {
    if (match(node.toObject())) return node.toObject();
  }
  return QJsonObject();
}

QJsonObject Described(const QJsonArray& nodes, const QString& description) {
  return Find(nodes, [&](const QJsonObject& n) { return n["description"] == description; });
}

QJsonObject Named(const QJsonArray& nodes, const QString& name) {
  return Find(nodes, [&](const QJsonObject& n) { return n["name"] == name; });
}

QStringList Strings(const QJsonValue& list) {
  QStringList out;
  for (const QJsonValue& v : list.toArray()) out << v.toString();
  return out;
}

class AtspiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString missing = Missing();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    session_ = std::make_unique<traybus::TDesktopSession>();
    if (!session_->Problem().isEmpty()) GTEST_SKIP() << session_->Problem().toStdString();
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QDir(dir_.path()).mkdir("run"));
    QFile::setPermissions(dir_.filePath("run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    launcher_.setProcessEnvironment(Environment());
    launcher_.setStandardOutputFile(QProcess::nullDevice());
    launcher_.setStandardErrorFile(QProcess::nullDevice());
    launcher_.start(kBusLauncher, {"--launch-immediately"});
    ASSERT_TRUE(launcher_.waitForStarted(5000));
  }

  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) testsupport::EndProgram(program_);
    if (launcher_.state() != QProcess::NotRunning) {
      launcher_.terminate();
      if (!launcher_.waitForFinished(3000)) {
        launcher_.kill();
        launcher_.waitForFinished(3000);
      }
    }
    session_.reset();
  }

  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", session_->Display());
    env.insert("DBUS_SESSION_BUS_ADDRESS", session_->BusAddress());
    env.insert("XDG_RUNTIME_DIR", dir_.filePath("run"));
    env.remove("AT_SPI_BUS_ADDRESS");
    return env;
  }

  // Starts the program from a folder of its own with these sites and settings.
  void StartProgram(const QByteArray& sites, const QByteArray& settings) {
    const QString folder = dir_.filePath("program");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("program"));
    ASSERT_TRUE(testsupport::CopyBuiltProgram(folder + "/vimble"));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "/SITES.TXT", sites));
    ASSERT_TRUE(testsupport::WriteBytes(folder + "/BRIX.INI", settings));
    QProcessEnvironment env = Environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    env.insert("WINDIR", folder);
    program_.setProcessEnvironment(env);
    program_.setWorkingDirectory(folder);
    program_.setStandardOutputFile(QProcess::nullDevice());
    program_.start(folder + "/vimble", {});
    ASSERT_TRUE(program_.waitForStarted(5000));
  }

  // Runs the reader; its JSON answer (null when it failed, with the reason
  // added as a test failure).
  QJsonDocument Read(const QStringList& arguments, bool expectSuccess = true) {
    QProcess reader;
    reader.setProcessEnvironment(Environment());
    reader.start(kPython, QStringList{kReader} + arguments);
    if (!reader.waitForFinished(40000)) {
      reader.kill();
      reader.waitForFinished(3000);
      ADD_FAILURE() << "the reader did not finish: " << arguments.join(' ').toStdString();
      return QJsonDocument();
    }
    const QByteArray out = reader.readAllStandardOutput();
    if (expectSuccess && reader.exitCode() != 0) {
      ADD_FAILURE() << "reader " << arguments.join(' ').toStdString() << " failed: " << out.data()
                    << reader.readAllStandardError().data();
    }
    return QJsonDocument::fromJson(out);
  }

  QJsonArray Tree() { return Read({"tree"}).array(); }

  // The window once the delayed start-up has loaded the sites and settings
  // (the interval's caption then gives the interval).
  QJsonArray TreeAfterStartUp() {
    QJsonArray tree;
    testsupport::WaitFor(
        [&] {
          tree = Tree();
          return Described(tree, "Ping interval")["name"].toString().startsWith("Ping Interval:");
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(Described(tree, "Ping interval")["name"].toString().startsWith("Ping Interval:"))
        << "the program did not start up";
    return tree;
  }

  // A command's standard output (for xdotool).
  QString Output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
      process.kill();
      process.waitForFinished(3000);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
  }

  // The program's shown windows, as X window ids.
  QStringList ShownWindows() {
    return Output("xdotool", {"search", "--onlyvisible", "--classname", "vimble"})
        .split('\n', Qt::SkipEmptyParts);
  }

  static QStringList Events(const QJsonDocument& heard, const QString& type,
                            const QString& description) {
    QStringList names;
    for (const QJsonValue& e : heard["events"].toArray()) {
      const QJsonObject event = e.toObject();
      if (event["type"].toString().startsWith(type) && event["description"] == description) {
        // A text change carries the text; a name change only names its source.
        names << (event["data"].isString() ? event["data"].toString() : event["name"].toString());
      }
    }
    return names;
  }

  std::unique_ptr<traybus::TDesktopSession> session_;
  QTemporaryDir dir_;
  QProcess launcher_;
  QProcess program_;
};

TEST_F(AtspiTest, StartPressedThroughTheBridgeIsHeardInFull) {
  THttpSite site;
  const QString siteText = QString::fromLatin1(site.Site());
  // A long interval: no second ping comes while the test reads the window.
  StartProgram(site.Site() + "\r\n", "[Pinger]\r\nSeconds Ping=20\r\nTimeout=10\r\n");
  TreeAfterStartUp();

  // Start pressed as a reader presses it; the changes it makes are heard.
  const QJsonDocument heard = Read({"listen", "--press", "Start Ping", "--want", "Last event",
                                    "Pings and errors", "Site", "--settle", "2.5"});
  EXPECT_TRUE(heard["missing"].toArray().isEmpty()) << heard.toJson().toStdString();
  EXPECT_EQ(site.RequestCount(), 1);
  const QString accessibleName = "object:property-change:accessible-name";
  EXPECT_TRUE(Events(heard, accessibleName, "Pings and errors").contains("1 Pings"));
  EXPECT_TRUE(Events(heard, "object:text-changed:insert", "Pings and errors").contains("1 Pings"));
  // The site line changed twice: to the site when the ping began, to the
  // next one when it ended. (The bridge's name event carries no text: a
  // reader reads the name when the event comes, here after the ping.)
  EXPECT_GE(Events(heard, accessibleName, "Site").size(), 2);
  // The countdown ticked while the reader listened, and said nothing.
  for (const QJsonValue& e : heard["events"].toArray()) {
    EXPECT_NE(e.toObject()["name"], "Seconds to the next ping")
        << e.toObject()["type"].toString().toStdString();
  }

  const QJsonArray tree = Tree();
  struct TShown {
    const char* Description;
    QString Text;
  };
  const TShown shown[] = {
      {"Ping interval", "Ping Interval: 20 seconds"},
      {"Timeout", "Timeout: 10 seconds"},
      {"Site", "waiting...  next: " + siteText},
      {"Pings and errors", "1 Pings"},
  };
  for (const TShown& k : shown) {
    SCOPED_TRACE(k.Description);
    const QJsonObject node = Described(tree, k.Description);
    EXPECT_EQ(node["name"].toString(), k.Text);
    EXPECT_EQ(node["text"].toString(), k.Text);
    EXPECT_EQ(node["role"].toString(), "label");
  }
  const QJsonObject last = Described(tree, "Last event");
  EXPECT_TRUE(last["name"].toString().startsWith("Last: "))
      << last["name"].toString().toStdString();
  EXPECT_EQ(last["text"], last["name"]);
  EXPECT_TRUE(Named(tree, "Stop after: 0 pings")["description"] == "Stop after");

  // The countdown: read when asked, as text and as a number.
  const QJsonObject countdown = Named(tree, "Seconds to the next ping");
  bool number = false;
  const int seconds = countdown["text"].toString().toInt(&number);
  EXPECT_TRUE(number) << countdown["text"].toString().toStdString();
  EXPECT_GE(seconds, 0);
  EXPECT_LE(seconds, 21);
  EXPECT_EQ(countdown["value"].toDouble(), seconds);

  // The log, line for line, and read-only.
  const QJsonObject log = Find(tree, [](const QJsonObject& n) { return n["role"] == "text"; });
  const QStringList lines = log["text"].toString().split('\n');
  ASSERT_GE(lines.size(), 5) << log["text"].toString().toStdString();
  EXPECT_EQ(lines[0], "Right click for menu");
  EXPECT_EQ(lines[1], "Connecting to " + siteText);
  EXPECT_EQ(lines[2], "Opening connection");
  EXPECT_EQ(lines[3], "Sending commands");
  EXPECT_TRUE(lines.contains("Connection closed"));
  EXPECT_TRUE(lines.last().startsWith("Ping sent on ")) << lines.last().toStdString();
  EXPECT_EQ(log["name"], "Ping log");
  EXPECT_TRUE(Strings(log["states"]).contains("read only"));
  EXPECT_FALSE(Strings(log["states"]).contains("editable"));
  EXPECT_TRUE(Strings(log["interfaces"]).contains("Text"));
  EXPECT_FALSE(Strings(log["interfaces"]).contains("EditableText"));

  // Each control's hint is its description.
  struct THint {
    const char* Name;
    const char* Description;
  };
  const THint hints[] = {
      {"Ping Now", "Start pinging Internet servers"},
      {"Stop", "Stop pinging"},
      {"Close", "Exit the program"},
      {"Seconds between pings",
       "How many seconds to wait between each ping.\nAll changes take effect immediately!"},
      {"Timeout in seconds",
       "How many seconds before connection timeout\n"
       "You must restart pinging for changes to take effect"},
      {"Stop after this many pings",
       "Stop pinging after this number.\nAll changes take effect immediately!"},
  };
  for (const THint& k : hints) {
    SCOPED_TRACE(k.Name);
    EXPECT_EQ(Named(tree, k.Name)["description"].toString(), k.Description);
  }

  // Stop empties the site line, and a reader hears that too.
  const QJsonDocument stopped = Read({"listen", "--press", "Stop", "--want", "Site"});
  EXPECT_TRUE(stopped["missing"].toArray().isEmpty()) << stopped.toJson().toStdString();
  const QJsonObject line = Described(Tree(), "Site");
  EXPECT_EQ(line["name"].toString(), "Site");
  EXPECT_EQ(line["text"].toString(), "");
}

TEST_F(AtspiTest, RefusedSiteIsHeardInBothPanels) {
  const QByteArray refused = "127.0.0.1:" + QByteArray::number(testsupport::RefusedPort());
  StartProgram(refused + "\r\n", "[Pinger]\r\nSeconds Ping=5\r\n");
  TreeAfterStartUp();
  const QJsonDocument heard = Read({"listen", "--press", "Start Ping", "--want", "Last event",
                                    "Pings and errors", "--settle", "0.5"});
  EXPECT_TRUE(heard["missing"].toArray().isEmpty()) << heard.toJson().toStdString();
  const QJsonArray tree = Tree();
  const QJsonObject last = Described(tree, "Last event");
  const QJsonObject count = Described(tree, "Pings and errors");
  EXPECT_TRUE(last["name"].toString().startsWith("[10061] Connection refused - "))
      << last["name"].toString().toStdString();
  EXPECT_EQ(count["name"].toString(), "0 Pings,  1 errors");
  EXPECT_EQ(last["text"], last["name"]);
  EXPECT_EQ(count["text"], count["name"]);
}

TEST_F(AtspiTest, MenuOpensFromTheKeyboardAtTheFocusedControl) {
  StartProgram("127.0.0.1:9\r\n", "[Pinger]\r\n");
  const QJsonArray tree = TreeAfterStartUp();
  const QJsonArray logBox =
      Find(tree, [](const QJsonObject& n) { return n["role"] == "text"; })["extents"].toArray();
  ASSERT_EQ(logBox.size(), 4);
  const QRect log(logBox[0].toInt(), logBox[1].toInt(), logBox[2].toInt(), logBox[3].toInt());

  const QString window =
      Output("xdotool", {"search", "--name", "^Internet Vimble - 2.0$"}).section('\n', 0, 0);
  ASSERT_FALSE(window.isEmpty());
  Output("xdotool", {"windowfocus", "--sync", window});
  for (const char* key : {"shift+F10", "Menu"}) {
    SCOPED_TRACE(key);
    // The menu opens; Down moves into it, and a reader hears its first item.
    const QJsonDocument heard =
        Read({"listen", "--keys", key, "Down", "--want", "menu item", "--settle", "0.2"});
    EXPECT_TRUE(heard["missing"].toArray().isEmpty()) << heard.toJson().toStdString();
    EXPECT_TRUE(Events(heard, "object:state-changed:focused", "").contains("Restore Vimble"));
    const QStringList shown = ShownWindows();
    ASSERT_EQ(shown.size(), 2);
    const QString menu = shown.contains(window) ? shown[shown[0] == window ? 1 : 0] : QString();
    const QString geometry = Output("xdotool", {"getwindowgeometry", "--shell", menu});
    const int x = geometry.section("X=", 1).section('\n', 0, 0).toInt();
    const int y = geometry.section("Y=", 1).section('\n', 0, 0).toInt();
    EXPECT_TRUE(log.contains(x, y)) << "menu at " << x << "," << y;

    Output("xdotool", {"key", "Escape"});
    EXPECT_TRUE(
        testsupport::WaitFor([&] { return ShownWindows().size() == 1; }, std::chrono::seconds(5)));
  }
}

}  // namespace
