#pragma once

#include "store/disk_history_source.h"

class TPingHistory;

// The History window's source when the pings are kept on disk: the history
// file, read by range, with one thing only this program run knows: whether
// its ping run goes on. The file ends every run at its last ping; while the
// run of this program is still pinging, its span reaches "now".
class TFileHistorySource : public TDiskHistorySource {
 public:
  TFileHistorySource(QString path, TPingHistory& live);

  std::vector<THistoryRunSpan> RunSpans(const THistoryRange& range) override;

 private:
  TPingHistory& live_;
};
