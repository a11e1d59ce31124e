#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "platform/gui/message_box.h"

namespace testsupport {

// Every message box a test causes is recorded here instead of being shown.
struct TShownBox {
  QString Text;
  QString Caption;
  platform::TMsgIcon Icon;
};
std::vector<TShownBox>& ShownBoxes();
void InstallMessageBoxRecorder();

// A clock that only moves when told to. Sleeping advances it by the time
// slept and records the sleep. Installs itself into the platform hooks for its
// lifetime.
class TFakeClock {
 public:
  explicit TFakeClock(uint32_t start = 1000000);
  ~TFakeClock();
  TFakeClock(const TFakeClock&) = delete;
  TFakeClock& operator=(const TFakeClock&) = delete;

  uint32_t Now() const { return now_; }
  void Advance(uint32_t ms) { now_ += ms; }
  const std::vector<uint32_t>& Sleeps() const { return sleeps_; }
  void ClearSleeps() { sleeps_.clear(); }

 private:
  uint32_t now_;
  std::vector<uint32_t> sleeps_;
};

}  // namespace testsupport
