/*
 * Redirects platform message boxes into a function-local static list and, for each TFakeClock's
 * lifetime, routes the tick-count and sleep hooks to that clock's counter; the destructor empties
 * both hooks.
 */
#include "support/fake_desktop.h"

#include "platform/core/clock.h"
#include "platform/core/clock_test_hooks.h"

namespace testsupport {

std::vector<TShownBox>& ShownBoxes() {
  static std::vector<TShownBox> boxes;
  return boxes;
}

void InstallMessageBoxRecorder() {
  platform::SetMessageBoxHook(
      [](const QString& text, const QString& caption, platform::TMsgIcon icon) {
        ShownBoxes().push_back({text, caption, icon});
      });
}

TFakeClock::TFakeClock(uint32_t start) : now_(start) {
  platform::SetTickCountHook([this] { return now_; });
  platform::SetSleepHook([this](uint32_t ms) {
    sleeps_.push_back(ms);
    // A sleep of 50 at the default start 1000000 records 50 and moves Now() to 1000050.
    now_ += ms;
  });
}

TFakeClock::~TFakeClock() {
  platform::SetTickCountHook({});
  platform::SetSleepHook({});
}

}  // namespace testsupport
