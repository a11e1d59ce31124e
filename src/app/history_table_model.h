#pragma once

#include <QAbstractTableModel>

class TPingHistory;

// The pings of the history as a table, newest first: time (in the user's
// locale), site, result ("OK", the error text or "Cancelled") and seconds.
// It follows the history row by row while the window is open.
class THistoryTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum TColumn { ColTime, ColSite, ColResult, ColSeconds, ColumnCount };

  explicit THistoryTableModel(TPingHistory& history, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  TPingHistory& history_;
  // The rows the views know of; the history changes a step ahead of them.
  int rows_ = 0;
};
