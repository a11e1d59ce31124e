#pragma once

#include <QRectF>
#include <QWidget>
#include <vector>

#include "pinger/history_source.h"

class QPainter;

// The response times of the pings of a range against the time of day: the
// range is cut into one column per pixel, each showing its pings' fastest to
// slowest answer as a band with the median as a point (a point alone where
// a column holds one ping), a red mark along the top where any of them
// failed, and the spans in which a ping run was active on a white ground
// (the gaps between runs stay grey). Labelled axes: seconds up, time of day
// across. It draws what it was given last (see SetData); the window reads
// the columns for it off the GUI thread.
class THistoryChart : public QWidget {
  Q_OBJECT
 public:
  explicit THistoryChart(QWidget* parent = nullptr);

  // The range across, its columns (oldest first) and the runs' spans.
  void SetData(const THistoryRange& range, std::vector<THistoryColumn> columns,
               std::vector<THistoryRunSpan> spans);
  const THistoryRange& Range() const { return range_; }

  // The plot within `area` (the axes' labels take the rest), and the number
  // of columns that fill the plot of the widget as it is now.
  QRect PlotRect(const QRect& area) const;
  int ColumnsWanted() const;

  // Draws the whole chart into `area` (also used to draw it off screen).
  void Paint(QPainter& painter, const QRect& area) const;
  // Where the time labels and the seconds labels of the last drawing went.
  const std::vector<QRectF>& TimeLabels() const { return timeLabels_; }
  const std::vector<QRectF>& SecondsLabels() const { return secondsLabels_; }
  // The tooltip of the column under `pos`: its time, its pings, the median
  // answer and the median of each phase; empty where no ping is.
  QString ToolTipAt(const QPoint& pos) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // The plot's width changed: the columns should be read again.
  void ColumnsWantedChanged();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PaintTimeLabels(QPainter& painter, const QRect& area, const QRect& plot) const;

  THistoryRange range_;
  std::vector<THistoryColumn> columns_;
  std::vector<THistoryRunSpan> spans_;
  mutable std::vector<QRectF> timeLabels_;
  mutable std::vector<QRectF> secondsLabels_;
};
