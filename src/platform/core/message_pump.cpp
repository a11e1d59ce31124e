#include "platform/core/message_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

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

// Events handed over by code running inside one of this pump's passes, to be
// delivered when that pass ends.
struct TPumpMessage {
  QPointer<QObject> Receiver;
  std::unique_ptr<QEvent> Event;
};
std::deque<TPumpMessage>& PumpMessages() {
  static auto* messages = new std::deque<TPumpMessage>;
  return *messages;
}
int g_passDepth = 0;  // dispatcher passes of this pump now running

// Since the last full pass of this pump.
QElapsedTimer& SinceFullPass() {
  static QElapsedTimer* timer = [] {
    auto* t = new QElapsedTimer;
    t->start();
    return t;
  }();
  return *timer;
}
constexpr qint64 kFullPassDueNs = 1000000;

void DeliverPumpMessages() {
  if (PumpMessages().empty()) return;
  // Whatever was posted before them goes first.
  QCoreApplication::sendPostedEvents();
  while (!PumpMessages().empty()) {
    TPumpMessage message = std::move(PumpMessages().front());
    PumpMessages().pop_front();
    if (message.Receiver) QCoreApplication::sendEvent(message.Receiver, message.Event.get());
  }
}

// One dispatcher pass that knows it runs inside this pump.
bool Dispatch(QAbstractEventDispatcher* dispatcher, QEventLoop::ProcessEventsFlags flags) {
  struct TDepth {
    TDepth() { ++g_passDepth; }
    ~TDepth() { --g_passDepth; }
  };
  bool dispatched = false;
  {
    const TDepth depth;
    dispatched = dispatcher->processEvents(flags);
  }
  SinceFullPass().restart();
  DeliverPumpMessages();
  return dispatched;
}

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
    if (!Dispatch(dispatcher, QEventLoop::AllEvents)) break;
  }
}

void ProcessMessagesWhenDue() {
  if (SinceFullPass().nsecsElapsed() >= kFullPassDueNs) {
    ProcessMessages();
  } else {
    QCoreApplication::sendPostedEvents();
    DeliverPumpMessages();
  }
}

void WaitMessage() {
  QAbstractEventDispatcher* dispatcher = Dispatcher();
  if (!dispatcher || QCoreApplication::instance() == nullptr) return;
  TDeliveryCounter* counter = Counter();
  const uint64_t before = counter->Count;
  QCoreApplication::sendPostedEvents();
  Dispatch(dispatcher, QEventLoop::AllEvents);
  if (counter->Count != before) return;
  Dispatch(dispatcher, QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void PostMessageFromPump(QObject* receiver, QEvent* event) {
  QCoreApplication* app = QCoreApplication::instance();
  if (g_passDepth > 0 && app != nullptr && QThread::currentThread() == app->thread()) {
    PumpMessages().push_back(TPumpMessage{receiver, std::unique_ptr<QEvent>(event)});
    return;
  }
  QCoreApplication::postEvent(receiver, event);
}

void WakeMessageWait() {
  if (QCoreApplication::instance() == nullptr) return;
  if (QAbstractEventDispatcher* dispatcher =
          QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())) {
    dispatcher->wakeUp();
  }
}

}  // namespace platform
