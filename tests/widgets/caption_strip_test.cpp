#include "widgets/caption_strip.h"

#include <gtest/gtest.h>

#include <QImage>

#include "render.h"

namespace {

using widgets_test::At;
using widgets_test::Render;

// The rows and columns that hold black text pixels.
struct TInk {
  int Left = 1 << 30, Right = -1, Top = 1 << 30, Bottom = -1;
  bool Any() const { return Right >= 0; }
};

TInk BlackInk(const QImage& image) {
  TInk ink;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() < 40 && c.green() < 40 && c.blue() < 40) {
        ink.Left = std::min(ink.Left, x);
        ink.Right = std::max(ink.Right, x);
        ink.Top = std::min(ink.Top, y);
        ink.Bottom = std::max(ink.Bottom, y);
      }
    }
  }
  return ink;
}

class CaptionStripTest : public ::testing::Test {
 protected:
  void SetUp() override { strip.resize(38, 208); }
  TCaptionStrip strip;
};

TEST_F(CaptionStripTest, Defaults) {
  EXPECT_EQ(strip.Caption(), "Internet Vimble");
  EXPECT_EQ(strip.sizeHint(), QSize(38, 208));
  EXPECT_EQ(strip.TextOrigin(), QPoint(1, 205));
  EXPECT_EQ(strip.font().pixelSize(), 29);
  EXPECT_TRUE(strip.font().bold());
}

TEST_F(CaptionStripTest, SixteenBandsFromBlueToRedCoverTheStrip) {
  EXPECT_EQ(TCaptionStrip::BandColor(0), QColor(0, 0, 255));
  EXPECT_EQ(TCaptionStrip::BandColor(15), QColor(255, 0, 0));
  int next = 0;
  for (int band = 0; band < TCaptionStrip::kBandCount; ++band) {
    SCOPED_TRACE(band);
    const QRect r = strip.BandRect(band);
    EXPECT_EQ(r.top(), next);
    EXPECT_EQ(r.height(), 13);
    next = r.bottom() + 1;
    if (band > 0) {
      EXPECT_GT(TCaptionStrip::BandColor(band).red(), TCaptionStrip::BandColor(band - 1).red());
      EXPECT_LT(TCaptionStrip::BandColor(band).blue(), TCaptionStrip::BandColor(band - 1).blue());
    }
  }
  EXPECT_EQ(next, 208);

  // Without a caption the strip is nothing but the bands.
  strip.SetCaption(QString());
  const QImage image = Render(strip);
  EXPECT_EQ(At(image, 20, 3), QColor(0, 0, 255));
  EXPECT_EQ(At(image, 20, 204), QColor(255, 0, 0));
  EXPECT_EQ(At(image, 5, 13 * 7 + 1), TCaptionStrip::BandColor(7));
  EXPECT_FALSE(BlackInk(image).Any());
}

TEST_F(CaptionStripTest, CaptionRunsUpwardsFromItsOrigin) {
  const QImage image = Render(strip);
  const TInk ink = BlackInk(image);
  ASSERT_TRUE(ink.Any());
  // Turned text: the letters' tops face the left edge, 1 pixel in, and the
  // writing starts at row 205 and climbs most of the strip.
  EXPECT_GE(ink.Left, 1);
  EXPECT_LE(ink.Left, 6);
  EXPECT_LE(ink.Bottom, 205);
  EXPECT_GE(ink.Bottom, 195);
  EXPECT_LT(ink.Top, 40);
  // The raised look: a light copy of the text peeks out beside the black one
  // (47 pure white pixels at the 28-pixel size the caption fits the strip at).
  int light = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (At(image, x, y) == QColor(255, 255, 255)) ++light;
  EXPECT_GT(light, 40);

  // A single letter sits at the origin: the text grows upwards, not downwards.
  strip.SetCaption("I");
  const TInk one = BlackInk(Render(strip));
  ASSERT_TRUE(one.Any());
  EXPECT_GE(one.Top, 205 - 12);
  EXPECT_LE(one.Bottom, 205);
}

}  // namespace
