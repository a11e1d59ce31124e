// Memory of the real program 10 s after its start (resident set, VmRSS),
// and whether it mapped the GL stack (libEGL, libLLVM), on:
//  (a) X11: a virtual X display (Xvfb);
//  (b) natively on Wayland: weston's headless backend;
//  (c) the same without the toolkit's GL client buffer integration
//      (QT_WAYLAND_CLIENT_BUFFER_INTEGRATION=none), which the toolkit also
//      needs to draw its own title bar: on weston the window then has none.
// Run with ./vimble.sh bench, or build-dir/bench/bench_memory_bench [program].

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

// Each run waits this long before measuring, so the three runs take at least 30 s.
constexpr int kSettleMs = 10000;

struct TMeasure {
  // Stays -1 when nothing was measured; Report prints "did not run" for any negative value.
  long RssKb = -1;
  bool Gl = false;
};

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  // Returns an empty array when the file cannot be opened, e.g. after the process has exited.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TMeasure Measure(qint64 pid) {
  TMeasure m;
  for (const QByteArray& line : ReadAll(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
    // For "VmRSS:   12345 kB", mid(6) and trimmed() give "12345 kB", and the first word is 12345.
    if (line.startsWith("VmRSS:")) m.RssKb = line.mid(6).trimmed().split(' ').value(0).toLong();
  }
  const QByteArray maps = ReadAll(QStringLiteral("/proc/%1/maps").arg(pid));
  // Any occurrence of either name in the mapping list counts as GL being mapped.
  m.Gl = maps.contains("libLLVM") || maps.contains("libEGL_mesa");
  return m;
}

void Stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  // Sends the polite stop first, kills after 5 s, then waits up to 3 s more for the kill to be
  // reaped.
  if (!p.waitForFinished(5000)) p.kill();
  p.waitForFinished(3000);
}

// Starts the program with env, waits, measures, ends it.
TMeasure RunProgram(const QString& program, QProcessEnvironment env) {
  // A temporary directory with a one-site SITES.TXT becomes both the program's WINDIR and its
  // working directory, so each run starts with the same settings.
  QTemporaryDir settings;
  QFile sites(settings.filePath(QStringLiteral("SITES.TXT")));
  if (sites.open(QIODevice::WriteOnly)) sites.write("127.0.0.1:9\r\n");
  sites.close();
  env.insert(QStringLiteral("WINDIR"), settings.path());
  QProcess p;
  p.setProcessEnvironment(env);
  p.setWorkingDirectory(settings.path());
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start(program, {});
  if (!p.waitForStarted(5000)) return {};
  QThread::msleep(kSettleMs);
  // A program that exited before the settle time is reported as not running.
  const TMeasure m = p.state() == QProcess::Running ? Measure(p.processId()) : TMeasure{};
  Stop(p);
  return m;
}

void Report(const char* what, const TMeasure& m) {
  if (m.RssKb < 0) {
    std::printf("%-58s did not run\n", what);
    return;
  }
  std::printf("%-58s %6.1f MB   GL stack %s\n", what, m.RssKb / 1024.0,
              m.Gl ? "mapped" : "not mapped");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                   : QCoreApplication::applicationDirPath() + "/../vimble";
  QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
  // Strips the calling session's display variables, so each run reaches only the server set below.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY",
                           "DBUS_SESSION_BUS_ADDRESS", "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"}) {
    base.remove(QString::fromLatin1(name));
  }

  // (a) X11.
  QProcess x;
  // With -displayfd 1, Xvfb picks a free display number and writes it to its standard output
  // followed by a newline; the loop reads until that newline arrives or 10 s pass without output.
  x.start(QStringLiteral("Xvfb"),
          {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
           QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
           QStringLiteral("tcp")});
  QByteArray number;
  while (!number.contains('\n') && x.waitForReadyRead(10000)) number += x.readAllStandardOutput();
  if (number.contains('\n')) {
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // E.g. an output of "5\n" gives DISPLAY ":5".
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + number.trimmed());
    Report("(a) X11 (Xvfb)", RunProgram(program, env));
  } else {
    std::printf("(a) no Xvfb\n");
  }
  Stop(x);

  // (b), (c) natively on weston.
  if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty()) {
    std::printf("(b), (c): weston is not installed\n");
    return 0;
  }
  QTemporaryDir runtime;
  // Restricts the runtime directory to the owner (0700) before weston creates its socket there.
  QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcess weston;
  QProcessEnvironment wenv = base;
  wenv.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  weston.setProcessEnvironment(wenv);
  weston.setStandardOutputFile(QProcess::nullDevice());
  weston.setStandardErrorFile(QProcess::nullDevice());
  weston.start(QStringLiteral("weston"),
               {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                QStringLiteral("--socket=wl-bench"), QStringLiteral("--width=1024"),
                QStringLiteral("--height=768"), QStringLiteral("--idle-time=0")});
  // Polls up to 100 * 50 ms = 5 s for weston's socket, then carries on whether or not it appeared.
  for (int i = 0; i < 100 && !QFile::exists(runtime.filePath(QStringLiteral("wl-bench"))); ++i) {
    QThread::msleep(50);
  }
  QProcessEnvironment env = wenv;
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
  env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wl-bench"));
  Report("(b) Wayland natively (weston)", RunProgram(program, env));
  // Reuses the (b) environment, so (c) differs from (b) by this one variable only.
  env.insert(QStringLiteral("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"), QStringLiteral("none"));
  Report("(c) Wayland natively, no GL buffer integration (no title bar)", RunProgram(program, env));
  Stop(weston);
  return 0;
}
