#include "widgets/label_fit_layout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>

namespace {

// Where a label stands for the room it needs: it keeps its place when that is
// enough, grows away from its alignment, stays in the form where it fits, and
// never shrinks.
TEST(LabelFitLayoutTest, LabelsGrowFromTheirAlignment) {
  const QSize form(400, 240);
  const struct {
    const char* Name;
    QRect Given;
    QSize Needed;
    Qt::Alignment Alignment;
    QRect Expected;
  } cases[] = {
      {"room enough", {100, 20, 48, 14}, {40, 12}, Qt::AlignLeft, {100, 20, 48, 14}},
      {"left grows right", {100, 20, 48, 14}, {60, 14}, Qt::AlignLeft, {100, 20, 60, 14}},
      {"centre grows both ways", {100, 20, 48, 14}, {60, 14}, Qt::AlignHCenter, {94, 20, 60, 14}},
      {"right grows left", {100, 20, 48, 14}, {60, 14}, Qt::AlignRight, {88, 20, 60, 14}},
      {"grows down", {100, 20, 48, 13}, {48, 16}, Qt::AlignHCenter, {100, 20, 48, 16}},
      {"back inside the right edge", {340, 20, 48, 14}, {80, 14}, Qt::AlignLeft, {320, 20, 80, 14}},
      {"back inside the left edge", {4, 20, 48, 14}, {80, 14}, Qt::AlignHCenter, {0, 20, 80, 14}},
      {"wider than the form starts at its left",
       {34, 20, 365, 14},
       {500, 14},
       Qt::AlignHCenter,
       {0, 20, 500, 14}},
      {"a place outside stays where it is",
       {-2, 5, 38, 20},
       {30, 14},
       Qt::AlignLeft,
       {-2, 5, 38, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TLabelFitLayout::FitRect(c.Given, c.Needed, c.Alignment, form), c.Expected);
  }
}

// A caption set later, while the form shows, refits the label at once.
TEST(LabelFitLayoutTest, ANewCaptionRefitsTheLabel) {
  QWidget form;
  form.setFixedSize(400, 240);
  auto* label = new QLabel(QStringLiteral("Hi"), &form);
  const QRect given(100, 20, 48, 30);
  label->setGeometry(given);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  auto* fit = new TLabelFitLayout(&form);
  fit->AddLabel(label);
  form.show();
  EXPECT_EQ(label->geometry(), given) << "short enough for its place";

  label->setText(QStringLiteral("A caption longer than its place"));
  const int wide = label->sizeHint().width() + 1;  // a pixel to spare
  ASSERT_GT(wide, 48);
  ASSERT_LT(wide, 300);
  EXPECT_EQ(label->geometry(), QRect(100 - (wide - 48) / 2, 20, wide, 30));
  EXPECT_EQ(form.size(), QSize(400, 240)) << "the form keeps its size";

  label->setText(QStringLiteral("Hi"));
  EXPECT_EQ(label->geometry(), given) << "back to its place";
}

}  // namespace
