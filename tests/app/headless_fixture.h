#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>

#include "program_process.h"

namespace testsupport {

using namespace std::chrono_literals;

// "2026-12-13 11:36:21 " at the start of every line of standard output.
inline const QRegularExpression kStamp(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )"));

// The real program run headless in a folder of its own: the program copied
// there beside its SITES.TXT, its settings in "settings", its history file
// under "state".
class THeadlessFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QDir(dir_.path()).mkdir("settings");
    QDir(dir_.path()).mkdir("runtime");
    QFile::setPermissions(dir_.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!testsupport::CopyBuiltProgram(dir_.filePath("vimble")))
      GTEST_SKIP() << "the program has not been built beside the tests";
  }

  QString Settings() const { return dir_.filePath("settings"); }
  QString State() const { return dir_.filePath("state"); }

  void WriteSites(const QList<QByteArray>& sites) {
    ASSERT_TRUE(WriteBytes(dir_.filePath("SITES.TXT"), sites.join("\r\n") + "\r\n"));
  }
  // Rough pinging runs the pings back to back, so that a test need not wait
  // out the interval.
  void WriteIni(const QByteArray& keys) {
    ASSERT_TRUE(
        WriteBytes(QDir(Settings()).filePath("BRIX.INI"), "[Pinger]\r\nRough ping=1\r\n" + keys));
  }

  void Start(const QStringList& arguments,
             const QList<std::pair<QString, QString>>& extraEnv = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    env.insert("XDG_STATE_HOME", State());
    for (const auto& [name, value] : extraEnv) env.insert(name, value);
    env.insert("WINDIR", Settings());
    env.insert("XDG_RUNTIME_DIR", dir_.filePath("runtime"));
    env.insert("LC_ALL", "C.UTF-8");
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(dir_.path());
    // A wrapper (unshare, for one) runs the program as its last words.
    const QStringList command =
        wrapper_ + QStringList{dir_.filePath("vimble"), "--headless"} + arguments;
    process_.start(command.front(), command.mid(1));
    ASSERT_TRUE(process_.waitForStarted(5000));
  }

  // Every line of standard output so far, each checked for its time stamp,
  // which is cut off.
  QStringList Lines() {
    out_ += process_.readAllStandardOutput();
    QStringList lines = QString::fromUtf8(out_).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines) {
      EXPECT_TRUE(kStamp.match(line).hasMatch()) << line.toStdString();
      line.remove(kStamp);
    }
    return lines;
  }

  bool WaitForLine(const QString& start, std::chrono::milliseconds patience = 10s) {
    return WaitFor(
        [&] {
          process_.waitForReadyRead(20);
          for (const QString& line : Lines())
            if (line.startsWith(start)) return true;
          return false;
        },
        patience);
  }

  // Waits for the end; the exit status, or -1 when it did not end by itself.
  int Finish(std::chrono::milliseconds patience = 20s) {
    if (!process_.waitForFinished(static_cast<int>(patience.count()))) {
      process_.kill();
      process_.waitForFinished();
      return -1;
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

  QTemporaryDir dir_;
  QProcess process_;
  QByteArray out_;
  QStringList wrapper_;
};

}  // namespace testsupport
