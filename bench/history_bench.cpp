// Costs of the ping history at its bound of 100,000 pings, in one run:
//  (a) the heap the history takes (measured by the allocator, next to the
//      history's own estimate; goal: under 10 MB),
//  (b) the time to draw the chart of 100,000 pings, at display scales 1 and 2
//      (goal: under 50 ms),
//  (c) the time for the summary figures, the CSV text, and opening the
//      history window and drawing it once,
//  (d) the heap of 100,000 pings whose error texts all differ (a server
//      choosing the byte counts of "Connection closed after N of M body
//      bytes"; goal: under 10 MB).
// Run with ./vimble.sh bench (or build-dir/bench/bench_history_bench).

#include <malloc.h>

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "app/history_chart.h"
#include "app/history_window.h"
#include "pinger/memory_history_source.h"
#include "pinger/ping_history.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Small blocks plus the large ones the allocator maps on their own.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// 100,000 pings 15 s apart (17 days), one in ten failed, response times
// spread from 50 ms to 3 s so that few fall on the same pixel.
void Fill(TPingHistory& history) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> millis(50, 3000);
  const char* errors[] = {"Operation timed out", "[10061] Connection refused",
                          "[11001] Host not found", "[10054] Connection reset by peer"};
  QStringList sites;
  for (int i = 0; i < 26; ++i) sites << QStringLiteral("www.site%1.example.com").arg(i);
  const qint64 start = QDateTime::currentMSecsSinceEpoch() - 100000LL * 15000;
  for (int i = 0; i < TPingHistory::kDefaultCapacity; ++i) {
    if (i % 5000 == 0) history.StartRun();
    TPingRecord r;
    r.TimeMs = start + i * 15000LL;
    r.Millis = millis(random);
    r.Site = sites.at(i % sites.size());
    if (i % 10 == 3) {
      r.Outcome = TPingOutcome::Failure;
      r.Error = QString::fromLatin1(errors[i % 4]);
    }
    history.Add(r);
  }
}

double DrawMs(const THistoryChart& chart, qreal scale) {
  QImage image(QSize(900, 320) * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  std::vector<double> runs;
  for (int i = 0; i < 15; ++i) {
    QPainter painter(&image);
    const Clock::time_point t = Clock::now();
    chart.Paint(painter, QRect(0, 0, 900, 320));
    painter.end();
    runs.push_back(Ms(Clock::now() - t));
  }
  std::sort(runs.begin(), runs.end());
  std::printf("  scale %.0f: median %.1f ms, slowest %.1f ms (15 draws of 900x320)\n", scale,
              runs[runs.size() / 2], runs.back());
  return runs.back();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);

  const size_t before = HeapInUse();
  auto history = std::make_unique<TPingHistory>();
  Fill(*history);
  const size_t after = HeapInUse();
  std::printf(
      "(a) 100,000 pings: %.2f MB of heap (the history's own estimate %.2f MB); goal "
      "under 10 MB: %s\n",
      (after - before) / 1e6, history->MemoryBytes() / 1e6,
      after - before < 10'000'000 ? "met" : "MISSED");

  // The chart draws the columns the window reads for it.
  TMemoryHistorySource source(*history);
  THistoryChart chart;
  const THistoryRange range{history->TimeMs(0), QDateTime::currentMSecsSinceEpoch()};
  Clock::time_point t = Clock::now();
  chart.SetData(range, source.Columns(range, chart.PlotRect(QRect(0, 0, 900, 320)).width()),
                source.RunSpans(range));
  std::printf("(b) reading the chart's columns of 100,000 pings: %.1f ms\n", Ms(Clock::now() - t));
  std::printf("    drawing the chart of 100,000 pings:\n");
  const double atOne = DrawMs(chart, 1);
  const double atTwo = DrawMs(chart, 2);
  const double slowest = std::max(atOne, atTwo);
  std::printf("  goal under 50 ms: %s\n", slowest < 50 ? "met" : "MISSED");

  t = Clock::now();
  const TPingSummary summary = history->Summarize();
  std::printf("(c) summary figures: %.1f ms (%s)\n", Ms(Clock::now() - t),
              SummaryText(summary).toLocal8Bit().constData());
  t = Clock::now();
  const QByteArray csv = history->ToCsv();
  std::printf("    CSV text: %.1f ms, %.2f MB\n", Ms(Clock::now() - t), csv.size() / 1e6);
  t = Clock::now();
  {
    THistoryWindow window(*history);
    window.resize(900, 700);
    window.show();
    // The window reads on a worker thread: drawn once everything has come.
    while (window.Reading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    window.grab();
    std::printf("    opening the window and drawing it once: %.1f ms\n", Ms(Clock::now() - t));
    t = Clock::now();
    for (int i = 0; i < 100; ++i) {
      TPingRecord r;
      r.TimeMs = QDateTime::currentMSecsSinceEpoch();
      r.Millis = 200;
      r.Site = QStringLiteral("www.site1.example.com");
      history->Add(r);
    }
    std::printf("    100 live pings into the open window: %.2f ms each\n",
                Ms(Clock::now() - t) / 100);
  }
  history.reset();

  const size_t beforeTexts = HeapInUse();
  t = Clock::now();
  auto different = std::make_unique<TPingHistory>();
  for (int i = 0; i < TPingHistory::kDefaultCapacity; ++i) {
    TPingRecord r;
    r.TimeMs = QDateTime::currentMSecsSinceEpoch();
    r.Millis = 3000;
    r.Outcome = TPingOutcome::Failure;
    r.Site = QStringLiteral("www.site1.example.com");
    r.Error = QStringLiteral("Connection closed after %1 of %2 body bytes").arg(i).arg(2 * i + 7);
    different->Add(r);
  }
  const double fillMs = Ms(Clock::now() - t);
  const size_t afterTexts = HeapInUse();
  std::printf(
      "(d) 100,000 pings, all texts different: %.2f MB of heap (the history's own estimate "
      "%.2f MB, %d texts kept, %.0f ms to add); goal under 10 MB: %s\n",
      (afterTexts - beforeTexts) / 1e6, different->MemoryBytes() / 1e6, different->TextCount(),
      fillMs, afterTexts - beforeTexts < 10'000'000 ? "met" : "MISSED");
  return 0;
}
