#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "pinger/history_source.h"

class THistoryReader;

// The pings of the chosen range as a table, newest first: time (in the
// user's locale), site, result ("OK", the error text or "Cancelled"),
// seconds, and the length of each phase. It reads the rows from the source
// a block at a time, through the reader, as the view scrolls; a row not read
// yet is empty until its block comes.
class THistoryTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum TColumn {
    ColTime,
    ColSite,
    ColResult,
    ColSeconds,
    ColLookup,
    ColConnect,
    ColTls,
    ColFirstByte,
    ColumnCount
  };
  // The rows read at a time.
  static constexpr int kBlockRows = 256;

  explicit THistoryTableModel(THistoryReader& reader, QObject* parent = nullptr);

  // Reads the range anew: its count and the rows at the top. `added` pings
  // came since the last reading of the same range (they go on top; as many
  // fall out at the bottom as the range has lost); a new range (`added` < 0)
  // starts the table over.
  void Read(const THistoryRange& range, int added);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  // The block of rows that holds `row`, when it is read.
  const TPingRecord* Cached(int row) const;
  // Asks for the rows around `row` (once per block).
  void Want(int row) const;
  void Deliver(qint64 count, int added, qint64 blockStart, std::vector<TPingRecord> block);

  THistoryReader& reader_;
  THistoryRange range_;
  int rows_ = 0;
  // The rows read: block_[i] is row blockStart_ + i.
  qint64 blockStart_ = 0;
  std::vector<TPingRecord> block_;
  // New pings told to Read that no answer has shown yet.
  int unshown_ = 0;
  // The first row of the block asked for last, -1 for none.
  mutable qint64 asked_ = -1;
};
