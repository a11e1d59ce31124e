/*
 * Draws side-by-side sunken panels, each with its own width and one line of text, and reports text
 * changes to accessibility clients. Panels run left to right in index order. PanelRect derives
 * each panel's place from the widths before it, and both painting and SetPanelText's partial
 * repaint use that place. All index access goes through Panel, which throws for an index out of
 * range.
 */
#include "widgets/status_bar.h"

#include <QAccessible>
#include <QPainter>

#include "platform/core/exception.h"

namespace {

constexpr int kTopBorder = 2;   // the bar's own edge above the panels
constexpr int kPanelGap = 2;    // between one panel's frame and the next
constexpr int kTextIndent = 3;  // from a panel's left edge to its text

const QColor kLight(255, 255, 255);
const QColor kShadow(128, 128, 128);

}  // namespace

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  resize(sizeHint());
}

// Panels added by growing the list are zero-wide with empty text; a negative count empties the
// list.
void TStatusBar::SetPanelCount(int count) {
  panels_.resize(std::max(0, count));
  update();
}

int TStatusBar::AddPanel(int width) {
  panels_.push_back(TPanel{std::max(0, width), QString()});
  update();
  return PanelCount() - 1;
}

// Throws for a negative index or one at or past PanelCount(); the non-const overload reuses this
// check.
const TStatusBar::TPanel& TStatusBar::Panel(int index) const {
  if (index < 0 || index >= PanelCount()) {
    throw platform::EInvalidOperation(QStringLiteral("List index out of bounds (%1)").arg(index));
  }
  return panels_[size_t(index)];
}

TStatusBar::TPanel& TStatusBar::Panel(int index) {
  return const_cast<TPanel&>(std::as_const(*this).Panel(index));
}

int TStatusBar::PanelWidth(int index) const {
  return Panel(index).Width;
}

void TStatusBar::SetPanelWidth(int index, int width) {
  Panel(index).Width = std::max(0, width);
  update();
}

const QString& TStatusBar::PanelText(int index) const {
  return Panel(index).Text;
}

void TStatusBar::SetPanelText(int index, const QString& text) {
  TPanel& panel = Panel(index);
  if (panel.Text == text) return;
  // The old text is kept because the text-update event reports what was replaced.
  const QString old = panel.Text;
  panel.Text = text;
  update(PanelRect(index));
  if (QAccessible::isActive()) {
    // A panel is named by its text: a reader hears the new text as a new
    // name, and one that follows text sees it replaced.
    QAccessibleEvent named(this, QAccessible::NameChanged);
    named.setChild(index);
    QAccessible::updateAccessibility(&named);
    QAccessibleTextUpdateEvent replaced(this, 0, old, panel.Text);
    replaced.setChild(index);
    QAccessible::updateAccessibility(&replaced);
  }
}

// With widths 100 and 50, panel 1 starts at x 100 and is 48 wide; the last kPanelGap pixels of
// each width stay bare.
QRect TStatusBar::PanelRect(int index) const {
  int left = 0;
  for (int i = 0; i < index; ++i) left += Panel(i).Width;
  const int width = std::max(0, Panel(index).Width - kPanelGap);
  return QRect(left, kTopBorder, width, std::max(0, height() - kTopBorder));
}

QSize TStatusBar::sizeHint() const {
  int width = 0;
  for (const TPanel& panel : panels_) width += panel.Width;
  // At least one pixel wide, even with no panels or only zero-width ones.
  return {std::max(width, 1), kHeight};
}

void TStatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  for (int i = 0; i < PanelCount(); ++i) {
    const QRect r = PanelRect(i);
    // Skips a panel too small to hold both frame lines, such as a width of 3, which leaves 1 after
    // the gap.
    if (r.width() < 2 || r.height() < 2) continue;
    p.setPen(kShadow);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(kLight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());

    const QRect inside = r.adjusted(kTextIndent, 1, -1, -1);
    p.save();
    p.setClipRect(inside);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(inside, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               panels_[size_t(i)].Text);
    p.restore();
  }
}
