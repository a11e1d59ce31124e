#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <vector>

#include "platform/core/message_pump.h"

namespace {

struct TNumbered : QEvent {
  explicit TNumbered(int n) : QEvent(QEvent::User), N(n) {}
  int N;
};

class TRecorder : public QObject {
 public:
  std::vector<int> Order;
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    Order.push_back(static_cast<TNumbered*>(e)->N);
    return true;
  }
};

// Handed over inside a pass (as a socket notifier does), messages come at the
// end of that pass, after what was posted before them; elsewhere they are
// posted; a receiver gone meanwhile gets nothing.
TEST(MessagePumpTest, MessagesFromInsideAPassComeAtItsEndInOrder) {
  TRecorder recorder;
  auto* gone = new TRecorder;
  bool fired = false;
  QTimer::singleShot(0, &recorder, [&] {
    fired = true;
    QCoreApplication::postEvent(&recorder, new TNumbered(1));
    platform::PostMessageFromPump(&recorder, new TNumbered(2));
    platform::PostMessageFromPump(gone, new TNumbered(99));
    platform::PostMessageFromPump(&recorder, new TNumbered(3));
    delete gone;
  });
  QElapsedTimer elapsed;
  elapsed.start();
  while (!fired && elapsed.elapsed() < 2000) platform::WaitMessage();
  EXPECT_EQ(recorder.Order, (std::vector<int>{1, 2, 3}));

  platform::PostMessageFromPump(&recorder, new TNumbered(4));
  EXPECT_EQ(recorder.Order.size(), 3u);
  platform::ProcessMessages();
  EXPECT_EQ(recorder.Order, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
