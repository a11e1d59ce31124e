#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "net/tag_http.h"
#include "pinger/ping_model.h"
#include "pinger/run_controller.h"
#include "platform/core/paths_test_hooks.h"
#include "platform/core/timer.h"
#include "support/folder_fixture.h"

namespace testsupport {

// The run model alone, without any window, in a folder of its own (see
// TFolderTest). The model's own timers are slowed to a crawl so that only the
// ticks a test makes count.
class TRunModelTest : public TFolderTest {
 protected:
  void SetUp() override {
    TFolderTest::SetUp();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }

  void TearDown() override {
    model_.reset();
    TFolderTest::TearDown();
  }

  // Loads the model over the given sites, as the window's start-up does,
  // with an interval of 5 seconds.
  TPingModel& Start(const QList<QByteArray>& sites, bool showsPictures = true) {
    QStringList lines;
    for (const QByteArray& site : sites) lines << QString::fromLatin1(site);
    WriteSites(lines);
    model_ = std::make_unique<TPingModel>();
    model_->SetShowsPictures(showsPictures);
    for (platform::TTimer* t : {&M().PingTimer(), &M().AnimationTimer(), &M().CommentTimer()})
      t->SetInterval(24 * 3600 * 1000);
    M().StartUp();
    M().SetSetting(TSetting::Interval, 5);
    return M();
  }

  TPingModel& M() { return *model_; }

  // Runs action inside the probe's open event of the nth ping from now on
  // (every ping when n is 0), that is, in the middle of that ping.
  void DuringPing(int n, std::function<void()> action) {
    auto open = M().HttpProbe().OnOpen;
    auto opens = std::make_shared<int>(0);
    M().HttpProbe().OnOpen = [open, opens, n, action](QObject* s) {
      open(s);
      if (n == 0 || ++*opens == n) action();
    };
  }

  // Launches the next ping on the next tick, as the end of a wait does.
  void LaunchNext() {
    M().S.ElapsedTicks = kLaunchOnNextTick;
    M().Tick();
  }

  std::unique_ptr<TPingModel> model_;
};

}  // namespace testsupport
