#pragma once

#include <QLayout>
#include <QRect>
#include <vector>

class QLabel;

// Keeps each of its labels at the place the form gave it and grows the label
// whenever its caption or font needs more room, so that the whole caption
// shows, as a label that sizes itself to its text does (with a pixel to
// spare each way, which fractional display scales need). It never shrinks a
// label below its given place. A label grows downwards, and sideways from its
// alignment: a left-aligned one to the right, a centred one to both sides, a
// right-aligned one to the left; a label that then reaches past a side of the
// form is shifted back inside where it fits. Widgets not added keep the
// geometry the form sets.
class TLabelFitLayout : public QLayout {
 public:
  explicit TLabelFitLayout(QWidget* form);
  ~TLabelFitLayout() override;

  // Manages the label from now on; its present geometry is its given place.
  void AddLabel(QLabel* label);

  // Where a label given the place `given` stands when it needs `needed`, in a
  // form of size `form`.
  static QRect FitRect(const QRect& given, const QSize& needed, Qt::Alignment alignment,
                       const QSize& form);

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;
  // A caption or font change of a shown label lands here: fit at once.
  void invalidate() override;

 private:
  void Fit();

  struct TEntry {
    QLayoutItem* Item;
    QRect Given;
  };
  std::vector<TEntry> entries_;
  bool fitting_ = false;
};
