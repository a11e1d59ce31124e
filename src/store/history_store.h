#pragma once

#include <QObject>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "pinger/ping_sink.h"
#include "store/history_writer.h"

class QThread;

// The history file as the GUI thread sees it: every ping run and ping is
// queued to a writer on a thread of its own (THistoryWriter), so that a slow
// or failing disk never holds up a ping. What the writer has to say (the
// file cannot be written, a damaged file was kept aside) waits in Notices()
// and noticesWaiting() tells the GUI thread.
class THistoryStore : public QObject, public TPingSink {
  Q_OBJECT
 public:
  // Starts the thread and queues the opening of the file.
  explicit THistoryStore(THistoryFileOptions options, QObject* parent = nullptr);
  // Flushes (for a short while at most) and ends the thread.
  ~THistoryStore() override;

  // Waits at most timeoutMs for everything queued so far (the opening
  // included); true when done.
  bool WaitIdle(int timeoutMs);
  // What the writer said since the last call, oldest first.
  QStringList TakeNotices();
  // Runs work on the writer thread, after what is already queued.
  void Post(std::function<void(THistoryWriter&)> work);

  void RunStarted(uint32_t run, qint64 startMs) override;
  void Add(const TPingRecord& ping) override;
  void Flush(int timeoutMs) override { WaitIdle(timeoutMs); }

 signals:
  void noticesWaiting();
  // A ping queued by Add has been through the writer (written, or kept in
  // memory when the file could not take it): readers of the file may look.
  void pingWritten();

 private:
  // What the two threads share; it outlives the store should the writer
  // still be busy when the program ends.
  struct TShared {
    std::mutex Mutex;
    std::condition_variable Idle;
    int Queued = 0;
    QStringList Notices;
    THistoryStore* Owner = nullptr;  // null once the store is gone
  };

  std::shared_ptr<TShared> shared_;
  QThread* thread_;
  THistoryWriter* writer_;
};
