#include "widgets/log_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

TLogView::TLogView(QWidget* parent) : QPlainTextEdit(parent) {}

bool TLogView::event(QEvent* event) {
  // The frame is painted on the view itself; the text on its viewport.
  if (event->type() != QEvent::Paint) return QPlainTextEdit::event(event);
  QPainter p(this);
  const qreal ratio = p.device()->devicePixelRatioF();
  const QPointF origin = p.deviceTransform().map(QPointF(0, 0));
  const auto toWholePixel = [ratio](qreal at) { return (std::ceil(at - 1e-6) - at) / ratio; };
  p.translate(toWholePixel(origin.x()), toWholePixel(origin.y()));
  drawFrame(&p);
  return true;
}
