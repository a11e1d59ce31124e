#include "app/history_chart.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <vector>

#include "pinger/locale_format.h"

namespace {

const QColor kPointColour(0x1f, 0x4e, 0xb4);
const QColor kBandColour(0xa8, 0xbc, 0xe6);
const QColor kFailureColour(0xd0, 0x10, 0x10);
const QColor kActiveGround(Qt::white);
const QColor kIdleGround(0xe4, 0xe4, 0xe4);
const QColor kGridColour(0xc8, 0xc8, 0xc8);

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

// Steps for the time axis, in seconds: whole parts of a day, then whole days.
constexpr qint64 kDay = 86400;
constexpr qint64 kTimeSteps[] = {10,        30,        60,        120,      300,       600,
                                 900,       1800,      3600,      7200,     10800,     21600,
                                 43200,     kDay,      2 * kDay,  7 * kDay, 14 * kDay, 28 * kDay,
                                 56 * kDay, 91 * kDay, 182 * kDay};

// A time label at a step: seconds under a minute, the date from a day up.
QString TimeLabel(const QDateTime& when, qint64 step) {
  const QLocale locale;
  if (step >= kDay) return locale.toString(when.date(), QLocale::ShortFormat);
  return locale.toString(when.time(),
                         step < 60 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
}

QString Seconds(int32_t ms) {
  return FormatStatsNumber(ms / 1000.0) + QStringLiteral(" s");
}

}  // namespace

THistoryChart::THistoryChart(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QStringLiteral("Response time chart"));
  setAccessibleDescription(
      QStringLiteral("Response time of each ping against the time of day; failures are red marks "
                     "at the top"));
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  range_ = {now - kDay * 1000, now};
}

void THistoryChart::SetData(const THistoryRange& range, std::vector<THistoryColumn> columns,
                            std::vector<THistoryRunSpan> spans) {
  range_ = range;
  columns_ = std::move(columns);
  spans_ = std::move(spans);
  update();
}

QSize THistoryChart::sizeHint() const {
  const int line = fontMetrics().height();
  return {40 * line, 14 * line};
}

QSize THistoryChart::minimumSizeHint() const {
  const int line = fontMetrics().height();
  return {20 * line, 8 * line};
}

QRect THistoryChart::PlotRect(const QRect& area) const {
  const QFontMetrics fm(font());
  const int line = fm.height();
  // Room for the seconds labels and the rotated axis title on the left, the
  // time labels and the axis title below, the failure strip and the legend
  // on top.
  const int yLabelWidth = fm.horizontalAdvance(QLocale().toString(88.88, 'f', 2)) + line / 2;
  return area.adjusted(line + line / 2 + yLabelWidth, 2 * line + line / 2, -line,
                       -(2 * line + line / 2));
}

int THistoryChart::ColumnsWanted() const {
  return std::max(1, PlotRect(rect()).width());
}

void THistoryChart::resizeEvent(QResizeEvent* event) {
  const int before = PlotRect(QRect(QPoint(), event->oldSize())).width();
  QWidget::resizeEvent(event);
  if (PlotRect(rect()).width() != before) emit ColumnsWantedChanged();
}

void THistoryChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  Paint(painter, rect());
}

bool THistoryChart::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = ToolTipAt(help->pos());
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), text, this);
    }
    return true;
  }
  return QWidget::event(event);
}

