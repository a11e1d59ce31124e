#include "widgets/flat_button.h"

#include <QEnterEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStyle>
#include <QStyleOption>

#include "widgets/vimble_font.h"

namespace {

const QColor kLight(255, 255, 255);
const QColor kShadow(128, 128, 128);
const QColor kGreyText(128, 128, 128);

void DrawFrame(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  p.setPen(topLeft);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(bottomRight);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

TFlatButton::TFlatButton(QWidget* parent) : QAbstractButton(parent) {
  setFont(VimbleFont(11));
  // Like a tool bar button it takes no keyboard focus unless its form gives
  // it some; its mnemonic reaches it.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
}

void TFlatButton::SetGlyph(const QPixmap& glyph) {
  glyph_ = glyph;
  updateGeometry();
  update();
}

void TFlatButton::SetTextColor(const QColor& colour) {
  if (colour == textColor_) return;
  textColor_ = colour;
  update();
}

QRect TFlatButton::TextBounds(int width) const {
  return fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - 2 * kMargin), 1000), kTextFlags,
                                    text());
}

QSize TFlatButton::sizeHint() const {
  // One line of caption, measured without its '&' marker.
  const QRect textBounds = fontMetrics().boundingRect(
      QRect(), Qt::TextShowMnemonic, text().isEmpty() ? QStringLiteral(" ") : text());
  const int width = std::max(glyph_.width(), textBounds.width()) + 4 * kMargin;
  const int glyphHeight = glyph_.isNull() ? 0 : glyph_.height() + kSpacing;
  return {width, glyphHeight + fontMetrics().height() + 4 * kMargin};
}

bool TFlatButton::event(QEvent* e) {
  // A mnemonic clicks the button at once, as a menu accelerator would; the
  // base class would only start a delayed "animated" click.
  if (e->type() == QEvent::Shortcut) {
    auto* se = static_cast<QShortcutEvent*>(e);
    if (!se->isAmbiguous() && se->key() == shortcut()) {
      if (isEnabled()) click();
      return true;
    }
  }
  return QAbstractButton::event(e);
}

void TFlatButton::enterEvent(QEnterEvent* e) {
  hot_ = true;
  update();
  QAbstractButton::enterEvent(e);
}

void TFlatButton::leaveEvent(QEvent* e) {
  hot_ = false;
  update();
  QAbstractButton::leaveEvent(e);
}

void TFlatButton::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange) update();
  QAbstractButton::changeEvent(e);
}

void TFlatButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect frame = rect();
  const bool sunken = isDown() || isChecked();
  if (isEnabled() && sunken) {
    DrawFrame(p, frame, kShadow, kLight);
  } else if (IsHot()) {
    DrawFrame(p, frame, kLight, kShadow);
  }
  // Pressed, the contents move one pixel down and to the right.
  const QPoint shift = isEnabled() && sunken ? QPoint(1, 1) : QPoint(0, 0);

  // Glyph and caption form one block, centred vertically.
  const QRect textBounds = TextBounds(width());
  const int glyphHeight = glyph_.isNull() ? 0 : glyph_.height() + kSpacing;
  const int top = std::max(kMargin, (height() - glyphHeight - textBounds.height()) / 2);

  if (!glyph_.isNull()) {
    QPixmap glyph = glyph_;
    if (!isEnabled()) {
      QStyleOption option;
      option.initFrom(this);
      glyph = style()->generatedIconPixmap(QIcon::Disabled, glyph_, &option);
    }
    p.drawPixmap(QPoint((width() - glyph.width()) / 2, top) + shift, glyph);
  }

  const QRect textRect =
      QRect(kMargin, top + glyphHeight, width() - 2 * kMargin, height() - top - glyphHeight)
          .translated(shift);
  if (hasFocus()) {
    // Only a button given keyboard focus shows where it is.
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = frame.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
  }
  p.setFont(font());
  if (isEnabled()) {
    p.setPen(textColor_);
    p.drawText(textRect, kTextFlags, text());
  } else {
    // Greyed text with a light copy below right, as etched in the face.
    p.setPen(kLight);
    p.drawText(textRect.translated(1, 1), kTextFlags, text());
    p.setPen(kGreyText);
    p.drawText(textRect, kTextFlags, text());
  }
}
