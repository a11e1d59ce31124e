/*
 * Starts a private headless X server and a session message bus for tests, and checks windows on
 * that display through xwininfo. The constructor checks for xwininfo, starts X, then starts the
 * bus only if X came up; the first failure's text stays in problem_, so an empty problem_ means
 * the session is ready. FirstLine reads the display number or bus address each tool prints once it
 * is ready.
 */
#include "support/desktop_session.h"

#include <QRegularExpression>
#include <QStandardPaths>

namespace traybus {

namespace {

constexpr int kStartTimeoutMs = 10000;

// The first line a starting tool prints, or an empty string when it prints
// none in time.
QString FirstLine(QProcess& process) {
  QByteArray out;
  // Output can arrive in pieces, so it is gathered until a newline shows up; each wait may take
  // the full timeout.
  while (!out.contains('\n')) {
    if (!process.waitForReadyRead(kStartTimeoutMs)) return QString();
    out += process.readAllStandardOutput();
  }
  // For output "3\n" this gives "3".
  return QString::fromUtf8(out.left(out.indexOf('\n'))).trimmed();
}

QString Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  // A tool that does not finish in time gives an empty string, the same as one that prints
  // nothing.
  if (!process.waitForFinished(kStartTimeoutMs)) return QString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

void Stop(std::unique_ptr<QProcess>& process) {
  if (process == nullptr || process->state() == QProcess::NotRunning) return;
  process->terminate();
  // Terminate gets three seconds; only then is the process killed.
  if (!process->waitForFinished(3000)) {
    process->kill();
    process->waitForFinished(3000);
  }
}

}  // namespace

TDesktopSession::TDesktopSession() {
  if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) {
    problem_ = QStringLiteral("xwininfo is not installed (apt-get install x11-utils)");
    return;
  }
  problem_ = StartX();
  if (problem_.isEmpty()) problem_ = StartBus();
}

TDesktopSession::~TDesktopSession() {
  Stop(bus_);
  // The bus is stopped before the X server.
  Stop(x_);
}

QString TDesktopSession::StartX() {
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
    return QStringLiteral("Xvfb is not installed (apt-get install xvfb)");
  }
  x_ = std::make_unique<QProcess>();
  // Keeping the channels separate lets FirstLine read standard output alone, while standard error
  // is thrown away.
  x_->setProcessChannelMode(QProcess::SeparateChannels);
  x_->setStandardErrorFile(QProcess::nullDevice());
  // -displayfd: the server takes the first free display and names it on
  // standard output once it accepts clients.
  x_->start(QStringLiteral("Xvfb"),
            {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
             QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
             QStringLiteral("tcp")});
  const QString number = FirstLine(*x_);
  if (number.isEmpty()) return QStringLiteral("Xvfb did not start");
  // A printed "99" becomes ":99".
  display_ = QLatin1Char(':') + number;
  return QString();
}

QString TDesktopSession::StartBus() {
  if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
    return QStringLiteral("dbus-daemon is not installed (apt-get install dbus-daemon)");
  }
  bus_ = std::make_unique<QProcess>();
  bus_->setStandardErrorFile(QProcess::nullDevice());
  bus_->start(QStringLiteral("dbus-daemon"),
              {QStringLiteral("--session"), QStringLiteral("--nofork"),
               QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
  busAddress_ = FirstLine(*bus_);
  if (busAddress_.isEmpty()) return QStringLiteral("dbus-daemon did not start");
  return QString();
}

std::optional<bool> TDesktopSession::WindowMapped(const QString& title, const QString& size) const {
  // A line of the tree: 0x1a00005 "title": ("vimble" "vimble")  401x237+311+265  +311+265
  const QString tree =
      Run(QStringLiteral("xwininfo"),
          {QStringLiteral("-display"), display_, QStringLiteral("-root"), QStringLiteral("-tree")});
  // The title and size are escaped so their characters match literally; the '+' after the size
  // lets "401x237" match "401x237+311+265" but not a wider size such as "1401x237".
  const QRegularExpression line(
      QStringLiteral("^\\s*(0x[0-9a-f]+) \"%1\":.*\\s%2\\+")
          .arg(QRegularExpression::escape(title), QRegularExpression::escape(size)),
      QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = line.match(tree);
  // No match gives nullopt, which is kept apart from a window that is found but not viewable.
  if (!match.hasMatch()) return std::nullopt;
  const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display_,
                                                        QStringLiteral("-id"), match.captured(1)});
  return info.contains(QStringLiteral("Map State: IsViewable"));
}

}  // namespace traybus
