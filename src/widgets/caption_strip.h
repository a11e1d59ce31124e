#pragma once

#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>

// A vertical strip filled with a colour gradient from blue at the top to red
// at the bottom in 16 bands, carrying a caption turned by 90 degrees so that
// it reads from bottom to top. The caption is black with a light copy one
// pixel up and to the left behind it, so that it looks raised. The caption
// keeps a pixel clear of the edges of the part of the strip its form shows:
// it moves right or down from its origin where its font needs the room, and
// is drawn a size smaller where it is too long for the strip.
class TCaptionStrip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBandCount = 16;
  static inline const QColor kTopColor{0, 0, 255};
  static inline const QColor kBottomColor{255, 0, 0};
  static inline const QColor kTextColor{0, 0, 0};
  static inline const QColor kHighlightColor{255, 255, 255};
  // The smallest font size the caption is drawn at to fit the strip.
  static constexpr int kSmallestPixelSize = 8;

  explicit TCaptionStrip(QWidget* parent = nullptr);

  const QString& Caption() const { return caption_; }
  void SetCaption(const QString& caption);

  // Where the caption starts: the left edge of its (turned) text and the
  // point from which it runs upwards.
  QPoint TextOrigin() const { return textOrigin_; }
  void SetTextOrigin(const QPoint& origin);

  // The colour of band 0 (top) .. kBandCount - 1 (bottom), and the rows it covers.
  static QColor BandColor(int band);
  QRect BandRect(int band) const;

  QSize sizeHint() const override { return {38, 208}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The part of the strip inside its form, in the strip's own coordinates.
  QRect ShownArea() const;

  QString caption_;
  QPoint textOrigin_{1, 205};
};
