// Every caption, the caption strip's words and every frame of the window and
// the splash show whole. The suite runs these at display scale 1 and again
// with QT_SCALE_FACTOR 1.25, 1.5 and 2, where rounding to device pixels is
// what clips them.
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSlider>
#include <algorithm>
#include <functional>

#include "app/splash.h"
#include "form_fixture.h"
#include "pinger/animation.h"
#include "widgets/caption_strip.h"
#include "widgets/status_bar.h"

namespace {

using testsupport::TFormTest;

// The device pixels of an image that `inked` picks, as a box (empty when none).
QRect InkBox(const QImage& image, const std::function<bool(QColor)>& inked) {
  int left = image.width(), right = -1, top = image.height(), bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (!inked(image.pixelColor(x, y))) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

int Distance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
         std::abs(a.blue() - b.blue());
}

QImage Grab(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The text drawn with nothing in its way, in device pixels at the ratio dpr.
QRect FreeInk(const QString& text, const QFont& font, qreal dpr) {
  const QFontMetrics metrics(font);
  const QSize logical(metrics.horizontalAdvance(text) + 40, metrics.height() + 40);
  QImage image((QSizeF(logical) * dpr).toSize(), QImage::Format_RGB32);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(20, 20 + metrics.ascent(), text);
  }
  return InkBox(image, [](QColor c) { return Distance(c, Qt::white) > 120; });
}

class CaptionsTest : public TFormTest {
 protected:
  // The label shows all of its caption: it lies in the form, has the room
  // its text asks for, its ink reaches no edge it could be cut at, spans as
  // much as the text drawn freely, and no control above it covers it.
  void ExpectWhole(QLabel* label) {
    SCOPED_TRACE(label->objectName().toStdString() + ": \"" + label->text().toStdString() + "\"");
    QWidget& form = Form();
    const QRect place = label->geometry();
    EXPECT_TRUE(form.rect().contains(place))
        << place.x() << "," << place.y() << " " << place.width() << "x" << place.height();
    EXPECT_GE(place.width(), label->sizeHint().width());
    EXPECT_GE(place.height(), label->sizeHint().height());

    const QImage image = Grab(*label);
    const qreal dpr = label->devicePixelRatioF();
    const QColor background = label->palette().color(label->backgroundRole());
    const QRect ink = InkBox(image, [&](QColor c) { return Distance(c, background) > 120; });
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LT(ink.right(), image.width() - 1) << "cut at the right";
    EXPECT_LT(ink.bottom(), image.height() - 1) << "cut at the bottom";
    if (label->alignment() & (Qt::AlignHCenter | Qt::AlignRight)) {
      EXPECT_GT(ink.left(), 0) << "cut at the left";
    }
    const QRect free = FreeInk(label->text(), label->font(), dpr);
    EXPECT_GE(ink.width(), free.width() - 1) << "part of the text is missing";
    EXPECT_GE(ink.height(), free.height() - 1) << "part of the text is missing";

    // Controls made later stand above the label.
    const QRectF inkInForm =
        QRectF(ink.x() / dpr, ink.y() / dpr, ink.width() / dpr, ink.height() / dpr)
            .translated(place.topLeft());
    const QObjectList& siblings = form.children();
    for (qsizetype i = siblings.indexOf(label) + 1; i < siblings.size(); ++i) {
      auto* other = qobject_cast<QWidget*>(siblings[i]);
      if (other == nullptr || !other->isVisible() || other->isWindow()) continue;
      EXPECT_FALSE(QRectF(other->geometry()).intersects(inkInForm))
          << "covered by " << other->objectName().toStdString();
    }
  }

  void ExpectAllCaptionsWhole() {
    for (QLabel* label : Form().findChildren<QLabel*>()) {
      if (label->isVisible() && !label->text().isEmpty()) ExpectWhole(label);
    }
  }
};

TEST_F(CaptionsTest, EveryCaptionOfTheWindowShowsWhole) {
  MakeForm();
  Form().show();
  TfrmPing::TControls& c = W();
  ExpectAllCaptionsWhole();

  // The longest texts the captions take.
  c.intervalSlider->setValue(c.intervalSlider->maximum());
  c.timeoutSlider->setValue(c.timeoutSlider->maximum());
  c.stopAfterSlider->setValue(c.stopAfterSlider->maximum());
  QString longest;
  for (const QString& comment : TAnimation::CommentTexts())
    if (comment.size() > longest.size()) longest = comment;
  for (const QString& site : {QStringLiteral("waiting...  next: www.kernel.org"),
                              QStringLiteral("www.example.com <- ") + longest}) {
    c.siteLine->setText(site);
    ExpectAllCaptionsWhole();
  }
}

// With random intervals the interval caption greys out like any disabled
// label: drawn in the disabled text colour, not its own purple.
TEST_F(CaptionsTest, TheGreyedIntervalCaptionLooksGreyed) {
  MakeForm();
  Form().show();
  QLabel* label = W().intervalCaption;
  const QColor purple(0x80, 0x00, 0x80);
  const QColor background = label->palette().color(label->backgroundRole());
  const auto closest = [&](QColor wanted) {
    const QImage image = Grab(*label);
    int best = 1000;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        best = std::min(best, Distance(image.pixelColor(x, y), wanted));
    return best;
  };
  EXPECT_LT(closest(purple), 30) << "enabled, the caption is purple";

  W().randomIntervalAction->trigger();
  ASSERT_FALSE(label->isEnabled());
  const QColor greyed = label->palette().color(QPalette::Disabled, QPalette::WindowText);
  ASSERT_GT(Distance(greyed, purple), 100);
  ASSERT_GT(Distance(greyed, background), 60) << "a disabled colour that can be seen";
  EXPECT_GT(closest(purple), 100) << "no purple left";
  EXPECT_LT(closest(greyed), 30) << "drawn in the disabled colour";

  W().randomIntervalAction->trigger();
  EXPECT_LT(closest(purple), 30) << "purple again once enabled";
}

// Turned on its side, the strip's words face the window's left edge with
// their tops; they show whole there and at the strip's top.
TEST_F(CaptionsTest, TheStripsWordsShowWhole) {
  MakeForm();
  Form().show();
  auto* strip = Form().findChild<TCaptionStrip*>();
  ASSERT_NE(strip, nullptr);
  const QImage image = Grab(Form());
  const qreal dpr = Form().devicePixelRatioF();
  // The bands mix blue and red only; the words are black with a white copy.
  const auto isWords = [](QColor c) { return c.green() > 60 || c.red() + c.blue() < 150; };
  const QRect visible = strip->geometry().intersected(Form().rect());
  const int top = qCeil(visible.top() * dpr), bottom = qFloor((visible.bottom() + 1) * dpr) - 1;
  const int right = qFloor((visible.right() + 1) * dpr) - 1;
  QImage stripImage = image.copy(QRect(QPoint(0, top), QPoint(right, bottom)));
  const QRect words = InkBox(stripImage, isWords);
  ASSERT_FALSE(words.isEmpty());
  EXPECT_GT(words.left(), 0) << "the words' tops are cut at the window's edge";
  EXPECT_GT(words.top(), 0) << "the words run past the strip's top";
  EXPECT_LT(words.right(), stripImage.width() - 1);
}

// Whether the device pixel line from `from` to `to` (inclusive) is drawn in
// colours picked by `line` along at least 90 % of its length.
bool LineDrawn(const QImage& image, QPoint from, QPoint to,
               const std::function<bool(QColor)>& line) {
  const int steps = std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y()));
  int hits = 0;
  for (int i = 0; i <= steps; ++i) {
    const QPoint p = from + (to - from) * i / std::max(steps, 1);
    if (image.rect().contains(p) && line(image.pixelColor(p))) ++hits;
  }
  return hits * 10 >= (steps + 1) * 9;
}

