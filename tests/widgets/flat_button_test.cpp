/*
 * Tests for TFlatButton: its caption keeps the mnemonic marker, Alt with the marked letter clicks
 * it, it draws a raised frame only while the pointer is over it, and it paints a glyph above a
 * wrapped caption that is greyed out when disabled. Every test starts from the fixture's fresh
 * window holding one button, and counts clicks through the clicked signal. A mnemonic test must
 * call Activate before PressAlt, because the keys only count once the window is active. Drawing is
 * checked on the pixels of Render's image.
 */
#include "widgets/flat_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <memory>
#include <ostream>

#include "render.h"

namespace {

using widgets_test::At;
using widgets_test::Render;

// A shown, active window holding one 54 x 40 button, so that keyboard
// shortcuts reach it as they would in the program.
class FlatButtonTest : public ::testing::Test {
 protected:
  // Runs before each test. The window is the button's parent, so deleting the window through the
  // unique_ptr also deletes the button. The caption colour is blue so that IsBlue can find caption
  // pixels.
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(120, 60);
    button = new TFlatButton(window.get());
    button->setGeometry(10, 10, 54, 40);
    button->SetTextColor(Qt::blue);
    // Counts every click, whether it comes from a shortcut or from anything else, so each expected
    // count below is exact.
    QObject::connect(button, &QAbstractButton::clicked, [this] { ++clicks; });
  }

  // Shows the window and forces it to be the active one, then drains the event queue so that the
  // activation has taken effect before any keys are sent.
  void Activate() {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();
    ASSERT_TRUE(window->isActiveWindow());
  }

  void PressAlt(Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::AltModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::AltModifier);
    // The button has Qt::NoFocus, so the target is whatever widget holds focus, or else the
    // window; the button itself is never sent the key directly.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
  }

  void Enter() {
    // The local point (5, 5) inside the button becomes (15, 15) in the window and on screen,
    // because the button sits at (10, 10).
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QApplication::sendEvent(button, &enter);
  }
  void Leave() {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
  }

  std::unique_ptr<QWidget> window;
  TFlatButton* button = nullptr;
  int clicks = 0;
};

// The caption comes back exactly as it was set, with the single or doubled ampersand still in it.
TEST_F(FlatButtonTest, CaptionKeepsTheMnemonicMarker) {
  for (const char* caption : {"Start &Ping", "&Ping Now", "&Stop", "&&Literal"}) {
    button->SetCaption(caption);
    EXPECT_EQ(button->Caption(), caption);
  }
  EXPECT_EQ(button->font().pixelSize(), 11);
  EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
}

struct TMnemonicCase {
  const char* Caption;
  Qt::Key Key;
  bool Enabled;
  int Clicks;
};
void PrintTo(const TMnemonicCase& c, std::ostream* os) {
  *os << '"' << c.Caption << "\" Alt+" << QKeySequence(c.Key).toString().toStdString()
      << (c.Enabled ? "" : " disabled");
}

class FlatButtonMnemonic : public FlatButtonTest,
                           public ::testing::WithParamInterface<TMnemonicCase> {};

TEST_P(FlatButtonMnemonic, AltLetterClicksAtOnce) {
  const TMnemonicCase& c = GetParam();
  button->SetCaption(c.Caption);
  button->setEnabled(c.Enabled);
  Activate();
  PressAlt(c.Key);
  EXPECT_EQ(clicks, c.Clicks) << c.Caption;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FlatButtonMnemonic,
    ::testing::Values(TMnemonicCase{"Start &Ping", Qt::Key_P, true, 1},
                      TMnemonicCase{"&Ping Now", Qt::Key_P, true, 1},
                      TMnemonicCase{"&Stop", Qt::Key_S, true, 1},
                      TMnemonicCase{"&Stop", Qt::Key_T, true, 0},   // not the marked letter
                      TMnemonicCase{"Stop", Qt::Key_S, true, 0},    // no marker, no shortcut
                      TMnemonicCase{"&Close", Qt::Key_C, false, 0}  // disabled
                      ));

