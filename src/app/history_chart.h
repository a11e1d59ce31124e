#pragma once

#include <QWidget>

class QPainter;
class TPingHistory;

// The response time of every ping in the history against the time of day:
// successes as points, failures as red marks along the top, and the spans in
// which a ping run was active on a white ground (the gaps between runs stay
// grey). Labelled axes: seconds up, time of day across.
class THistoryChart : public QWidget {
  Q_OBJECT
 public:
  explicit THistoryChart(TPingHistory& history, QWidget* parent = nullptr);

  // Draws the whole chart into `area` (also used to draw it off screen).
  void Paint(QPainter& painter, const QRect& area) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TPingHistory& history_;
};
