/*
 * Shows a history range's pings as a table while holding only one block of them in memory at a
 * time. Read counts the range and fetches a block on the reader's Rows channel, and Deliver
 * applies the answer as a reset or as rows added on top. A cell outside the block calls Want,
 * which fetches a block around it on the Page channel; its answer replaces the block and repaints
 * those rows. A new reading drops Page requests still pending, since they count rows from before
 * it.
 */
#include "app/history_table_model.h"

#include <QColor>
#include <QDateTime>
#include <algorithm>
#include <limits>

#include "app/history_reader.h"
#include "pinger/locale_format.h"

namespace {

// The phase columns follow ColLookup in the order of TProbeTimes' phases, so the offset is the
// phase.
TProbeTimes::TPhase PhaseOf(int column) {
  return static_cast<TProbeTimes::TPhase>(column - THistoryTableModel::ColLookup);
}

}  // namespace

THistoryTableModel::THistoryTableModel(THistoryReader& reader, QObject* parent)
    : QAbstractTableModel(parent), reader_(reader) {}

void THistoryTableModel::Read(const THistoryRange& range, int added) {
  // A reading superseded before it answered leaves its new pings to this one.
  if (added >= 0) {
    // Example: Read(r, 3) and then Read(r, 2) before the first answers gives unshown_ 5. The first
    // answer is dropped as superseded, and the second delivers all 5 and takes 5 back off.
    unshown_ += added;
    added = unshown_;
  } else {
    unshown_ = 0;
  }
  // The rows in view stay where they are: the block read goes down with
  // the new pings on top, unless it is the top one.
  const qint64 start = added > 0 && blockStart_ > 0 ? blockStart_ + added : 0;
  reader_.Ask(THistoryReader::Rows, [this, range, added, start](THistorySource& source) {
    const qint64 count = source.Count(range);
    // A start past the end falls back to the last row; an empty range reads from 0.
    const qint64 from = std::clamp<qint64>(start, 0, std::max<qint64>(0, count - 1));
    std::vector<TPingRecord> block = source.Page(range, from, kBlockRows);
    return [this, range, count, added, from, block = std::move(block)]() mutable {
      range_ = range;
      if (added > 0) unshown_ -= added;
      Deliver(count, added, from, std::move(block));
    };
  });
}

void THistoryTableModel::Deliver(qint64 count, int added, qint64 blockStart,
                                 std::vector<TPingRecord> block) {
  // The rows of a view are ints: beyond that, the oldest are left out.
  const int rows = static_cast<int>(std::min<qint64>(count, std::numeric_limits<int>::max()));
  // A block asked for before this reading counts rows as they were.
  reader_.Forget(THistoryReader::Page);
  asked_ = -1;
  if (added < 0) {
    // Any negative `added` is a fresh reading with no rows kept, so the view is rebuilt.
    beginResetModel();
    rows_ = rows;
    blockStart_ = blockStart;
    block_ = std::move(block);
    endResetModel();
    return;
  }
  // The new pings go in on top first, then the total is matched to `count`. Example: rows_ 100,
  // added 5, count 103 inserts rows 0 to 4, making 105, then removes rows 103 and 104.
  const int inserted = std::min(added, rows);
  if (inserted > 0) {
    beginInsertRows(QModelIndex(), 0, inserted - 1);
    rows_ += inserted;
    endInsertRows();
  }
  if (rows_ > rows) {
    beginRemoveRows(QModelIndex(), rows, rows_ - 1);
    rows_ = rows;
    endRemoveRows();
  } else if (rows_ < rows) {
    beginInsertRows(QModelIndex(), rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  }
  blockStart_ = blockStart;
  block_ = std::move(block);
  // Every row's position or cached record may have changed, so all of them are repainted.
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, ColumnCount - 1));
}

const TPingRecord* THistoryTableModel::Cached(int row) const {
  const qint64 at = row - blockStart_;
  if (at < 0 || at >= static_cast<qint64>(block_.size())) return nullptr;
  return &block_[static_cast<size_t>(at)];
}

void THistoryTableModel::Want(int row) const {
  // A quarter of the block above the row, so that scrolling either way
  // finds rows read.
  const qint64 start = std::max(0, row - kBlockRows / 4);
  // A row inside the block already asked for waits for that answer, so painting many missing cells
  // asks only once.
  if (asked_ >= 0 && row >= asked_ && row < asked_ + kBlockRows) return;
  asked_ = start;
  auto* self = const_cast<THistoryTableModel*>(this);
  const THistoryRange range = range_;
  reader_.Ask(THistoryReader::Page, [self, range, start](THistorySource& source) {
    std::vector<TPingRecord> block = source.Page(range, start, kBlockRows);
    return [self, start, block = std::move(block)]() mutable {
      self->asked_ = -1;
      self->blockStart_ = start;
      self->block_ = std::move(block);
      if (self->block_.empty()) return;
      // The rows to repaint stop at the block's end or at the table's row count, whichever comes
      // first.
      const int last = static_cast<int>(
          std::min<qint64>(self->rows_, start + static_cast<qint64>(self->block_.size())) - 1);
      if (last >= start)
        emit self->dataChanged(self->index(static_cast<int>(start), 0),
                               self->index(last, ColumnCount - 1));
    };
  });
}

int THistoryTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int THistoryTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant THistoryTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_) return {};
  if (role == Qt::TextAlignmentRole && index.column() >= ColSeconds)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::ForegroundRole) return {};
  const TPingRecord* ping = Cached(index.row());
  if (ping == nullptr) {
    // Only a display request fetches, so tooltip and colour requests for the same cell add no
    // reads.
    if (role == Qt::DisplayRole) Want(index.row());
    return {};
  }
  if (role == Qt::ForegroundRole) {
    if (index.column() != ColResult) return {};
    switch (ping->Outcome) {
      case TPingOutcome::Failure:
        return QColor(Qt::darkRed);
      case TPingOutcome::Canceled:
        return QColor(Qt::darkGray);
      case TPingOutcome::Success:
        return {};
    }
  }
  switch (index.column()) {
    case ColTime:
      return FormatLogDateTime(QDateTime::fromMSecsSinceEpoch(ping->TimeMs));
    case ColSite:
      return ping->Site;
    case ColResult:
      return ping->ResultText();
    case ColSeconds:
      // A cancelled ping has no time to show; phases it never reached are negative and also left
      // blank.
      if (ping->Outcome == TPingOutcome::Canceled) return QString();
      return FormatStatsNumber(ping->Millis / 1000.0);
    case ColLookup:
    case ColConnect:
    case ColTls:
    case ColFirstByte: {
      const int32_t ms = ping->Times.PhaseMs(PhaseOf(index.column()));
      return ms < 0 ? QString() : FormatStatsNumber(ms / 1000.0);
    }
    default:
      return {};
  }
}

QVariant THistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row headers count from 1.
  if (orientation == Qt::Vertical) return section + 1;
  static const char* const kHeaders[ColumnCount] = {"Time",   "Site",    "Result", "Seconds",
                                                    "Lookup", "Connect", "TLS",    "First byte"};
  if (section < 0 || section >= ColumnCount) return {};
  return QString::fromLatin1(kHeaders[section]);
}
