#include "app/history_reader.h"

#include <QMetaObject>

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
    if (generations_[channel].load() == generation) delivery = job(source_);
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