// Only the current caption's letter works: Alt+S stops clicking once the caption changes from
// "&Stop" to "&Close".
TEST_F(FlatButtonTest, MnemonicFollowsANewCaption) {
  button->SetCaption("&Stop");
  Activate();
  button->SetCaption("&Close");
  PressAlt(Qt::Key_S);
  EXPECT_EQ(clicks, 0);
  PressAlt(Qt::Key_C);
  EXPECT_EQ(clicks, 1);
}

TEST_F(FlatButtonTest, RaisedFrameOnlyWhilePointerIsOverIt) {
  button->SetCaption("&Stop");
  // The unhovered colour of the corner pixel is kept so it can be compared after Leave and while
  // disabled.
  const QColor flat = At(Render(*button), 0, 0);
  EXPECT_FALSE(button->IsHot());

  Enter();
  EXPECT_TRUE(button->IsHot());
  QImage image = Render(*button);
  EXPECT_EQ(At(image, 0, 0), QColor(255, 255, 255));
  // Pixel (53, 39) is the last pixel of the 54 x 40 button, so the two checks test the light
  // top-left and the grey bottom-right of the raised frame.
  EXPECT_EQ(At(image, 53, 39), QColor(128, 128, 128));

  Leave();
  EXPECT_FALSE(button->IsHot());
  EXPECT_EQ(At(Render(*button), 0, 0), flat);

  // A disabled button does not light up.
  button->setEnabled(false);
  Enter();
  EXPECT_FALSE(button->IsHot());
  EXPECT_EQ(At(Render(*button), 0, 0), flat);
}

// Caption pixels are smoothed at their edges: count any clearly blue pixel.
bool IsBlue(const QColor& c) {
  return c.blue() > 150 && c.red() < 100 && c.green() < 100;
}

int Count(const QImage& image, const std::function<bool(const QColor&)>& match) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (match(image.pixelColor(x, y))) ++n;
  return n;
}

// A 15 x 16 glyph filled with pure red is used, so that every red pixel in the image comes from
// the glyph.
TEST_F(FlatButtonTest, GlyphAboveBlueCaptionGreyedWhenDisabled) {
  QPixmap glyph(15, 16);
  glyph.fill(Qt::red);
  button->SetGlyph(glyph);
  button->SetCaption("&Stop");

  QImage image = Render(*button);
  // The glyph is centred horizontally in the upper part.
  EXPECT_EQ(Count(image, [](const QColor& c) { return c == Qt::red; }), 15 * 16);
  int glyphBottom = -1;
  for (int y = 0; y < image.height(); ++y)
    if (At(image, 27, y) == QColor(Qt::red)) glyphBottom = y;
  // The glyph's left column is (54 - 15) / 2 = 19 when it is centred.
  EXPECT_EQ(At(image, (54 - 15) / 2, glyphBottom), QColor(Qt::red));
  EXPECT_LT(glyphBottom, 25);
  // The caption is drawn in the text colour, below the glyph.
  int captionTop = -1;
  // The outer loop stops at the first row that holds a blue pixel.
  for (int y = 0; y < image.height() && captionTop < 0; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (IsBlue(At(image, x, y))) {
        captionTop = y;
        break;
      }
  EXPECT_GT(captionTop, glyphBottom);

  button->setEnabled(false);
  image = Render(*button);
  // When disabled, neither the red glyph nor the blue text survives in its own colour.
  EXPECT_EQ(Count(image, [](const QColor& c) { return c == Qt::red; }), 0);
  EXPECT_EQ(Count(image, IsBlue), 0);
}

TEST_F(FlatButtonTest, LongCaptionWrapsInsteadOfOverflowing) {
  button->SetCaption("&Close the program");
  const QImage image = Render(*button);
  int top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (IsBlue(At(image, x, y))) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_GE(bottom, 0);
  // A blue span taller than one line of the font means the caption was wrapped onto a second line.
  EXPECT_GT(bottom - top, button->fontMetrics().height()) << "more than one line of text";
}

}  // namespace
