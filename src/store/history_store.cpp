#include "store/history_store.h"

#include <QThread>
#include <chrono>

namespace {
// How long the end of the program waits for the queue before it goes.
constexpr int kExitFlushMs = 200;
}  // namespace

THistoryStore::THistoryStore(THistoryFileOptions options, QObject* parent)
    : QObject(parent), shared_(std::make_shared<TShared>()), thread_(new QThread) {
  shared_->Owner = this;
  writer_ = new THistoryWriter(std::move(options), [shared = shared_](const QString& text) {
    THistoryStore* owner = nullptr;
    {
      const std::lock_guard<std::mutex> lock(shared->Mutex);
      shared->Notices.append(text);
      owner = shared->Owner;
      // Emitted under the lock, so that the store cannot go meanwhile; the
      // receivers live on the GUI thread, so the signal is only queued.
      if (owner != nullptr) emit owner->noticesWaiting();
    }
  });
  writer_->moveToThread(thread_);
  thread_->setObjectName(QStringLiteral("history writer"));
  thread_->start();
  Post([](THistoryWriter& writer) { writer.Open(); });
}

THistoryStore::~THistoryStore() {
  WaitIdle(kExitFlushMs);
  {
    const std::lock_guard<std::mutex> lock(shared_->Mutex);
    shared_->Owner = nullptr;
  }
  Post([](THistoryWriter& writer) { writer.Close(); });
  thread_->quit();
  // A writer held up by another copy's lock (or a hung disk) is left to the
  // end of the process rather than holding up the exit.
  if (!thread_->wait(QDeadlineTimer(100))) return;
  delete writer_;
  delete thread_;
}

void THistoryStore::Post(std::function<void(THistoryWriter&)> work) {
  {
    const std::lock_guard<std::mutex> lock(shared_->Mutex);
    ++shared_->Queued;
  }
  QMetaObject::invokeMethod(
      writer_,
      [writer = writer_, shared = shared_, work = std::move(work)] {
        work(*writer);
        const std::lock_guard<std::mutex> lock(shared->Mutex);
        if (--shared->Queued == 0) shared->Idle.notify_all();
      },
      Qt::QueuedConnection);
}

bool THistoryStore::WaitIdle(int timeoutMs) {
  std::unique_lock<std::mutex> lock(shared_->Mutex);
  return shared_->Idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return shared_->Queued == 0; });
}

QStringList THistoryStore::TakeNotices() {
  const std::lock_guard<std::mutex> lock(shared_->Mutex);
  QStringList taken;
  taken.swap(shared_->Notices);
  return taken;
}

void THistoryStore::RunStarted(uint32_t run, qint64 startMs) {
  Post([run, startMs](THistoryWriter& writer) { writer.StartRun(run, startMs); });
}

void THistoryStore::Add(const TPingRecord& ping) {
  Post([ping, shared = shared_](THistoryWriter& writer) {
    writer.Write(ping);
    // Under the lock, as noticesWaiting: the store cannot go meanwhile.
    const std::lock_guard<std::mutex> lock(shared->Mutex);
    if (shared->Owner != nullptr) emit shared->Owner->pingWritten();
  });
}
