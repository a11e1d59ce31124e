#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace widgets_test {

// What the widget paints, as an image of its own size.
inline QImage Render(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor At(const QImage& image, int x, int y) {
  return image.pixelColor(x, y);
}

// True where a pixel is clearly darker than the light grey of a window face.
inline bool IsDark(const QColor& c) {
  return c.red() + c.green() + c.blue() < 3 * 110;
}

}  // namespace widgets_test
