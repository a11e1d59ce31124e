#include "platform/core/message_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <cstdint>

namespace platform {

namespace {
// A level-triggered notifier or a handler that keeps posting could keep a
// "drain everything" loop going for ever; a pass therefore has a cap.
constexpr int kMaxPasses = 64;

QAbstractEventDispatcher* Dispatcher() {
  return QAbstractEventDispatcher::instance(QThread::currentThread());
}

// Counts the events delivered on the GUI thread. The non-glib dispatcher sends
// the posted events and then blocks even when those events were all the caller
// was waiting for; WaitMessage() therefore delivers what is pending first and
// blocks only when that delivered nothing.
class TDeliveryCounter : public QObject {
 public:
  explicit TDeliveryCounter(QObject* parent) : QObject(parent) {}
  uint64_t Count = 0;
  bool eventFilter(QObject*, QEvent*) override {
    ++Count;
    return false;
  }
};

TDeliveryCounter* Counter() {
  static TDeliveryCounter* counter = [] {
    auto* c = new TDeliveryCounter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(c);
    return c;
  }();
  return counter;
}
}  // namespace

void ProcessMessages() {
  QAbstractEventDispatcher* dispatcher = Dispatcher();
  if (!dispatcher) return;
  QCoreApplication::sendPostedEvents();
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (!dispatcher->processEvents(QEventLoop::AllEvents)) break;
  }
}

void WaitMessage() {
  QAbstractEventDispatcher* dispatcher = Dispatcher();
  if (!dispatcher || QCoreApplication::instance() == nullptr) return;
  TDeliveryCounter* counter = Counter();
  const uint64_t before = counter->Count;
  QCoreApplication::sendPostedEvents();
  dispatcher->processEvents(QEventLoop::AllEvents);
  if (counter->Count != before) return;
  dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void WakeMessageWait() {
  if (QCoreApplication::instance() == nullptr) return;
  if (QAbstractEventDispatcher* dispatcher =
          QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) {
    dispatcher->wakeUp();
  }
}

}  // namespace platform
