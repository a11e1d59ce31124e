#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>

// A seven-segment LED display of three character cells on black. Each cell
// that holds a character shows all seven bars, unlit in navy and the
// character's bars lit in yellow; cells past the end of the caption stay black.
// The caption is drawn from the left, one character per cell, so "7" fills
// only the first cell. Digits, '-' and blank are known; any other character
// shows all bars unlit.
class TDigitalLabel : public QWidget {
  Q_OBJECT
 public:
  // Bars of a cell: A top, B upper right, C lower right, D bottom, E lower
  // left, F upper left, G middle.
  enum TSegment { SegA, SegB, SegC, SegD, SegE, SegF, SegG, SegCount };

  static constexpr int kCellCount = 3;
  static constexpr int kCellWidth = 12;
  static constexpr int kCellHeight = 18;
  static constexpr int kWidth = 38;
  static constexpr int kHeight = 19;
  static inline const QColor kBackground{0, 0, 0};
  static inline const QColor kUnlit{0, 0, 128};
  static inline const QColor kLit{255, 255, 0};

  explicit TDigitalLabel(QWidget* parent = nullptr);

  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption);

  // The bars that `ch` lights, bit n standing for segment n.
  static uint8_t SegmentsOf(QChar ch);
  // Where a cell, and a bar within it, lie in the widget.
  static QRect CellRect(int cell);
  static QRect SegmentRect(int cell, TSegment segment);

  QSize sizeHint() const override { return {kWidth, kHeight}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
};
