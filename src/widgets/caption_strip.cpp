#include "widgets/caption_strip.h"

#include <QPainter>

#include "widgets/vimble_font.h"

TCaptionStrip::TCaptionStrip(QWidget* parent)
    : QWidget(parent), caption_(QStringLiteral("Internet Vimble")) {
  setFont(VimbleFont(29, true));
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(sizeHint());
}

void TCaptionStrip::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void TCaptionStrip::SetTextOrigin(const QPoint& origin) {
  if (origin == textOrigin_) return;
  textOrigin_ = origin;
  update();
}

QColor TCaptionStrip::BandColor(int band) {
  const auto mix = [band](int from, int to) {
    return from + (to - from) * band / (kBandCount - 1);
  };
  return QColor(mix(kTopColor.red(), kBottomColor.red()),
                mix(kTopColor.green(), kBottomColor.green()),
                mix(kTopColor.blue(), kBottomColor.blue()));
}

QRect TCaptionStrip::BandRect(int band) const {
  // Band edges are spread over the whole height, so the bands differ by at
  // most one row when the height is not a multiple of the band count.
  const int top = height() * band / kBandCount;
  const int bottom = height() * (band + 1) / kBandCount;
  return QRect(0, top, width(), bottom - top);
}

void TCaptionStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (int band = 0; band < kBandCount; ++band) p.fillRect(BandRect(band), BandColor(band));

  // Turned a quarter to the left, the text's top edge faces the strip's left
  // edge and its writing direction runs upwards from the origin.
  p.setFont(font());
  const int ascent = p.fontMetrics().ascent();
  const auto drawAt = [&](QPoint origin, const QColor& colour) {
    p.save();
    p.translate(origin);
    p.rotate(-90);
    p.setPen(colour);
    p.drawText(0, ascent, caption_);
    p.restore();
  };
  drawAt(textOrigin_ - QPoint(1, 1), kHighlightColor);
  drawAt(textOrigin_, kTextColor);
}
