// Timings of the History window over a history source:
//  (a) opening it on "Last 365 days", from the construction to the first
//      complete paint (chart, summary and the table's first rows all read;
//      goal 300 ms),
//  (b) switching the range (to "Last 30 days" and back; goal 300 ms),
//  (c) drawing the chart of the year (goal 50 ms), and reading its columns
//      and run spans from the source for it,
//  (d) scrolling the table to its end, to the rows painted (goal 100 ms),
//  (e) the process's resident memory with the window open on the year (goal
//      on X11: 60 MB).
// MeasureWindow takes any THistorySource; this program measures it first
// over a generated year in a history file, read as the program reads it
// (1,576,800 pings, one every 20 s, see history_year.h), then over the pings
// in memory (100,000 pings spread over a year, 1 % failures in outages, 20
// sites, a program start every three days).
// Run with build-dir/bench/bench_history_window_bench [--xcb] [--pings N]
// [--shot SHOT.png] [FILE]: FILE keeps the year's file (written anew each
// run); --pings sets the pings in memory (0: none); --shot saves a picture of
// the window over the year as it was measured. It runs off screen unless
// QT_QPA_PLATFORM says otherwise; --xcb runs it on the X server of DISPLAY
// (e.g. Xvfb :57 -screen 0 1280x1024x24), where the resident memory counts
// what a window on X11 takes.

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "app/file_history_source.h"
#include "app/history_chart.h"
#include "app/history_window.h"
#include "history_year.h"
#include "pinger/memory_history_source.h"
#include "pinger/ping_history.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double ResidentMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').at(0).toDouble() / 1024;
  }
  return 0;
}