// One of the device pixel lines within a pixel of a logical edge is drawn.
bool EdgeDrawn(const QImage& image, qreal dpr, bool vertical, qreal at, qreal from, qreal to,
               const std::function<bool(QColor)>& line) {
  const int base = qFloor(at * dpr);
  for (int d = -1; d <= 1; ++d) {
    const int n = base + d;
    const int a = qCeil(from * dpr) + 2, b = qFloor(to * dpr) - 3;
    if (vertical ? LineDrawn(image, {n, a}, {n, b}, line) : LineDrawn(image, {a, n}, {b, n}, line))
      return true;
  }
  return false;
}

// A frame's four sides, each drawn somewhere within a pixel of its edge.
void ExpectFrame(const QImage& image, qreal dpr, const QRect& r,
                 const std::function<bool(QColor)>& topLeft,
                 const std::function<bool(QColor)>& bottomRight) {
  EXPECT_TRUE(EdgeDrawn(image, dpr, true, r.left(), r.top(), r.bottom() + 1, topLeft)) << "left";
  EXPECT_TRUE(EdgeDrawn(image, dpr, false, r.top(), r.left(), r.right() + 1, topLeft)) << "top";
  EXPECT_TRUE(
      EdgeDrawn(image, dpr, true, r.right() + 1 - 1.0 / dpr, r.top(), r.bottom() + 1, bottomRight))
      << "right";
  EXPECT_TRUE(EdgeDrawn(image, dpr, false, r.bottom() + 1 - 1.0 / dpr, r.left(), r.right() + 1,
                        bottomRight))
      << "bottom";
}

TEST_F(CaptionsTest, TheWindowsFramesShowWhole) {
  MakeForm();
  Form().show();
  const QImage image = Grab(Form());
  const qreal dpr = Form().devicePixelRatioF();
  {
    SCOPED_TRACE("the log");
    const QColor face = W().logView->palette().color(QPalette::Base);
    const auto line = [&](QColor c) { return Distance(c, face) > 40; };
    ExpectFrame(image, dpr, W().logView->geometry(), line, line);
  }
  {
    SCOPED_TRACE("the status bar's first panel");
    TStatusBar* bar = W().statusBar;
    const QColor face = bar->palette().color(QPalette::Window);
    const auto shadow = [&](QColor c) { return Distance(c, face) > 40 && c.lightness() < 200; };
    const auto light = [&](QColor c) { return c.lightness() > face.lightness(); };
    ExpectFrame(image, dpr, bar->PanelRect(0).translated(bar->pos()), shadow, light);
  }
}

TEST_F(CaptionsTest, TheSplashShowsWhole) {
  TfrmSplash splash;
  splash.show();
  auto* panel = splash.findChild<QWidget*>(QStringLiteral("Panel1"));
  ASSERT_NE(panel, nullptr);
  const QImage image = Grab(splash);
  const QPalette pal = panel->palette();
  const auto light = [&](QColor c) { return Distance(c, pal.color(QPalette::Light)) < 40; };
  const auto dark = [&](QColor c) { return Distance(c, pal.color(QPalette::Dark)) < 40; };
  ExpectFrame(image, splash.devicePixelRatioF(), panel->geometry(), light, dark);
  for (QLabel* label : splash.findChildren<QLabel*>()) {
    SCOPED_TRACE(label->objectName().toStdString());
    // The picture fills the panel inside its frame.
    EXPECT_TRUE(panel->rect().adjusted(1, 1, -1, -1).contains(label->geometry()));
    EXPECT_TRUE(label->text().isEmpty()) << "a text caption to check like the window's";
  }
}

}  // namespace
