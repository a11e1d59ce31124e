#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "app/main_window.h"
#include "app/options_menu.h"
#include "platform/core/paths.h"
#include "platform/core/paths_test_hooks.h"
#include "platform/core/timer.h"
#include "support/fake_desktop.h"

namespace testsupport {

// A main window in a folder of its own: SITES.TXT beside the "program" and
// BRIX.INI in the "Windows directory" are both files in a temporary folder.
// The window's own timers are slowed to a crawl so that only the ticks a test
// makes by calling the handlers count; the clock and the sleeps are fake.
class TFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    platform::SetProgramDirectory(dir_.path());
    qputenv("WINDIR", dir_.path().toUtf8());
    ShownBoxes().clear();
  }

  void TearDown() override {
    form_.reset();
    platform::SetProgramDirectory(QString());
  }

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

  // Builds the window; with startUp the delayed initialisation runs at once.
  TfrmPing& MakeForm(bool startUp = true) {
    form_ = std::make_unique<TfrmPing>();
    TPingModel& m = form_->Model();
    for (platform::TTimer* t : {&m.PingTimer(), &m.AnimationTimer(), &m.CommentTimer()})
      t->SetInterval(24 * 3600 * 1000);
    if (startUp) form_->Menu().StartUp();
    return *form_;
  }

  TfrmPing& Form() { return *form_; }
  TPingModel& M() { return form_->Model(); }
  TfrmPing::TControls& W() { return form_->ui; }

  QStringList LogLines() { return W().logView->toPlainText().split(QLatin1Char('\n')); }

  TFakeClock clock_;
  QTemporaryDir dir_;
  std::unique_ptr<TfrmPing> form_;
};

}  // namespace testsupport
