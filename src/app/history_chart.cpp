#include "app/history_chart.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "pinger/ping_history.h"

namespace {

const QColor kPointColour(0x1f, 0x4e, 0xb4);
const QColor kFailureColour(0xd0, 0x10, 0x10);
const QColor kActiveGround(Qt::white);
const QColor kIdleGround(0xe4, 0xe4, 0xe4);

// A step of 1, 2 or 5 times a power of ten that cuts `range` into about
// `parts` pieces.
double NiceStep(double range, int parts) {
  const double raw = range / std::max(1, parts);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

// Steps for the time axis, in seconds, each a whole part of a day.
constexpr qint64 kTimeSteps[] = {10,   30,   60,   120,   300,   600,   900,
                                 1800, 3600, 7200, 10800, 21600, 43200, 86400};

}  // namespace

THistoryChart::THistoryChart(TPingHistory& history, QWidget* parent)
    : QWidget(parent), history_(history) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QStringLiteral("Response time chart"));
  setAccessibleDescription(
      QStringLiteral("Response time of each ping against the time of day; failures are red marks "
                     "at the top"));
  connect(&history_, &TPingHistory::Added, this, qOverload<>(&QWidget::update));
  connect(&history_, &TPingHistory::Cleared, this, qOverload<>(&QWidget::update));
}

QSize THistoryChart::sizeHint() const {
  const int line = fontMetrics().height();
  return {40 * line, 14 * line};
}

QSize THistoryChart::minimumSizeHint() const {
  const int line = fontMetrics().height();
  return {20 * line, 8 * line};
}

void THistoryChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint(painter, rect());
}

