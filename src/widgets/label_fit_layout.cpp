#include "widgets/label_fit_layout.h"

#include <QLabel>
#include <QWidgetItem>
#include <algorithm>

TLabelFitLayout::TLabelFitLayout(QWidget* form) : QLayout(form) {
  setContentsMargins(0, 0, 0, 0);
  // The form keeps the size it sets for itself.
  setSizeConstraint(QLayout::SetNoConstraint);
}

TLabelFitLayout::~TLabelFitLayout() {
  for (const TEntry& entry : entries_) delete entry.Item;
}

void TLabelFitLayout::AddLabel(QLabel* label) {
  const QRect given = label->geometry();
  addChildWidget(label);
  label->setGeometry(given);
  entries_.push_back({new QWidgetItem(label), given});
  Fit();
}

QRect TLabelFitLayout::FitRect(const QRect& given, const QSize& needed, Qt::Alignment alignment,
                               const QSize& form) {
  const int width = std::max(given.width(), needed.width());
  const int height = std::max(given.height(), needed.height());
  int left = given.left();
  if (width > given.width()) {
    if (alignment & Qt::AlignRight) {
      left = given.left() + given.width() - width;
    } else if (alignment & Qt::AlignHCenter) {
      left = given.left() - (width - given.width()) / 2;
    }
    // Back inside the form where it fits: off the right edge, then the left.
    if (!form.isEmpty()) left = std::max(0, std::min(left, form.width() - width));
  }
  return QRect(left, given.top(), width, height);
}

void TLabelFitLayout::Fit() {
  // Moving a label can lead back here; one pass is enough.
  if (fitting_) return;
  fitting_ = true;
  const QWidget* form = parentWidget();
  const QSize formSize = form != nullptr ? form->size() : QSize();
  for (const TEntry& entry : entries_) {
    auto* label = qobject_cast<QLabel*>(entry.Item->widget());
    if (label == nullptr) continue;
    // One pixel to spare each way: at a fractional display scale the text's
    // last row or column can otherwise round onto the pixel past the label.
    const QSize needed = label->sizeHint() + QSize(1, 1);
    const QRect place = FitRect(entry.Given, needed, label->alignment(), formSize);
    if (label->geometry() != place) label->setGeometry(place);
  }
  fitting_ = false;
}

void TLabelFitLayout::addItem(QLayoutItem* item) {
  entries_.push_back({item, item->geometry()});
}

int TLabelFitLayout::count() const {
  return static_cast<int>(entries_.size());
}

QLayoutItem* TLabelFitLayout::itemAt(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return entries_[static_cast<size_t>(index)].Item;
}

QLayoutItem* TLabelFitLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = entries_[static_cast<size_t>(index)].Item;
  entries_.erase(entries_.begin() + index);
  return item;
}

QSize TLabelFitLayout::sizeHint() const {
  const QWidget* form = parentWidget();
  return form != nullptr ? form->size() : QSize();
}

void TLabelFitLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  Fit();
}

void TLabelFitLayout::invalidate() {
  QLayout::invalidate();
  Fit();
}
