#include "app/history_reader.h"

#include <QMetaObject>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// A reading over a long range allocates and frees megabytes (a year's hour
// figures, the pings of the hours cut by a column) among what the store
// keeps (its page cache, its statements): the allocator would keep the
// freed pieces of this thread's arena resident for good. They go back to
// the system after each reading.
void ReleaseFreedMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace

THistoryReader::THistoryReader(THistorySource& source, QObject* parent)
    : QObject(parent), source_(source) {
  // One thread, kept for the reader's life: a store may tie its connection
  // to the thread that opened it.
  pool_.setMaxThreadCount(1);
  pool_.setExpiryTimeout(-1);
  pool_.setObjectName(QStringLiteral("History reader"));
}

THistoryReader::~THistoryReader() {
  pool_.clear();
  pool_.waitForDone();
}

void THistoryReader::Ask(TChannel channel, TJob job, bool supersede) {
  const int generation = supersede ? ++generations_[channel] : generations_[channel].load();
  ++pending_;
  pool_.start([this, channel, generation, job = std::move(job)] {
    TDelivery delivery;
    if (generations_[channel].load() == generation) {
      delivery = job(source_);
      ReleaseFreedMemory();
    }
    // Queued to this object: dropped by Qt if the reader is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, channel, generation, delivery = std::move(delivery)] {
          --pending_;
          if (delivery && generations_[channel].load() == generation) delivery();
          if (pending_ == 0) emit Idle();
        },
        Qt::QueuedConnection);
  });
}

void THistoryReader::Forget(TChannel channel) {
  ++generations_[channel];
}
