#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <vector>

#include "pinger/ping_history.h"

// A history file of the current layout in a folder of its own, filled with
// the records a test gives (each with its run number).
class TTestHistoryFile {
 public:
  TTestHistoryFile();
  ~TTestHistoryFile();

  QString Path() const { return path_; }
  QSqlDatabase& Db() { return db_; }
  void Insert(const std::vector<TPingRecord>& records);
  // The number of rows in hour_rollups.
  int RollupRows();

 private:
  QTemporaryDir dir_;
  QString path_;
  QString name_;
  QSqlDatabase db_;
};
