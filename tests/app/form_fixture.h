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
#include "support/folder_fixture.h"

namespace testsupport {

// A main window in a folder of its own (see TFolderTest). The window's own
// timers are slowed to a crawl so that only the ticks a test makes by calling
// the handlers count.
class TFormTest : public TFolderTest {
 protected:
  void SetUp() override {
    TFolderTest::SetUp();
    ShownBoxes().clear();
  }

  void TearDown() override {
    form_.reset();
    TFolderTest::TearDown();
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

  std::unique_ptr<TfrmPing> form_;
};

}  // namespace testsupport
