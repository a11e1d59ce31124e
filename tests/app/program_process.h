#pragma once

// The real program as a process, for the tests that start it from outside.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <utility>

namespace testsupport {

// The program built beside the tests; empty when it has not been built.
inline QString BuiltProgram() {
  const QString path = QStringLiteral(VIMBLE_BINARY_DIR "/vimble");
  return QFile::exists(path) ? path : QString();
}

// Copies the built program into a folder of a test's own (its "program
// folder"); false when there is nothing to copy or the copy fails.
inline bool CopyBuiltProgram(const QString& toPath) {
  const QString built = BuiltProgram();
  return !built.isEmpty() && QFile::copy(built, toPath);
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Waits (sleeping, not spinning) until done() or the time is up.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Starts program headless with its settings folder ($WINDIR) at settings,
// and any further environment variables (a null value removes the variable;
// and arguments, for a program that starts the real one, such as setpriv).
inline void StartProgram(QProcess& process, const QString& program, const QString& settings,
                         const QList<std::pair<QString, QString>>& extraEnv = {},
                         const QStringList& arguments = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("WINDIR", settings);
  for (const auto& [name, value] : extraEnv) {
    if (value.isNull()) {
      env.remove(name);
    } else {
      env.insert(name, value);
    }
  }
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(settings);
  process.start(program, arguments);
}

// SIGTERM, then the program must end by itself with status 0.
inline void EndProgram(QProcess& process) {
  process.terminate();
  ASSERT_TRUE(process.waitForFinished(5000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
}

// SIGTERM, then the milliseconds until the program ended (printed after
// name), or -1 when it still ran 10 s later (it is killed then).
inline qint64 TerminateAndTime(QProcess& process, const char* name) {
  QElapsedTimer took;
  took.start();
  process.terminate();
  const bool ended = process.waitForFinished(10000);
  const qint64 ms = took.elapsed();
  std::printf("%s: ended %lld ms after SIGTERM\n", name, static_cast<long long>(ms));
  if (ended) return ms;
  process.kill();
  process.waitForFinished(5000);
  return -1;
}

}  // namespace testsupport
