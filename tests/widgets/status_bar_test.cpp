/*
 * Tests TStatusBar as the main window sets it up: a bar 401 pixels wide and 18 high with panels of
 * 250 and 500. The tests cover keeping texts, growing and shrinking the panel count, throwing
 * platform::EInvalidOperation on any bad index, and drawing each text clipped inside its own
 * sunken frame.
 */
#include "widgets/status_bar.h"

#include <gtest/gtest.h>

#include <QImage>

#include "platform/core/exception.h"
#include "render.h"

namespace {

using widgets_test::At;
using widgets_test::IsDark;
using widgets_test::Render;

// The bar as the main window uses it: 401 x 18 with panels of 250 and 500.
class StatusBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bar.resize(401, 18);
    // AddPanel returns the new panel's index.
    EXPECT_EQ(bar.AddPanel(250), 0);
    EXPECT_EQ(bar.AddPanel(500), 1);
  }

  // The leftmost and rightmost columns with dark (text) pixels inside the
  // panels' frames, or -1.
  static std::pair<int, int> InkColumns(const QImage& image) {
    // Scans rows 4 through height - 3 so the frame rows are skipped. Mid grey is left out because
    // it is the frame's shadow colour.
    int left = -1, right = -1;
    for (int x = 0; x < image.width(); ++x)
      for (int y = 4; y < image.height() - 2; ++y)
        if (IsDark(At(image, x, y)) && At(image, x, y) != QColor(128, 128, 128)) {
          if (left < 0) left = x;
          right = x;
        }
    return {left, right};
  }

  TStatusBar bar;
};

TEST_F(StatusBarTest, PanelsKeepTheirTexts) {
  EXPECT_EQ(bar.PanelCount(), 2);
  EXPECT_EQ(bar.height(), 18);
  bar.SetPanelText(0, "Pings: 3  Errors: 1");
  bar.SetPanelText(1, "Average 120.00 ms");
  EXPECT_EQ(bar.PanelText(0), "Pings: 3  Errors: 1");
  EXPECT_EQ(bar.PanelText(1), "Average 120.00 ms");
  // The second panel keeps its width of 500 even though the bar shows only 151 pixels of it.
  EXPECT_EQ(bar.PanelWidth(1), 500);
  EXPECT_EQ(bar.PanelRect(0).left(), 0);
  EXPECT_EQ(bar.PanelRect(1).left(), 250);

  // Shrinking keeps the first panel's text; growing adds a panel with the default width and an
  // empty text.
  bar.SetPanelCount(1);
  EXPECT_EQ(bar.PanelCount(), 1);
  EXPECT_EQ(bar.PanelText(0), "Pings: 3  Errors: 1");
  bar.SetPanelCount(3);
  EXPECT_EQ(bar.PanelWidth(2), TStatusBar::kDefaultPanelWidth);
  EXPECT_EQ(bar.PanelText(2), "");
}

TEST_F(StatusBarTest, IndexOutOfRangeThrows) {
  // The bad indexes are one below the range, one equal to the count, and one far beyond it.
  for (int index : {-1, 2, 10}) {
    SCOPED_TRACE(index);
    EXPECT_THROW(bar.PanelText(index), platform::EInvalidOperation);
    EXPECT_THROW(bar.SetPanelText(index, "x"), platform::EInvalidOperation);
    EXPECT_THROW(bar.SetPanelWidth(index, 5), platform::EInvalidOperation);
  }
}

TEST_F(StatusBarTest, EachTextIsDrawnInItsOwnSunkenPanel) {
  struct TCase {
    int Panel;
    QString Text;
    int MinLeft, MaxRight;
  };
  const QString longText(200, u'W');
  // The right limits are 247 for panel 0, inside its frame, and 400, the bar's last column, for
  // panel 1. The 200 W's overflow both panels and must still stay inside these limits.
  for (const TCase& c : {TCase{0, "Stopped", 0, 247}, TCase{1, "Stopped", 250, 400},
                         TCase{0, longText, 0, 247},  // clipped at its panel's edge
                         TCase{1, longText, 250, 400}}) {
    SCOPED_TRACE(c.Panel);
    // Both texts are cleared first, so only the panel under test leaves ink.
    bar.SetPanelText(0, "");
    bar.SetPanelText(1, "");
    bar.SetPanelText(c.Panel, c.Text);
    const QImage image = Render(bar);
    const auto [left, right] = InkColumns(image);
    ASSERT_GE(left, 0) << "text drawn";
    EXPECT_GT(left, c.MinLeft);
    EXPECT_LE(right, c.MaxRight);
  }

  // The frames: shadow on the top and left edges, light on the bottom and right.
  const QImage image = Render(bar);
  // Row 2 shows the top shadow, row 17 the light bottom edge, column 247 the light right edge of
  // panel 0, and column 250 the left shadow of panel 1.
  EXPECT_EQ(At(image, 0, 2), QColor(128, 128, 128));
  EXPECT_EQ(At(image, 100, 2), QColor(128, 128, 128));
  EXPECT_EQ(At(image, 100, 17), QColor(255, 255, 255));
  EXPECT_EQ(At(image, 247, 10), QColor(255, 255, 255));
  EXPECT_EQ(At(image, 250, 10), QColor(128, 128, 128));
}

}  // namespace
