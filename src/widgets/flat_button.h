#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QString>

// A flat push button with a glyph above its caption. It has no border of its
// own: while the pointer is over it a light raised frame appears, and while
// it is held down a sunken one. Disabled, glyph and caption are greyed.
//
// The caption keeps its '&' mnemonic marker: Caption() returns the text
// exactly as set (callers read it to tell states apart), the marked letter is
// underlined, and Alt+letter clicks the button at once.
class TFlatButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit TFlatButton(QWidget* parent = nullptr);

  QString Caption() const { return text(); }
  void SetCaption(const QString& caption) { setText(caption); }

  const QPixmap& Glyph() const { return glyph_; }
  void SetGlyph(const QPixmap& glyph);

  QColor TextColor() const { return textColor_; }
  void SetTextColor(const QColor& colour);

  // True while the pointer is over the enabled button (it is highlighted).
  bool IsHot() const { return hot_ && isEnabled(); }

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  static constexpr int kMargin = 2;
  static constexpr int kSpacing = 2;
  static constexpr int kTextFlags =
      Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;

  QRect TextBounds(int width) const;

  QPixmap glyph_;
  QColor textColor_{Qt::black};
  bool hot_ = false;
};
