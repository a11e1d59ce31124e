#pragma once

#include <QObject>
#include <functional>
#include <memory>

class TPingModel;
class THistoryStore;

// Keeps the model's pings in the history file as well: once the start-up
// has read the settings, and when "History Days" is above 0, the file is
// opened (on the writer's thread) and every ping goes there too. What the
// file has to say reaches the first panel as a start-up notice, and
// onNotice (the headless mode prints it).
class THistoryFile : public QObject {
 public:
  explicit THistoryFile(TPingModel& model, std::function<void(const QString&)> onNotice = {});
  ~THistoryFile() override;

  // The end of the program: what is queued goes to disk (for a short while
  // at most).
  void Flush();
  THistoryStore* Store() { return store_.get(); }
  // The file the store writes; empty when none is kept.
  const QString& Path() const { return path_; }

 private:
  void Open();
  void ShowNotices();

  TPingModel& model_;
  std::function<void(const QString&)> onNotice_;
  std::unique_ptr<THistoryStore> store_;
  QString path_;
};
