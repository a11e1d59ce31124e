#include "widgets/digital_label.h"

#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <ostream>
#include <string>

#include "render.h"

namespace {

using widgets_test::Render;

TEST(DigitalLabelTest, DesignSizeAndCaption) {
  TDigitalLabel label;
  EXPECT_EQ(label.Caption(), "123");
  EXPECT_EQ(label.size(), QSize(38, 19));
}

TEST(DigitalLabelTest, CellsAndBarsFitTheWidget) {
  const QRect widget(0, 0, TDigitalLabel::kWidth, TDigitalLabel::kHeight);
  for (int cell = 0; cell < TDigitalLabel::kCellCount; ++cell) {
    SCOPED_TRACE(cell);
    const QRect c = TDigitalLabel::CellRect(cell);
    EXPECT_EQ(c.size(), QSize(12, 18));
    EXPECT_TRUE(widget.contains(c));
    if (cell > 0) {
      EXPECT_EQ(c.left(), TDigitalLabel::CellRect(cell - 1).right() + 1);
    }
    for (int s = 0; s < TDigitalLabel::SegCount; ++s) {
      SCOPED_TRACE(s);
      const QRect r = TDigitalLabel::SegmentRect(cell, TDigitalLabel::TSegment(s));
      EXPECT_EQ(std::min(r.width(), r.height()), 2) << "bars are two pixels thick";
      EXPECT_TRUE(c.contains(r));
    }
  }
}

// One row per caption: for each cell, the bars expected lit (letters a..g),
// "" for a cell showing all bars unlit, or "#" for a cell that stays black.
struct TCase {
  const char* Caption;
  std::array<const char*, 3> Cells;
};
void PrintTo(const TCase& c, std::ostream* os) {
  *os << '"' << c.Caption << '"';
}

class DigitalLabelRender : public ::testing::TestWithParam<TCase> {};

TEST_P(DigitalLabelRender, LightsTheCharactersBarsCellByCell) {
  const TCase& c = GetParam();
  TDigitalLabel label;
  label.SetCaption(QString::fromUtf8(c.Caption));
  const QImage image = Render(label);
  ASSERT_EQ(image.size(), QSize(38, 19));

  // The expected picture: black, with each used cell's bars in navy or yellow.
  QImage expected(image.size(), QImage::Format_RGB32);
  expected.fill(QColor(0, 0, 0));
  for (int cell = 0; cell < 3; ++cell) {
    const std::string lit = c.Cells[size_t(cell)];
    if (lit == "#") continue;
    for (int s = 0; s < TDigitalLabel::SegCount; ++s) {
      const bool on = lit.find(char('a' + s)) != std::string::npos;
      const QRect r = TDigitalLabel::SegmentRect(cell, TDigitalLabel::TSegment(s));
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
          expected.setPixelColor(x, y, on ? QColor(255, 255, 0) : QColor(0, 0, 128));
    }
  }
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      ASSERT_EQ(image.pixelColor(x, y), expected.pixelColor(x, y))
          << "caption \"" << c.Caption << "\" at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Captions, DigitalLabelRender,
    ::testing::Values(TCase{"1", {"bc", "#", "#"}},  // one digit fills the first cell only
                      TCase{"123", {"bc", "abdeg", "abcdg"}},
                      TCase{"456", {"bcfg", "acdfg", "acdefg"}},
                      TCase{"789", {"abc", "abcdefg", "abcdfg"}}, TCase{"0", {"abcdef", "#", "#"}},
                      TCase{"-5", {"g", "acdfg", "#"}},  // a negative countdown
                      TCase{" 7", {"", "abc", "#"}},     // a blank shows its bars unlit
                      TCase{"?", {"", "#", "#"}},        // unknown: all bars unlit
                      TCase{"", {"#", "#", "#"}},
                      TCase{"1000", {"bc", "abcdef", "abcdef"}}));  // no fourth cell

}  // namespace