void THistoryChart::Paint(QPainter& painter, const QRect& area) const {
  painter.fillRect(area, palette().window());
  painter.setFont(font());
  const QFontMetrics fm(font());
  const int line = fm.height();
  const QLocale locale;
  const int n = history_.Count();

  // The data's extent: time across, seconds up (successes only).
  qint64 t0 = 0;
  qint64 t1 = 0;
  int32_t slowest = 0;
  if (n > 0) {
    t0 = history_.TimeMs(0);
    t1 = t0;
    for (int i = 0; i < n; ++i) {
      const qint64 t = history_.TimeMs(i);
      t0 = std::min(t0, t);
      t1 = std::max(t1, t + std::max(0, history_.Millis(i)));
      if (history_.Outcome(i) == TPingOutcome::Success)
        slowest = std::max(slowest, history_.Millis(i));
    }
  } else {
    t0 = QDateTime::currentMSecsSinceEpoch();
    t1 = t0;
  }
  if (t1 - t0 < 60000) {
    // At least a minute across, with the pings in the middle.
    const qint64 pad = (60000 - (t1 - t0)) / 2;
    t0 -= pad;
    t1 = t0 + 60000;
  }
  // At least a tenth of a second up, so that quick answers are not drawn
  // against a scale of milliseconds.
  const double yRange = std::max(0.1, slowest / 1000.0);
  const double yStep = NiceStep(yRange, 5);
  const double yTop = std::ceil(yRange / yStep - 1e-9) * yStep;
  const int yDecimals = std::max(0, -static_cast<int>(std::floor(std::log10(yStep))));

  // Room for the labels: the longest seconds label and the rotated axis title
  // on the left, the time labels and the axis title below, the failure strip
  // and the legend on top.
  const int yLabelWidth = fm.horizontalAdvance(locale.toString(yTop, 'f', yDecimals)) + line / 2;
  const int strip = line;
  QRect plot = area.adjusted(line + line / 2 + yLabelWidth, 2 * line + line / 2, -line,
                             -(2 * line + line / 2));
  if (plot.width() < 10 || plot.height() < 10) return;
  const QRect failures(plot.left(), plot.top() - strip, plot.width(), strip - 2);

  const double xScale = plot.width() / static_cast<double>(t1 - t0);
  auto xOf = [&](qint64 t) { return plot.left() + (t - t0) * xScale; };
  auto yOf = [&](double seconds) { return plot.bottom() - seconds / yTop * plot.height(); };

  // Ground: grey where no ping run was active, white over each run's span.
  painter.fillRect(plot, kIdleGround);
  painter.fillRect(failures, kIdleGround);
  for (int i = 0; i < n;) {
    const uint32_t run = history_.Run(i);
    const qint64 start = history_.TimeMs(i);
    qint64 end = start + history_.Millis(i);
    int j = i + 1;
    for (; j < n && history_.Run(j) == run; ++j)
      end = std::max(end, history_.TimeMs(j) + history_.Millis(j));
    // A run of one ping still shows as a thin span.
    const double left = xOf(start);
    const double width = std::max(2.0, xOf(end) - left);
    painter.fillRect(QRectF(left, plot.top(), width, plot.height()), kActiveGround);
    painter.fillRect(QRectF(left, failures.top(), width, failures.height()), kActiveGround);
    i = j;
  }

  // Grid and seconds labels.
  const QColor text = palette().color(QPalette::WindowText);
  painter.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 0));
  for (double v = 0; v <= yTop + yStep / 2; v += yStep) {
    const double y = yOf(v);
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }
  painter.setPen(text);
  for (double v = 0; v <= yTop + yStep / 2; v += yStep) {
    const double y = yOf(v);
    const QRectF label(area.left() + line + line / 4, y - line / 2.0, yLabelWidth - line / 4, line);
    painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, locale.toString(v, 'f', yDecimals));
  }

  // Time of day along the bottom, on whole minutes or hours of local time.
  const int labelWidth = fm.horizontalAdvance(QStringLiteral("00:00")) + line;
  const int fit = std::max(1, plot.width() / labelWidth);
  qint64 step = kTimeSteps[std::size(kTimeSteps) - 1];
  for (qint64 s : kTimeSteps) {
    if ((t1 - t0) / 1000 / s <= fit) {
      step = s;
      break;
    }
  }
  const qint64 offset = QDateTime::fromMSecsSinceEpoch(t0).offsetFromUtc();
  const qint64 localFirst = (t0 / 1000 + offset + step - 1) / step * step;
  const bool withSeconds = step < 60;
  for (qint64 local = localFirst; (local - offset) * 1000 <= t1; local += step) {
    const qint64 t = (local - offset) * 1000;
    const double x = xOf(t);
    painter.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 0));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    painter.setPen(text);
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(t);
    const QString label =
        step >= 86400 ? locale.toString(when.date(), QLocale::ShortFormat)
                      : locale.toString(when.time(), withSeconds ? QStringLiteral("HH:mm:ss")
                                                                 : QStringLiteral("HH:mm"));
    painter.drawText(QRectF(x - labelWidth, plot.bottom() + 2, 2 * labelWidth, line),
                     Qt::AlignHCenter | Qt::AlignTop, label);
  }

  // Axis titles and the legend.
  painter.drawText(QRect(plot.left(), plot.bottom() + line + 2, plot.width(), line),
                   Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Time of day"));
  painter.save();
  painter.translate(area.left() + 2, plot.center().y());
  painter.rotate(-90);
  painter.drawText(QRect(-plot.height() / 2, 0, plot.height(), line), Qt::AlignCenter,
                   QStringLiteral("Seconds"));
  painter.restore();
  const QString okText = QStringLiteral("Response time");
  const QString failText = QStringLiteral("Failed ping");
  const QString idleText = QStringLiteral("Not pinging");
  int x = plot.right() - fm.horizontalAdvance(okText + failText + idleText) - 6 * line;
  const int legendY = area.top() + line / 8;
  painter.fillRect(QRect(x, legendY + line / 3, line / 3, line / 3), kPointColour);
  x += line / 2;
  painter.drawText(QRect(x, legendY, fm.horizontalAdvance(okText), line), Qt::AlignLeft, okText);
  x += fm.horizontalAdvance(okText) + line;
  painter.fillRect(QRect(x, legendY + line / 6, std::max(2, line / 6), line * 2 / 3),
                   kFailureColour);
  x += line / 2;
  painter.drawText(QRect(x, legendY, fm.horizontalAdvance(failText), line), Qt::AlignLeft,
                   failText);
  x += fm.horizontalAdvance(failText) + line;
  painter.fillRect(QRect(x, legendY + line / 6, line * 2 / 3, line * 2 / 3), kIdleGround);
  painter.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 0));
  painter.drawRect(QRect(x, legendY + line / 6, line * 2 / 3, line * 2 / 3));
  painter.setPen(text);
  x += line;
  painter.drawText(QRect(x, legendY, fm.horizontalAdvance(idleText), line), Qt::AlignLeft,
                   idleText);

  // The pings. Many pings fall on the same pixel: each pixel is drawn once,
  // which keeps 100,000 pings quick to draw.
  const int w = plot.width() + 1;
  const int h = plot.height() + 1;
  std::vector<bool> pointTaken(static_cast<size_t>(w) * h);
  std::vector<bool> failureTaken(static_cast<size_t>(w));
  std::vector<QPoint> points;
  std::vector<QLine> marks;
  for (int i = 0; i < n; ++i) {
    const TPingOutcome outcome = history_.Outcome(i);
    if (outcome == TPingOutcome::Canceled) continue;
    const int px = std::clamp(static_cast<int>(std::lround(xOf(history_.TimeMs(i)))), plot.left(),
                              plot.right());
    if (outcome == TPingOutcome::Failure) {
      if (failureTaken[px - plot.left()]) continue;
      failureTaken[px - plot.left()] = true;
      marks.emplace_back(px, failures.top() + 1, px, failures.bottom() - 1);
      continue;
    }
    const int py = std::clamp(static_cast<int>(std::lround(yOf(history_.Millis(i) / 1000.0))),
                              plot.top(), plot.bottom());
    const size_t cell = static_cast<size_t>(py - plot.top()) * w + (px - plot.left());
    if (pointTaken[cell]) continue;
    pointTaken[cell] = true;
    points.emplace_back(px, py);
  }
  painter.setClipRect(plot.adjusted(-2, -2, 2, 2));
  painter.setPen(QPen(kPointColour, std::max(2.0, line / 5.0), Qt::SolidLine, Qt::SquareCap));
  painter.drawPoints(points.data(), static_cast<int>(points.size()));
  painter.setClipRect(failures.adjusted(-2, -1, 2, 1));
  painter.setPen(QPen(kFailureColour, std::max(2.0, line / 8.0), Qt::SolidLine, Qt::FlatCap));
  painter.drawLines(marks.data(), static_cast<int>(marks.size()));
  painter.setClipping(false);

  // The axes.
  painter.setPen(QPen(text, 0));
  painter.drawLine(plot.bottomLeft(), plot.bottomRight());
  painter.drawLine(plot.bottomLeft(), QPoint(plot.left(), failures.top()));
}