// Runs the event loop until the window has every answer of its source.
void Settle(const THistoryWindow& window) {
  while (window.Reading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void Fill(TPingHistory& history, int pings) {
  std::mt19937 random(7);
  std::lognormal_distribution<double> millis(std::log(120.0), 0.5);
  std::uniform_int_distribution<int> percent(0, 9999);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const qint64 step = 365LL * 86400 * 1000 / pings;
  const qint64 start = now - step * pings;
  const int perStart = static_cast<int>(3LL * 86400 * 1000 / step);
  int outageLeft = 0;
  for (int i = 0; i < pings; ++i) {
    if (i % perStart == 0) history.StartRun();
    TPingRecord r;
    r.TimeMs = start + i * step;
    r.Site = QStringLiteral("www.site%1.example.com").arg(i % 20);
    // Outages of about ten pings, one percent of the pings in all.
    if (outageLeft == 0 && percent(random) < 10) outageLeft = 10;
    if (outageLeft > 0) {
      --outageLeft;
      r.Outcome = TPingOutcome::Failure;
      r.Millis = 2000;
      r.Error = QStringLiteral("Operation timed out");
      r.Times = {int32_t(1), -1, -1, -1, 2000};
    } else {
      const auto total = static_cast<int32_t>(std::clamp(millis(random), 20.0, 4000.0));
      r.Millis = total;
      r.Times = {total / 10, total / 4, total / 2, total - 2, total};
    }
    history.Add(r);
  }
}

}  // namespace

struct TWindowFigures {
  double OpenMs = 0, SwitchMs = 0, ChartMs = 0, ChartReadMs = 0, ScrollMs = 0;
  double ResidentBeforeMb = 0, ResidentMb = 0;
};

TWindowFigures MeasureWindow(TPingHistory& history, THistorySource& source, const QString& shot) {
  TWindowFigures f;
  f.ResidentBeforeMb = ResidentMb();
  Clock::time_point t = Clock::now();
  THistoryWindow window(history, source);
  window.RangeBox()->blockSignals(true);
  window.RangeBox()->setCurrentIndex(THistoryWindow::LastYear);
  window.RangeBox()->blockSignals(false);
  window.resize(900, 700);
  window.show();
  Settle(window);
  window.grab();
  f.OpenMs = Ms(Clock::now() - t);

  double slowest = 0;
  for (const int choice : {THistoryWindow::LastMonth, THistoryWindow::LastYear}) {
    t = Clock::now();
    window.RangeBox()->setCurrentIndex(choice);
    Settle(window);
    window.grab();
    slowest = std::max(slowest, Ms(Clock::now() - t));
  }
  f.SwitchMs = slowest;

  THistoryChart* chart = window.Chart();
  QImage image(chart->size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<double> draws;
  for (int i = 0; i < 15; ++i) {
    QPainter painter(&image);
    t = Clock::now();
    chart->Paint(painter, chart->rect());
    painter.end();
    draws.push_back(Ms(Clock::now() - t));
  }
  std::sort(draws.begin(), draws.end());
  f.ChartMs = draws.back();

  t = Clock::now();
  window.Table()->scrollToBottom();
  window.grab();  // asks for the rows at the end
  Settle(window);
  window.grab();
  f.ScrollMs = Ms(Clock::now() - t);
  const QAbstractItemModel* model = window.Table()->model();
  if (model->index(model->rowCount() - 1, 0).data().toString().isEmpty())
    std::printf("    (the last row was not read)\n");
  f.ResidentMb = ResidentMb();
  // What the window's worker reads for the chart, here on this thread (after
  // the memory is measured: this thread's connection takes some of its own).
  t = Clock::now();
  source.Columns(chart->Range(), chart->ColumnsWanted());
  source.RunSpans(chart->Range());
  f.ChartReadMs = Ms(Clock::now() - t);
  if (!shot.isEmpty()) {
    window.Table()->scrollToTop();
    window.grab();  // asks for the rows at the top
    Settle(window);
    window.grab().save(shot);
  }
  return f;
}

namespace {

void Report(const TWindowFigures& f, double residentGoalMb) {
  const auto verdict = [](double value, double goal) { return value <= goal ? "met" : "MISSED"; };
  std::printf(
      "(a) opening on \"Last 365 days\" to the first complete paint: %.1f ms (goal 300 ms: %s)\n",
      f.OpenMs, verdict(f.OpenMs, 300));
  std::printf("(b) switching the range, slowest: %.1f ms (goal 300 ms: %s)\n", f.SwitchMs,
              verdict(f.SwitchMs, 300));
  std::printf(
      "(c) drawing the chart of the year, slowest of 15: %.2f ms (goal 50 ms: %s); reading its "
      "columns and run spans: %.1f ms\n",
      f.ChartMs, verdict(f.ChartMs, 50), f.ChartReadMs);
  std::printf("(d) scrolling the table to its end: %.1f ms (goal 100 ms: %s)\n", f.ScrollMs,
              verdict(f.ScrollMs, 100));
  std::printf("(e) resident memory with the window open: %.1f MB (%.1f MB before it)", f.ResidentMb,
              f.ResidentBeforeMb);
  if (residentGoalMb > 0)
    std::printf(" (goal on X11 %.0f MB: %s)", residentGoalMb,
                verdict(f.ResidentMb, residentGoalMb));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  bool xcb = false;
  int pings = TPingHistory::kDefaultCapacity;
  QString shot, path;
  for (int i = 1; i < argc; ++i) {
    const bool valued = i + 1 < argc;
    if (std::strcmp(argv[i], "--xcb") == 0) {
      xcb = true;
    } else if (std::strcmp(argv[i], "--pings") == 0 && valued) {
      pings = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--shot") == 0 && valued) {
      shot = QString::fromLocal8Bit(argv[++i]);
    } else {
      path = QString::fromLocal8Bit(argv[i]);
    }
  }
  if (xcb) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
      std::fprintf(stderr, "--xcb: DISPLAY names no X server\n");
      return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
  } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
  std::printf("Platform: %s\n", qPrintable(QGuiApplication::platformName()));

  QTemporaryDir dir;
  if (path.isEmpty()) path = dir.filePath(QStringLiteral("history.sqlite"));
  history_year::TYearFile year;
  QString error;
  if (!history_year::WriteYear(path, {}, &year, &error)) {
    std::fprintf(stderr, "writing the year failed: %s\n", qPrintable(error));
    return 1;
  }
  {
    // As in the program: the pings of this run (none yet) beside the file.
    TPingHistory live;
    TFileHistorySource source(path, live);
    std::printf("The History window over a year in the history file: %lld pings, one every %d s\n",
                static_cast<long long>(year.Pings), history_year::TYearOptions{}.StepMs / 1000);
    Report(MeasureWindow(live, source, shot), onX11 ? 60 : 0);
  }
  if (pings <= 0) return 0;

  TPingHistory history(pings);
  Fill(history, pings);
  TMemoryHistorySource source(history);
  std::printf(
      "The History window over the pings in memory: %d pings over 365 days (after the year's "
      "window)\n",
      history.Count());
  Report(MeasureWindow(history, source, {}), 0);
  return 0;
}
