#include "app/history_table_model.h"

#include <QColor>
#include <QDateTime>

#include "pinger/locale_format.h"
#include "pinger/ping_history.h"

THistoryTableModel::THistoryTableModel(TPingHistory& history, QObject* parent)
    : QAbstractTableModel(parent), history_(history), rows_(history.Count()) {
  connect(&history_, &TPingHistory::AboutToAdd, this, [this](bool dropsOldest) {
    // The oldest ping is the last row.
    if (!dropsOldest || rows_ == 0) return;
    beginRemoveRows(QModelIndex(), rows_ - 1, rows_ - 1);
    --rows_;
    endRemoveRows();
  });
  connect(&history_, &TPingHistory::Added, this, [this] {
    beginInsertRows(QModelIndex(), 0, 0);
    ++rows_;
    endInsertRows();
  });
  connect(&history_, &TPingHistory::AboutToClear, this, [this] { beginResetModel(); });
  connect(&history_, &TPingHistory::Cleared, this, [this] {
    rows_ = 0;
    endResetModel();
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
  const int at = history_.Count() - 1 - index.row();
  if (at < 0) return {};
  if (role == Qt::TextAlignmentRole && index.column() == ColSeconds)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  if (role == Qt::ForegroundRole && index.column() == ColResult) {
    switch (history_.Outcome(at)) {
      case TPingOutcome::Failure:
        return QColor(Qt::darkRed);
      case TPingOutcome::Canceled:
        return QColor(Qt::darkGray);
      case TPingOutcome::Success:
        return {};
    }
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const TPingRecord ping = history_.At(at);
  switch (index.column()) {
    case ColTime:
      return FormatLogDateTime(QDateTime::fromMSecsSinceEpoch(ping.TimeMs));
    case ColSite:
      return ping.Site;
    case ColResult:
      return ping.ResultText();
    case ColSeconds:
      if (ping.Outcome == TPingOutcome::Canceled) return QString();
      return FormatStatsNumber(ping.Millis / 1000.0);
    default:
      return {};
  }
}

QVariant THistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  switch (section) {
    case ColTime:
      return QStringLiteral("Time");
    case ColSite:
      return QStringLiteral("Site");
    case ColResult:
      return QStringLiteral("Result");
    case ColSeconds:
      return QStringLiteral("Seconds");
    default:
      return {};
  }
}
