#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/core/paths_test_hooks.h"
#include "support/fake_desktop.h"

namespace testsupport {

// A test in a folder of its own: SITES.TXT beside the "program" and BRIX.INI
// in the "Windows directory" are both files in a temporary folder; the clock
// and the sleeps are fake.
class TFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    platform::SetProgramDirectory(dir_.path());
    qputenv("WINDIR", dir_.path().toUtf8());
  }

  void TearDown() override { platform::SetProgramDirectory(QString()); }

  QString Path(const QString& name) const { return dir_.filePath(name); }

  void WriteFile(const QString& name, const QByteArray& bytes) {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QByteArray ReadFile(const QString& name) const {
    QFile file(Path(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
  }

  void WriteSites(const QStringList& sites) {
    WriteFile(QStringLiteral("SITES.TXT"), sites.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
  }

  TFakeClock clock_;
  QTemporaryDir dir_;
};

}  // namespace testsupport
