#include "wayland/weston_session.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace waylandtest {

namespace {

constexpr int kStartTimeoutMs = 15000;
const QString kSocket = QStringLiteral("wl-test");

QString Missing(const QString& tool, const QString& package) {
  if (!QStandardPaths::findExecutable(tool).isEmpty()) return QString();
  return QStringLiteral("%1 is not installed (apt-get install %2)").arg(tool, package);
}

}  // namespace

TWestonSession::TWestonSession() {
  for (const auto& [tool, package] :
       {std::pair{"weston", "weston"}, std::pair{"weston-debug", "weston"},
        std::pair{"xdotool", "xdotool"}}) {
    problem_ = Missing(QString::fromLatin1(tool), QString::fromLatin1(package));
    if (!problem_.isEmpty()) return;
  }
  const QDir plugins(QStringLiteral(VIMBLE_QT_PLUGIN_DIR "/platforms"));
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
       QStringLiteral("--socket=") + kSocket, QStringLiteral("--width=1024"),
       QStringLiteral("--height=768"), QStringLiteral("--idle-time=0"), QStringLiteral("--debug")});
  if (!weston_->waitForStarted(kStartTimeoutMs)) return QStringLiteral("weston did not start");
  // Ready once its socket is there and it answers for its scene graph.
  for (int waited = 0; waited < kStartTimeoutMs; waited += 50) {
    if (weston_->state() == QProcess::NotRunning) return QStringLiteral("weston ended at start");
    if (QFile::exists(runtime_.filePath(kSocket)) &&
        SceneGraph().contains(QStringLiteral("Output 0"))) {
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
  return env;
}

QString TWestonSession::SceneGraph() const {
  QProcess debug;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
  env.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocket);
  debug.setProcessEnvironment(env);
  debug.start(QStringLiteral("weston-debug"), {QStringLiteral("scene-graph")});
  if (!debug.waitForFinished(5000)) {
    debug.kill();
    debug.waitForFinished(1000);
    return QString();
  }
  return QString::fromUtf8(debug.readAllStandardOutput());
}

std::optional<QRect> TWestonSession::ShownWindow(const QString& title) const {
  Q_UNUSED(title);
  return std::nullopt;
}

bool TWestonSession::Click(int x, int y) const {
  QProcess xdotool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), desktop_->Display());
  xdotool.setProcessEnvironment(env);
  xdotool.start(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                 QStringLiteral("click"), QStringLiteral("1")});
  return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
}

}  // namespace waylandtest