QString THistoryChart::ToolTipAt(const QPoint& pos) const {
  const QRect plot = PlotRect(rect());
  const qint64 span = range_.ToMs - range_.FromMs;
  if (plot.width() <= 0 || span <= 0 || pos.x() < plot.left() || pos.x() > plot.right()) return {};
  const qint64 t = range_.FromMs + (pos.x() - plot.left()) * span / std::max(1, plot.width());
  const auto found = std::find_if(columns_.begin(), columns_.end(), [t](const THistoryColumn& c) {
    return t >= c.FromMs && t < c.ToMs;
  });
  if (found == columns_.end() || found->Successes + found->Failures == 0) return {};
  const THistoryColumn& c = *found;
  const QLocale locale;
  const QDateTime from = QDateTime::fromMSecsSinceEpoch(c.FromMs);
  const QDateTime to = QDateTime::fromMSecsSinceEpoch(c.ToMs);
  // The column's own span: a pixel of a year is more than a day.
  QString text = FormatLogDateTime(from);
  if (c.ToMs - c.FromMs > 1000) text += QStringLiteral(" - ") + FormatLogDateTime(to);
  const int pings = c.Successes + c.Failures;
  text += QLatin1Char('\n') + (pings == 1 ? QStringLiteral("1 ping")
                                          : locale.toString(pings) + QStringLiteral(" pings"));
  if (c.Failures > 0)
    text += QStringLiteral(", ") + locale.toString(c.Failures) + QStringLiteral(" failed");
  if (c.Successes == 0) return text;
  if (c.Successes == 1) {
    text += QStringLiteral("\nResponse time: ") + Seconds(c.MedianMs);
  } else {
    text += QStringLiteral("\nMedian response time: ") + Seconds(c.MedianMs) +
            QStringLiteral(" (") + Seconds(c.MinMs) + QStringLiteral(" to ") + Seconds(c.MaxMs) +
            QLatin1Char(')');
  }
  // The phases by the History table's names, where the pings went through them.
  static const char* const kPhases[TProbeTimes::kPhaseCount] = {"Lookup", "Connect", "TLS",
                                                                "First byte"};
  QStringList phases;
  for (int p = 0; p < TProbeTimes::kPhaseCount; ++p) {
    const int32_t ms = c.MedianTimes.PhaseMs(static_cast<TProbeTimes::TPhase>(p));
    if (ms >= 0) phases << QLatin1String(kPhases[p]) + QStringLiteral(": ") + Seconds(ms);
  }
  if (!phases.isEmpty())
    text += (c.Successes == 1 ? QStringLiteral("\n") : QStringLiteral("\nMedians: ")) +
            phases.join(QStringLiteral(", "));
  return text;
}

