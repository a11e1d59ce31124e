#include "widgets/digital_label.h"

#include <QPainter>
#include <algorithm>
#include <array>

namespace {

// Bar positions inside a 12 x 18 cell: bars are 2 pixels thick and leave a
// one-pixel margin all round, so neighbouring cells never touch.
constexpr std::array<QRect, TDigitalLabel::SegCount> kSegmentRects = {
    QRect(3, 1, 6, 2),   // A
    QRect(9, 3, 2, 5),   // B
    QRect(9, 10, 2, 5),  // C
    QRect(3, 15, 6, 2),  // D
    QRect(1, 10, 2, 5),  // E
    QRect(1, 3, 2, 5),   // F
    QRect(3, 8, 6, 2),   // G
};

constexpr uint8_t Bits(std::initializer_list<TDigitalLabel::TSegment> segments) {
  uint8_t bits = 0;
  for (auto s : segments) bits |= uint8_t(1u << s);
  return bits;
}

using S = TDigitalLabel;
constexpr std::array<uint8_t, 10> kDigits = {
    Bits({S::SegA, S::SegB, S::SegC, S::SegD, S::SegE, S::SegF}),           // 0
    Bits({S::SegB, S::SegC}),                                               // 1
    Bits({S::SegA, S::SegB, S::SegD, S::SegE, S::SegG}),                    // 2
    Bits({S::SegA, S::SegB, S::SegC, S::SegD, S::SegG}),                    // 3
    Bits({S::SegB, S::SegC, S::SegF, S::SegG}),                             // 4
    Bits({S::SegA, S::SegC, S::SegD, S::SegF, S::SegG}),                    // 5
    Bits({S::SegA, S::SegC, S::SegD, S::SegE, S::SegF, S::SegG}),           // 6
    Bits({S::SegA, S::SegB, S::SegC}),                                      // 7
    Bits({S::SegA, S::SegB, S::SegC, S::SegD, S::SegE, S::SegF, S::SegG}),  // 8
    Bits({S::SegA, S::SegB, S::SegC, S::SegD, S::SegF, S::SegG}),           // 9
};

// The cells sit one pixel in from the left edge and flush with the top; the
// spare pixel row lies at the bottom.
constexpr int kCellsLeft = 1;
constexpr int kCellsTop = 0;

}  // namespace

TDigitalLabel::TDigitalLabel(QWidget* parent) : QWidget(parent), caption_(QStringLiteral("123")) {
  resize(kWidth, kHeight);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TDigitalLabel::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  // No accessibility event: the countdown changes every second, and a reader
  // told of each change would speak nothing else. A reader asks for it.
  update();
}

uint8_t TDigitalLabel::SegmentsOf(QChar ch) {
  if (ch >= u'0' && ch <= u'9') return kDigits[ch.unicode() - u'0'];
  if (ch == u'-') return Bits({SegG});
  return 0;
}

QRect TDigitalLabel::CellRect(int cell) {
  return QRect(kCellsLeft + cell * kCellWidth, kCellsTop, kCellWidth, kCellHeight);
}

QRect TDigitalLabel::SegmentRect(int cell, TSegment segment) {
  return kSegmentRects[segment].translated(CellRect(cell).topLeft());
}

void TDigitalLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kBackground);
  const int cells = std::min<int>(kCellCount, caption_.size());
  for (int cell = 0; cell < cells; ++cell) {
    const uint8_t lit = SegmentsOf(caption_[cell]);
    for (int s = 0; s < SegCount; ++s) {
      p.fillRect(SegmentRect(cell, TSegment(s)), (lit >> s) & 1 ? kLit : kUnlit);
    }
  }
}
