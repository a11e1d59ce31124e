#include "widgets/caption_strip.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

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

QRect TCaptionStrip::ShownArea() const {
  // The form may place the strip partly past its own edge (it does, two
  // pixels to the left); only the part inside the form can carry the words.
  QRect shown = rect();
  if (!isWindow() && parentWidget() != nullptr) {
    shown = parentWidget()->rect().translated(-pos()).intersected(shown);
  }
  return shown;
}

void TCaptionStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (int band = 0; band < kBandCount; ++band) p.fillRect(BandRect(band), BandColor(band));

  // Turned a quarter to the left, the text's top edge faces the strip's left
  // edge and its writing direction runs upwards from the origin.
  //
  // The words, light copy included, stay a pixel clear of the edges of the
  // shown part. Fonts differ with the machine and the display scale: where
  // the words are too long for the strip, a smaller size of the font is
  // used; where their end would reach past the top they move down, as far as
  // the strip's bottom allows; where their tops would reach past the shown
  // left edge they move right.
  const QRect shown = ShownArea();
  QFont drawn = font();
  // Whole pixels throughout, so that the words stay as crisp as at their
  // designed place.
  QRect ink = QFontMetrics(drawn, this).tightBoundingRect(caption_);
  const int room = shown.height() - 2;
  while (ink.width() + 1 > room && drawn.pixelSize() > kSmallestPixelSize) {
    drawn.setPixelSize(drawn.pixelSize() - 1);
    ink = QFontMetrics(drawn, this).tightBoundingRect(caption_);
  }
  int baseline = QFontMetrics(drawn, this).ascent();
  QPoint origin = textOrigin_;
  if (!ink.isEmpty()) {
    const int inkLeft = origin.x() - 1 + baseline + ink.top();
    if (inkLeft < shown.left() + 1) baseline += shown.left() + 1 - inkLeft;
    const int inkTop = origin.y() - 1 - ink.right();
    const int inkBottom = origin.y() - ink.left();
    if (inkTop < shown.top() + 1) {
      origin.ry() += std::max(0, std::min(shown.top() + 1 - inkTop, shown.bottom() - inkBottom));
    }
  }
  p.setFont(drawn);
  const auto drawAt = [&](QPoint at, const QColor& colour) {
    p.save();
    p.translate(at);
    p.rotate(-90);
    p.setPen(colour);
    p.drawText(0, baseline, caption_);
    p.restore();
  };
  drawAt(origin - QPoint(1, 1), kHighlightColor);
  drawAt(origin, kTextColor);
}
