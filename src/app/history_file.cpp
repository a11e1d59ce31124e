#include "app/history_file.h"

#include <QString>

#include "pinger/history_recorder.h"
#include "pinger/ping_model.h"
#include "store/history_place.h"
#include "store/history_store.h"

namespace {
// The start-up waits this long at most for the file to be checked, so that
// what it says is in the first panel before the first ping.
constexpr int kOpenWaitMs = 250;
// The exit's share of its 0.3 s.
constexpr int kFlushMs = 200;
}  // namespace

THistoryFile::THistoryFile(TPingModel& model, std::function<void(const QString&)> onNotice)
    : model_(model), onNotice_(std::move(onNotice)) {
  connect(&model, &TPingModel::settingsLoaded, this, [this] { Open(); });
}

THistoryFile::~THistoryFile() {
  if (model_.Recorder().Sink() == store_.get()) model_.Recorder().SetSink(nullptr);
}

void THistoryFile::Open() {
  if (store_ || model_.Setting(TSetting::HistoryDays) <= 0) return;
  THistoryFileOptions options;
  options.Path = path_ = HistoryFilePath();
  options.Days = model_.Setting(TSetting::HistoryDays);
  store_ = std::make_unique<THistoryStore>(options);
  connect(store_.get(), &THistoryStore::noticesWaiting, this, [this] { ShowNotices(); });
  model_.Recorder().SetSink(store_.get());
  store_->WaitIdle(kOpenWaitMs);
  ShowNotices();
}

void THistoryFile::ShowNotices() {
  if (!store_) return;
  for (const QString& text : store_->TakeNotices()) {
    // Beside the other start-up notices until a ping has ended; later it
    // takes the place of the statistics until the next ping.
    if (model_.History().Count() == 0) {
      model_.AddNotice(text);
    } else {
      model_.ShowPanel(0, text);
    }
    if (onNotice_) onNotice_(text);
  }
}

void THistoryFile::Flush() {
  if (store_) store_->Flush(kFlushMs);
}
