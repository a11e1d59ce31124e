#include "wayland/weston_session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <cstdlib>

namespace waylandtest {

namespace {

constexpr int kStartTimeoutMs = 15000;
const QString kSocket = QStringLiteral("wl-test");
// The compositor's screen: a little smaller than the X screen under it.
constexpr int kOutputWidth = 1000;
constexpr int kOutputHeight = 740;

QString Missing(const QString& tool, const QString& package) {
  if (!QStandardPaths::findExecutable(tool).isEmpty()) return QString();
  return QStringLiteral("%1 is not installed (apt-get install %2)").arg(tool, package);
}

// Waits for a tool to end while the test's own event loop runs on: the
// stand-in tray in the test process must keep answering the program.
bool FinishedInTime(QProcess& process, int ms) {
  QDeadlineTimer deadline(ms);
  while (!process.waitForFinished(10)) {
    if (process.state() == QProcess::NotRunning) return true;
    if (deadline.hasExpired()) {
      process.kill();
      process.waitForFinished(1000);
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace

TWestonSession::TWestonSession() {
  for (const auto& [tool, package] :
       {std::pair{"weston", "weston"}, std::pair{"weston-debug", "weston"},
        std::pair{"xdotool", "xdotool"}}) {
    problem_ = Missing(QString::fromLatin1(tool), QString::fromLatin1(package));
    if (!problem_.isEmpty()) return;
  }
  const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  if (plugins.entryList({QStringLiteral("*wayland*")}).isEmpty()) {
    problem_ =
        QStringLiteral("Qt's Wayland platform is not installed (apt-get install qt6-wayland)");
    return;
  }
  desktop_ = std::make_unique<traybus::TDesktopSession>();
  problem_ = desktop_->Problem();
  if (problem_.isEmpty()) problem_ = StartWeston();
}

TWestonSession::~TWestonSession() {
  if (weston_ != nullptr && weston_->state() != QProcess::NotRunning) {
    weston_->terminate();
    if (!weston_->waitForFinished(3000)) {
      weston_->kill();
      weston_->waitForFinished(3000);
    }
  }
  desktop_.reset();
}

QString TWestonSession::StartWeston() {
  if (!runtime_.isValid() ||
      !QFile::setPermissions(runtime_.path(),
                             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
    return QStringLiteral("no private runtime folder");
  }
  // No animations: a window that zooms in while it maps would take a click
  // meant for its title bar elsewhere.
  const QString config = runtime_.filePath(QStringLiteral("weston.ini"));
  QFile ini(config);
  if (!ini.open(QIODevice::WriteOnly) ||
      ini.write("[shell]\nanimation=none\nclose-animation=none\nstartup-animation=none\n"
                "focus-animation=none\n") < 0) {
    return QStringLiteral("cannot write the compositor's settings");
  }
  ini.close();
  weston_ = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
  env.insert(QStringLiteral("DISPLAY"), desktop_->Display());
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  weston_->setProcessEnvironment(env);
  weston_->setProcessChannelMode(QProcess::MergedChannels);
  weston_->setStandardOutputFile(runtime_.filePath(QStringLiteral("weston.log")));
  // The x11 backend draws the output into a window of the X server, at its
  // top left corner (the server has no window manager): screen points are
  // the same in both. --debug lets the test read the scene graph.
  weston_->start(
      QStringLiteral("weston"),
      {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--use-pixman"),
       QStringLiteral("--socket=") + kSocket, QStringLiteral("--width=%1").arg(kOutputWidth),
       QStringLiteral("--height=%1").arg(kOutputHeight), QStringLiteral("--idle-time=0"),
       QStringLiteral("--debug"), QStringLiteral("--config=") + config});
  if (!weston_->waitForStarted(kStartTimeoutMs)) return QStringLiteral("weston did not start");
  // Ready once its shell shows the background and the panel: until then a
  // curtain over the screen takes every click.
  for (int waited = 0; waited < kStartTimeoutMs; waited += 50) {
    if (weston_->state() == QProcess::NotRunning) return QStringLiteral("weston ended at start");
    if (QFile::exists(runtime_.filePath(kSocket)) &&
        SceneGraph().contains(QStringLiteral("panel for output")) &&
        SceneGraph().contains(QStringLiteral("background for output"))) {
      return QString();
    }
    QThread::msleep(50);
  }
  return QStringLiteral("weston did not come up");
}

QProcessEnvironment TWestonSession::ProgramEnvironment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
  env.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocket);
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), desktop_->BusAddress());
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
  // Under the address sanitizer: Qt's Wayland client and Mesa keep objects
  // to the end of the process, some in a library already unloaded when the
  // leak report runs (so no suppression can name it). The program's own
  // code is checked for leaks by the rest of the suite (offscreen and X11).
  const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
  env.insert(QStringLiteral("ASAN_OPTIONS"),
             asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + ":detect_leaks=0");
  return env;
}

QString TWestonSession::SceneGraph() const {
  QProcess debug;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
  env.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocket);
  debug.setProcessEnvironment(env);
  debug.start(QStringLiteral("weston-debug"), {QStringLiteral("scene-graph")});
  if (!FinishedInTime(debug, 5000)) return QString();
  return QString::fromUtf8(debug.readAllStandardOutput());
}

QList<QRect> TWestonSession::ShownWindows(const QString& title) const {
  // A view of the graph:
  //   View 0 (role xdg_toplevel, PID 1, surface ID 22, top-level window 'T' of vimble, 0x5):
  //       position: (602, 150) -> (1009, 420)
  const QRegularExpression view(
      QString::fromLatin1(
          R"re(top-level window '%1'[^\n]*\n\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\))re")
          .arg(QRegularExpression::escape(title)));
  QList<QRect> shown;
  const QString graph = SceneGraph();
  for (auto it = view.globalMatch(graph); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    const QPoint from(m.captured(1).toInt(), m.captured(2).toInt());
    const QPoint to(m.captured(3).toInt(), m.captured(4).toInt());
    shown << QRect(from, QSize(to.x() - from.x(), to.y() - from.y()));
  }
  return shown;
}

bool TWestonSession::Click(int x, int y) const {
  const auto xdotool = [this](const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), desktop_->Display());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    return FinishedInTime(tool, 5000) && tool.exitCode() == 0;
  };
  // The compositor places a click where it last saw the pointer, and it may
  // miss moves within its window until the pointer has entered it once. So
  // the pointer leaves the compositor's window (which leaves a strip of the
  // X screen free) and comes back to the point, until the compositor has
  // seen it there; else the click may land on the panel's launcher.
  const QRegularExpression cursor(QString::fromLatin1(
      R"re(role wl_pointer-cursor[^\n]*\n\s*position: \((-?\d+), (-?\d+)\))re"));
  QDeadlineTimer deadline(5000);
  for (;;) {
    if (!xdotool({QStringLiteral("mousemove"), QString::number(kOutputWidth + 10),
                  QString::number(kOutputHeight + 10)}) ||
        !xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)})) {
      return false;
    }
    const QRegularExpressionMatch m = cursor.match(SceneGraph());
    // The cursor's image sits around the pointer (its hot spot).
    if (m.hasMatch() && std::abs(m.captured(1).toInt() - x) < 40 &&
        std::abs(m.captured(2).toInt() - y) < 40) {
      break;
    }
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

}  // namespace waylandtest
