#pragma once

#include <QObject>
#include <QThreadPool>
#include <array>
#include <atomic>
#include <functional>

class THistorySource;

// Runs the History window's calls to its source on a worker thread of its
// own, one at a time, and hands each answer back on the window's thread by
// a queued call, so the window never waits for a store. Requests go on
// channels: a new request on a channel supersedes the older ones there (an
// older one not yet started is skipped, its answer if any is dropped).
class THistoryReader : public QObject {
  Q_OBJECT
 public:
  enum TChannel { Figures, Chart, Rows, Page, Change, kChannelCount };
  // What a job leaves for the window's thread (may be empty).
  using TDelivery = std::function<void()>;
  using TJob = std::function<TDelivery(THistorySource&)>;

  explicit THistoryReader(THistorySource& source, QObject* parent = nullptr);
  // Waits for the call under way, if any; the queued ones are dropped.
  ~THistoryReader() override;

  // Queues `job` on `channel`. With `supersede` false, the job joins the
  // channel's current requests instead of replacing them.
  void Ask(TChannel channel, TJob job, bool supersede = true);
  // Drops every request of `channel` that has not answered yet.
  void Forget(TChannel channel);

  // Requests that have not answered yet.
  int Pending() const { return pending_; }

 signals:
  // The last pending request has answered.
  void Idle();

 private:
  THistorySource& source_;
  std::array<std::atomic<int>, kChannelCount> generations_{};
  int pending_ = 0;
  // Declared last: destroyed (and waited for) first.
  QThreadPool pool_;
};