void THistoryChart::Paint(QPainter& painter, const QRect& area) const {
  timeLabels_.clear();
  secondsLabels_.clear();
  painter.fillRect(area, palette().window());
  painter.setFont(font());
  const QFontMetrics fm(font());
  const int line = fm.height();
  const QLocale locale;
  const qint64 t0 = range_.FromMs;
  const qint64 t1 = std::max(range_.ToMs, t0 + 1);

  // At least a tenth of a second up, so that quick answers are not drawn
  // against a scale of milliseconds.
  int32_t slowest = 0;
  for (const THistoryColumn& c : columns_) {
    if (c.Successes > 0) slowest = std::max(slowest, c.MaxMs);
  }
  const QRect plot = PlotRect(area);
  if (plot.width() < 10 || plot.height() < 10) return;
  // Up to five steps up, each at least a line and a half high, so that the
  // seconds labels never meet.
  const int yParts = std::clamp(plot.height() * 2 / (3 * line), 1, 5);
  const double yRange = std::max(0.1, slowest / 1000.0);
  const double yStep = NiceStep(yRange, yParts);
  const double yTop = std::ceil(yRange / yStep - 1e-9) * yStep;
  const int yDecimals = std::max(0, -static_cast<int>(std::floor(std::log10(yStep))));
  const int strip = line;
  const QRect failures(plot.left(), plot.top() - strip, plot.width(), strip - 2);
  const int yLabelRight = plot.left() - line / 2;

  const double xScale = plot.width() / static_cast<double>(t1 - t0);
  auto xOf = [&](qint64 t) { return plot.left() + (t - t0) * xScale; };
  auto yOf = [&](double seconds) { return plot.bottom() - seconds / yTop * plot.height(); };

  // Ground: grey where no ping run was active, white over each run's span.
  painter.fillRect(plot, kIdleGround);
  painter.fillRect(failures, kIdleGround);
  for (const THistoryRunSpan& s : spans_) {
    // A run of one ping still shows as a thin span.
    const double left = std::max<double>(plot.left(), xOf(s.StartMs));
    const double right = std::min<double>(plot.right() + 1, xOf(s.EndMs));
    const double width = std::max(2.0, right - left);
    if (left > plot.right()) continue;
    painter.fillRect(QRectF(left, plot.top(), width, plot.height()), kActiveGround);
    painter.fillRect(QRectF(left, failures.top(), width, failures.height()), kActiveGround);
  }

  // Grid and seconds labels.
  const QColor text = palette().color(QPalette::WindowText);
  painter.setPen(QPen(kGridColour, 0));
  for (double v = 0; v <= yTop + yStep / 2; v += yStep) {
    const double y = yOf(v);
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }
  painter.setPen(text);
  for (double v = 0; v <= yTop + yStep / 2; v += yStep) {
    const double y = yOf(v);
    const double left = area.left() + line + line / 4;
    const QString label = locale.toString(v, 'f', yDecimals);
    const QRectF box(yLabelRight - fm.horizontalAdvance(label), y - line / 2.0,
                     fm.horizontalAdvance(label), line);
    painter.drawText(QRectF(left, box.top(), yLabelRight - left, line),
                     Qt::AlignRight | Qt::AlignVCenter, label);
    secondsLabels_.push_back(box);
  }
  PaintTimeLabels(painter, area, plot);

  // Axis titles and the legend.
  painter.setPen(text);
  painter.drawText(QRect(plot.left(), plot.bottom() + line + 2, plot.width(), line),
                   Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Time of day"));
  // The axis title up the side, where the plot is high enough for it whole.
  const QString yTitle = QStringLiteral("Seconds");
  if (fm.horizontalAdvance(yTitle) <= plot.height()) {
    painter.save();
    painter.translate(area.left() + 2, plot.center().y());
    painter.rotate(-90);
    painter.drawText(QRect(-plot.height() / 2, 0, plot.height(), line), Qt::AlignCenter, yTitle);
    painter.restore();
  }
  const QString okText = QStringLiteral("Response time");
  const QString failText = QStringLiteral("Failed ping");
  const QString idleText = QStringLiteral("Not pinging");
  int x = std::max(area.left() + line,
                   plot.right() - fm.horizontalAdvance(okText + failText + idleText) - 6 * line);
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

  // The columns: a band from the fastest to the slowest answer, the median
  // on it as a point, a red mark on top where a ping failed. One column per
  // pixel at most, so a year draws as fast as an hour.
  std::vector<QRectF> bands;
  std::vector<QPointF> points;
  std::vector<QLineF> marks;
  for (const THistoryColumn& c : columns_) {
    if (c.Successes + c.Failures == 0) continue;
    const double px = std::clamp<double>(std::floor((xOf(c.FromMs) + xOf(c.ToMs)) / 2), plot.left(),
                                         plot.right());
    if (c.Failures > 0) marks.emplace_back(px, failures.top() + 1, px, failures.bottom() - 1);
    if (c.Successes == 0) continue;
    const double top = std::max<double>(plot.top(), yOf(c.MaxMs / 1000.0));
    const double bottom = std::min<double>(plot.bottom(), yOf(c.MinMs / 1000.0));
    if (bottom - top >= 1)
      bands.emplace_back(px - 0.5, top, 1.0 + std::max(0.0, xOf(c.ToMs) - xOf(c.FromMs) - 1),
                         bottom - top);
    points.emplace_back(
        px, std::clamp<double>(std::round(yOf(c.MedianMs / 1000.0)), plot.top(), plot.bottom()));
  }
  painter.setClipRect(plot.adjusted(-2, -2, 2, 2));
  for (const QRectF& band : bands) painter.fillRect(band, kBandColour);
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

// Time of day along the bottom, on whole minutes, hours or days of local
// time. The step is the smallest whose labels, as wide as the font draws
// them, keep a gap between them; a label that would reach past the chart's
// edges or into the one before is left out.
void THistoryChart::PaintTimeLabels(QPainter& painter, const QRect& area, const QRect& plot) const {
  const QFontMetrics fm(font());
  const int line = fm.height();
  const qint64 t0 = range_.FromMs;
  const qint64 t1 = std::max(range_.ToMs, t0 + 1);
  const double msPerPixel = static_cast<double>(t1 - t0) / plot.width();
  const QDateTime sample(QDate(2026, 12, 28), QTime(23, 58, 58));
  qint64 step = kTimeSteps[std::size(kTimeSteps) - 1];
  for (qint64 s : kTimeSteps) {
    const int width = fm.horizontalAdvance(TimeLabel(sample, s)) + line;
    if (s * 1000 / msPerPixel >= width) {
      step = s;
      break;
    }
  }
  const qint64 offset = QDateTime::fromMSecsSinceEpoch(t0).offsetFromUtc();
  const qint64 firstLocal = (t0 / 1000 + offset + step - 1) / step * step;
  const QColor text = palette().color(QPalette::WindowText);
  double lastRight = -1e9;
  for (qint64 local = firstLocal; (local - offset) * 1000 <= t1; local += step) {
    const qint64 t = (local - offset) * 1000;
    const double x = plot.left() + (t - t0) / msPerPixel;
    const QString label = TimeLabel(QDateTime::fromMSecsSinceEpoch(t), step);
    const double width = fm.horizontalAdvance(label);
    const QRectF box(x - width / 2, plot.bottom() + 2, width, line);
    painter.setPen(QPen(kGridColour, 0));
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    if (box.left() < area.left() || box.right() > area.left() + area.width() ||
        box.left() < lastRight + line / 2.0)
      continue;
    painter.setPen(text);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, label);
    timeLabels_.push_back(box);
    lastRight = box.right();
  }
}
