#include "platform/core/message_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace platform {

namespace {
// A level-triggered notifier or a handler that keeps posting could keep a
// "drain everything" loop going for ever; a pass therefore has a cap.
constexpr int kMaxPasses = 64;

QAbstractEventDispatcher* Dispatcher() {
  return QAbstractEventDispatcher::instance(QThread::currentThread());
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
  if (!dispatcher) return;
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
