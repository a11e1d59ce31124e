#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "app/file_save.h"
#include "app/file_save_test_hooks.h"
#include "app/form_fixture.h"
#include "app/history_chart.h"
#include "app/history_table_model.h"
#include "app/history_window.h"
#include "history_year.h"
#include "net/tag_http.h"
#include "pinger/history_recorder.h"
#include "pinger/locale_format.h"
#include "pinger/memory_history_source.h"
#include "pinger/ping_history.h"
#include "pinger/run_controller.h"
#include "pinger/settings_store.h"
#include "platform/gui/application.h"
#include "support/fake_desktop.h"
#include "support/http_site.h"
#include "widgets/status_bar.h"

namespace {

// An hour ago on a whole minute, so that the window's ranges hold the pings.
qint64 At(int seconds) {
  static const qint64 base = [] {
    const qint64 now = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    return now - now % 60000;
  }();
  return base + seconds * 1000LL;
}

TPingRecord Ping(int atSeconds, TPingOutcome outcome, int millis, const char* site,
                 const char* error = "", TProbeTimes times = {}) {
  TPingRecord r;
  r.TimeMs = At(atSeconds);
  r.Outcome = outcome;
  r.Millis = millis;
  r.Site = QString::fromUtf8(site);
  r.Error = QString::fromUtf8(error);
  r.Times = times;
  return r;
}

// Runs the event loop until `done` holds (false after 5 s).
bool WaitFor(const std::function<bool()>& done) {
  const QDeadlineTimer deadline(5000);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// Waits until the window has every answer of its source.
void Settle(const THistoryWindow& window) {
  ASSERT_TRUE(WaitFor([&] { return !window.Reading(); }));
}

// Answers the window's "Clear" question with `button` once it is asked.
void AnswerClear(THistoryWindow& window, QMessageBox::StandardButton button,
                 const QString& question) {
  window.findChild<QPushButton*>("btnClear")->click();
  ASSERT_TRUE(WaitFor([&] { return window.ClearQuestion() != nullptr; }));
  EXPECT_EQ(window.ClearQuestion()->text(), question);
  window.ClearQuestion()->button(button)->click();
  Settle(window);
}

// The pings in memory, as the window reads them, with a count of the calls
// of Clear and, when closed, a gate that holds every Count until opened.
class TWatchedSource : public TMemoryHistorySource {
 public:
  using TMemoryHistorySource::TMemoryHistorySource;
  std::atomic<int> Clears{0};
  std::atomic<bool> Closed{false};
  QSemaphore Gate;

  qint64 Count(const THistoryRange& range) override {
    if (Closed) Gate.acquire();
    return TMemoryHistorySource::Count(range);
  }
  bool Clear(QString* errorText) override {
    ++Clears;
    return TMemoryHistorySource::Clear(errorText);
  }
};

class HistoryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    testsupport::ShownBoxes().clear();
  }
  void TearDown() override { QLocale::setDefault(QLocale::system()); }

  // The texts of one table row, column by column.
  static QStringList Row(const THistoryWindow& w, int row) {
    const QAbstractItemModel* m = w.Table()->model();
    QStringList cells;
    for (int c = 0; c < m->columnCount(); ++c) cells << m->index(row, c).data().toString();
    return cells;
  }

  static QString When(int atSeconds) {
    return FormatLogDateTime(QDateTime::fromMSecsSinceEpoch(At(atSeconds)));
  }
};

TEST_F(HistoryWindowTest, TheTableShowsThePingsNewestFirstAndFollowsLive) {
  TPingHistory history(3);
  history.Add(Ping(0, TPingOutcome::Success, 250, "a.example", "", {20, 50, 170, 240, 250}));
  history.Add(Ping(15, TPingOutcome::Failure, 10000, "b.example", "Operation timed out"));
  TWatchedSource source(history);
  THistoryWindow window(history, source);
  window.show();
  Settle(window);

  EXPECT_EQ(window.windowTitle(), "Internet Vimble History");
  EXPECT_FALSE(window.isModal());
  EXPECT_NE(window.minimumSize(), window.maximumSize());  // resizable
  const QAbstractItemModel* m = window.Table()->model();
  QStringList headers;
  for (int c = 0; c < m->columnCount(); ++c) headers << m->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(headers, (QStringList{"Time", "Site", "Result", "Seconds", "Lookup", "Connect", "TLS",
                                  "First byte"}));
  ASSERT_EQ(m->rowCount(), 2);
  EXPECT_EQ(Row(window, 0),
            (QStringList{When(15), "b.example", "Operation timed out", "10.00", "", "", "", ""}));
  EXPECT_EQ(Row(window, 1),
            (QStringList{When(0), "a.example", "OK", "0.25", "0.02", "0.03", "0.12", "0.07"}));
  EXPECT_EQ(window.SummaryLine(), SummaryText(history.Summarize()));

  // Live: a new ping goes on top; once full, the oldest leaves the bottom.
  history.Add(Ping(30, TPingOutcome::Canceled, 400, "c.example"));
  history.Add(Ping(45, TPingOutcome::Success, 1500, "d.example"));
  Settle(window);
  ASSERT_EQ(m->rowCount(), 3);
  EXPECT_EQ(Row(window, 0), (QStringList{When(45), "d.example", "OK", "1.50", "", "", "", ""}));
  EXPECT_EQ(Row(window, 1), (QStringList{When(30), "c.example", "Cancelled", "", "", "", "", ""}));
  EXPECT_EQ(Row(window, 2),
            (QStringList{When(15), "b.example", "Operation timed out", "10.00", "", "", "", ""}));
  EXPECT_EQ(window.SummaryLine(), SummaryText(history.Summarize()));
  // An outage under a minute shows its seconds.
  const auto clock = [](int at) {
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(At(at)).time(), "HH:mm:ss");
  };
  EXPECT_TRUE(window.SummaryLine().endsWith(clock(15) + "-" + clock(45) + " (30 s, 1 failed ping)"))
      << window.SummaryLine().toStdString();

  // A screen reader gets a table it can walk cell by cell.
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window.Table());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->role(), QAccessible::Table);
  ASSERT_NE(table->tableInterface(), nullptr);
  EXPECT_EQ(table->tableInterface()->rowCount(), 3);
  EXPECT_EQ(table->tableInterface()->columnCount(), 8);
  QAccessibleInterface* cell = table->tableInterface()->cellAt(1, 2);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->text(QAccessible::Name), "Cancelled");

  // Clear asks first; "No" keeps everything, "Yes" empties the table and
  // the figures.
  AnswerClear(window, QMessageBox::No, "Delete the history of 3 pings?");
  EXPECT_EQ(m->rowCount(), 3);
  EXPECT_EQ(history.Count(), 3);
  EXPECT_EQ(source.Clears, 0);
  AnswerClear(window, QMessageBox::Yes, "Delete the history of 3 pings?");
  EXPECT_EQ(source.Clears, 1);
  EXPECT_EQ(m->rowCount(), 0);
  EXPECT_EQ(history.Count(), 0);
  EXPECT_EQ(window.SummaryLine(), "No pings yet.");
}

TEST_F(HistoryWindowTest, SaveAsCsvWritesTheTableOrSaysWhyNot) {
  TPingHistory history;
  history.Add(Ping(0, TPingOutcome::Success, 250, "a.example", "", {2, 31, 95, 240, 250}));
  history.Add(Ping(20, TPingOutcome::Failure, 3000, "b.example", "[10061] Connection refused",
                   {1, -1, -1, -1, 3000}));
  // Out of the chosen range: not written.
  history.Add(Ping(-2 * 86400, TPingOutcome::Success, 100, "c.example"));
  THistoryWindow window(history);
  // The export ends on a worker thread: each call waits for its end.
  QString failure;
  int ended = 0;
  QObject::connect(&window, &THistoryWindow::CsvDone, [&](const QString& f, bool) {
    failure = f;
    ++ended;
  });
  const auto waitForSave = [&](int before) {
    ASSERT_TRUE(WaitFor([&] { return ended > before; }));
  };
  QTemporaryDir dir;
  QPushButton* save = window.findChild<QPushButton*>("btnSaveCsv");
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->text(), "Save as CSV...");

  // The dialog is open (not run) and answered as a user would.
  const auto answer = [&](const QString& name) {
    save->click();
    QFileDialog* dialog = window.SaveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    if (name.isEmpty()) {
      dialog->reject();
    } else {
      dialog->selectFile(name);
      const int before = ended;
      static_cast<QDialog*>(dialog)->accept();  // as the Save button does
      if (!QFileInfo::exists(name)) waitForSave(before);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(window.SaveDialog(), nullptr);
  };
  const QString path = dir.filePath("pings.csv");
  answer(path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const auto time = [](int at) {
    return QDateTime::fromMSecsSinceEpoch(At(at)).toString("yyyy-MM-dd HH:mm:ss");
  };
  const QByteArray csv = ("Time,Site,Result,Seconds,Lookup,Connect,TLS,First byte\r\n" + time(20) +
                          ",b.example,[10061] Connection refused,3.000,0.001,,,\r\n" + time(0) +
                          ",a.example,OK,0.250,0.002,0.029,0.064,0.145\r\n")
                             .toUtf8();
  EXPECT_EQ(file.readAll(), csv);
  file.close();
  EXPECT_TRUE(testsupport::ShownBoxes().empty());

  // Cancelled dialog: nothing written, nothing said.
  answer(QString());
  EXPECT_TRUE(testsupport::ShownBoxes().empty());

  // An existing file: replaced only if the user says so.
  for (const auto button : {QMessageBox::No, QMessageBox::Yes}) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();
    answer(path);
    QMessageBox* question = window.ReplaceQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(),
              QDir::toNativeSeparators(path) + " already exists.\nDo you want to replace it?");
    const int before = ended;
    question->button(button)->click();
    if (button == QMessageBox::Yes) waitForSave(before);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), button == QMessageBox::Yes ? csv : QByteArray("old"));
    file.close();
  }

  // A folder that does not exist: the user is told, with the file's name.
  const QString bad = dir.filePath("missing/pings.csv");
  const int before = ended;
  window.SaveCsv(bad);
  waitForSave(before);
  EXPECT_EQ(failure, "Unable to write to " + bad + ": No such file or directory");
  ASSERT_EQ(testsupport::ShownBoxes().size(), 1u);
  EXPECT_EQ(testsupport::ShownBoxes()[0].Text,
            "Unable to write to " + bad + ": No such file or directory")
      << testsupport::ShownBoxes()[0].Text.toStdString();
  EXPECT_EQ(testsupport::ShownBoxes()[0].Icon, platform::TMsgIcon::Error);
}

// An export cancelled from its progress dialog writes nothing.
TEST_F(HistoryWindowTest, ACancelledExportLeavesTheFileAlone) {
  TPingHistory history;
  history.Add(Ping(0, TPingOutcome::Success, 250, "a.example"));
  TWatchedSource source(history);
  source.Closed = true;
  THistoryWindow window(history, source);
  bool ended = false;
  bool cancelled = false;
  QObject::connect(&window, &THistoryWindow::CsvDone, [&](const QString&, bool c) {
    ended = true;
    cancelled = c;
  });
  QTemporaryDir dir;
  const QString path = dir.filePath("pings.csv");
  window.SaveCsv(path);
  ASSERT_NE(window.SaveProgress(), nullptr);
  QPushButton* cancel = window.SaveProgress()->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), "Cancel");
  cancel->click();
  source.Gate.release();
  ASSERT_TRUE(WaitFor([&] { return ended; }));
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_TRUE(testsupport::ShownBoxes().empty());
}

// Where the CSV may go. The read-only folder is met as another user would
// meet it (root's file-system identity switched to "nobody" for the call, so
// its modes hold); the full disk is /dev/full behind a symbolic link, with
// the test hook that lets a device be written in place.
TEST_F(HistoryWindowTest, CsvTargetsAreWrittenOrRefusedUntouched) {
  struct TCase {
    const char* Name;
    std::function<void(const QString& path)> Make;
    bool AsOtherUser, DevicesInPlace;
    const char* Failure;  // after the path; null: written
    QByteArray Left;      // what the target holds afterwards, null: not a file
  };
  const QByteArray csv = "Time,Site,Result,Seconds\r\n";
  const auto file = [](const char* mode, const QByteArray& bytes) {
    return [=](const QString& path) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(bytes);
      f.close();
      ::chmod(QFile::encodeName(path).constData(), std::stoi(mode, nullptr, 8));
    };
  };
  const TCase cases[] = {
      {"a new name", [](const QString&) {}, false, false, nullptr, csv},
      {"a regular file", file("644", "old contents"), false, false, nullptr, csv},
      {"a FIFO",
       [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p), 0644), 0); },
       false,
       false,
       " is not a regular file",
       {}},
      {"a folder",
       [](const QString& p) { ASSERT_TRUE(QDir().mkdir(p)); },
       false,
       false,
       " is not a regular file",
       {}},
      {"a writable file in a read-only folder", file("666", "old contents"), true, false, nullptr,
       csv},
      {"a read-only file in a read-only folder", file("444", "old contents"), true, false,
       ": Permission denied", "old contents"},
      {"a device",
       [](const QString& p) { ASSERT_TRUE(QFile::link("/dev/full", p)); },
       false,
       false,
       " is not a regular file",
       {}},
      {"a full disk",
       [](const QString& p) { ASSERT_TRUE(QFile::link("/dev/full", p)); },
       false,
       true,
       ": No space left on device",
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir dir;
    ASSERT_TRUE(QFile::setPermissions(
        dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadOther | QFileDevice::ExeOther));
    const QString path = dir.filePath("pings.csv");
    c.Make(path);
    if (c.AsOtherUser) ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
    SetDevicesWrittenInPlace(c.DevicesInPlace);
    const int formerFsUid = c.AsOtherUser ? ::setfsuid(65534) : -1;
    const QString failure = SaveFileWhole(path, csv);
    if (formerFsUid >= 0) ::setfsuid(static_cast<uid_t>(formerFsUid));
    SetDevicesWrittenInPlace(false);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_EQ(failure, c.Failure == nullptr ? QString()
                       : c.Failure[0] == ' '
                           ? path + QString::fromLatin1(c.Failure)
                           : "Unable to write to " + path + QString::fromLatin1(c.Failure));
    const QFileInfo target(path);
    if (c.Left.isNull()) {
      EXPECT_FALSE(target.isFile() && !target.isSymLink()) << "replaced by a file";
    } else {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), c.Left);
    }
  }
}

// The chart draws what the history holds: points for successes in its
// colour, red marks for failures along the top, nothing for cancelled pings.
TEST_F(HistoryWindowTest, TheChartDrawsSuccessesAndFailures) {
  struct TCase {
    const char* Name;
    TPingOutcome Outcome;
    bool Blue, Red;
  } cases[] = {
      {"success", TPingOutcome::Success, true, false},
      {"failure", TPingOutcome::Failure, false, true},
      {"cancelled", TPingOutcome::Canceled, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPingHistory history;
    history.Add(Ping(0, c.Outcome, 800, "a.example", "x"));
    TMemoryHistorySource source(history);
    THistoryChart chart;
    QImage image(600, 300, QImage::Format_ARGB32);
    const THistoryRange range{At(-60), At(60)};
    chart.SetData(range, source.Columns(range, chart.PlotRect(image.rect()).width()),
                  source.RunSpans(range));
    QPainter painter(&image);
    chart.Paint(painter, image.rect());
    painter.end();
    // The legend on the first line shows both colours in every case: only
    // what lies below it counts.
    const int below = chart.fontMetrics().height() * 13 / 10;
    bool blue = false;
    bool red = false;
    for (int y = below; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor px = image.pixelColor(x, y);
        blue |= px == QColor(0x1f, 0x4e, 0xb4);
        red |= px == QColor(0xd0, 0x10, 0x10);
      }
    }
    EXPECT_EQ(blue, c.Blue);
    EXPECT_EQ(red, c.Red);
  }
}

// Each range holds the pings that started within it, newest first; the
// summary covers the same pings.
TEST_F(HistoryWindowTest, TheRangeChoiceLimitsTableAndSummary) {
  TPingHistory history;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const qint64 hour = 3600 * 1000;
  // Ages in hours, oldest first; the oldest lies beyond every range.
  const qint64 ages[] = {400 * 24, 200 * 24, 20 * 24, 3 * 24, 3};
  for (const qint64 age : ages) {
    TPingRecord r;
    r.TimeMs = now - age * hour;
    r.Millis = 100;
    r.Site = QString::number(age);
    history.Add(r);
  }
  history.Add(Ping(3600 - 30 * 60, TPingOutcome::Failure, 100, "newest", "Operation timed out"));
  THistoryWindow window(history);
  window.show();
  QStringList choices;
  for (int i = 0; i < window.RangeBox()->count(); ++i) choices << window.RangeBox()->itemText(i);
  EXPECT_EQ(choices, (QStringList{"Last hour", "Last 24 hours", "Last 7 days", "Last 30 days",
                                  "Last 365 days"}));
  EXPECT_EQ(window.RangeBox()->currentText(), "Last 24 hours");
  const struct {
    int Choice;
    int Rows;
    const char* Oldest;
  } cases[] = {{THistoryWindow::LastHour, 1, "newest"},
               {THistoryWindow::LastDay, 2, "3"},
               {THistoryWindow::LastWeek, 3, "72"},
               {THistoryWindow::LastMonth, 4, "480"},
               {THistoryWindow::LastYear, 5, "4800"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Choice);
    window.RangeBox()->setCurrentIndex(c.Choice);
    Settle(window);
    const QAbstractItemModel* m = window.Table()->model();
    ASSERT_EQ(m->rowCount(), c.Rows);
    EXPECT_EQ(m->index(0, 1).data().toString(), "newest");
    EXPECT_EQ(m->index(c.Rows - 1, 1).data().toString(), c.Oldest);
    EXPECT_TRUE(
        window.SummaryLine().startsWith(QString("Successes: %1, failures: 1,").arg(c.Rows - 1)))
        << window.SummaryLine().toStdString();
  }
}

// More pings than columns: each column holds the band of its successes'
// times (fastest, median, slowest), whether any failed, and the medians of
// the phases, which its tooltip names; the chart draws the band.
TEST_F(HistoryWindowTest, PingsAreAggregatedIntoColumns) {
  TPingHistory history;
  history.StartRun();
  // Column 0 (the first minute): three https successes and a failure.
  history.Add(Ping(0, TPingOutcome::Success, 300, "a", "", {10, 30, 130, 290, 300}));
  history.Add(Ping(10, TPingOutcome::Success, 900, "a", "", {20, 60, 360, 880, 900}));
  history.Add(Ping(20, TPingOutcome::Success, 500, "a", "", {30, 50, 250, 490, 500}));
  history.Add(Ping(30, TPingOutcome::Failure, 1000, "a", "Operation timed out"));
  // Column 2: one plain http success, in a second run.
  history.StartRun();
  history.Add(Ping(150, TPingOutcome::Success, 200, "b", "", {5, 15, -1, 190, 200}));
  TMemoryHistorySource source(history);
  const THistoryRange range{At(0), At(180)};
  const std::vector<THistoryColumn> columns = source.Columns(range, 3);
  ASSERT_EQ(columns.size(), 3u);
  const struct {
    int Successes, Failures, Min, Median, Max;
    TProbeTimes::TPhase Phase;
    int PhaseMedian;
  } expected[] = {{3, 1, 300, 500, 900, TProbeTimes::TPhase::Tls, 200},
                  {0, 0, 0, 0, 0, TProbeTimes::TPhase::Tls, -1},
                  {1, 0, 200, 200, 200, TProbeTimes::TPhase::FirstByte, 175}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const THistoryColumn& c = columns[i];
    EXPECT_EQ(c.FromMs, At(60 * static_cast<int>(i)));
    EXPECT_EQ(c.ToMs, At(60 * static_cast<int>(i + 1)));
    EXPECT_EQ(c.Successes, expected[i].Successes);
    EXPECT_EQ(c.Failures, expected[i].Failures);
    EXPECT_EQ(c.MinMs, expected[i].Min);
    EXPECT_EQ(c.MedianMs, expected[i].Median);
    EXPECT_EQ(c.MaxMs, expected[i].Max);
    EXPECT_EQ(c.MedianTimes.PhaseMs(expected[i].Phase), expected[i].PhaseMedian);
  }
  // Each program start's run is a span of its own, up to its last ping's
  // end; the run in progress reaches now.
  const std::vector<THistoryRunSpan> spans = source.RunSpans(range);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].StartMs, At(0));
  EXPECT_EQ(spans[0].EndMs, At(31));
  EXPECT_EQ(spans[1].StartMs, At(150));
  EXPECT_GE(spans[1].EndMs, QDateTime::currentMSecsSinceEpoch() - 1000);
  history.EndRun();
  EXPECT_EQ(source.RunSpans(range)[1].EndMs, At(150) + 200);

  THistoryChart chart;
  chart.resize(600, 300);
  const QRect plot = chart.PlotRect(chart.rect());
  chart.SetData(range, source.Columns(range, 3), source.RunSpans(range));
  const QString tip = chart.ToolTipAt(QPoint(plot.left() + plot.width() / 6, plot.center().y()));
  EXPECT_TRUE(tip.contains("4 pings, 1 failed")) << tip.toStdString();
  EXPECT_TRUE(tip.contains("Median response time: 0.50 s (0.30 s to 0.90 s)")) << tip.toStdString();
  EXPECT_TRUE(tip.contains("Lookup: 0.02 s, Connect: 0.02 s, TLS: 0.20 s, First byte: 0.24 s"))
      << tip.toStdString();
  EXPECT_EQ(chart.ToolTipAt(QPoint(plot.center().x(), plot.center().y())), "");
  // The band is drawn in its colour, from the fastest up to the slowest.
  QImage image(chart.size(), QImage::Format_ARGB32);
  QPainter painter(&image);
  chart.Paint(painter, image.rect());
  painter.end();
  int bandPixels = 0;
  for (int y = plot.top(); y <= plot.bottom(); ++y) {
    for (int x = plot.left(); x < plot.left() + plot.width() / 3; ++x)
      bandPixels += image.pixelColor(x, y) == QColor(0xa8, 0xbc, 0xe6);
  }
  EXPECT_GT(bandPixels, plot.width() / 3 * 3);
}

// The axis labels never overlap and the time labels never reach past the
// chart, at any width from the smallest up and at the smallest height, for
// every range, with the font of scale 1 and twice as large; the smallest
// window still has a plot.
TEST_F(HistoryWindowTest, TheChartReadsRightAtEverySize) {
  // The smallest window with a summary that wraps over many lines.
  TPingHistory history;
  history.Add(Ping(0, TPingOutcome::Success, 250, "a", "", {20, 50, 170, 240, 250}));
  history.Add(Ping(10, TPingOutcome::Failure, 10000, "a", "Operation timed out"));
  THistoryWindow window(history);
  window.resize(1, 1);
  window.show();
  Settle(window);
  QCoreApplication::processEvents();
  EXPECT_GE(window.SummaryLine().size(), 200);
  const QRect smallest = window.Chart()->PlotRect(window.Chart()->rect());
  EXPECT_GE(smallest.width(), 100);
  EXPECT_GE(smallest.height(), 30);

  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const int hours[] = {1, 24, 7 * 24, 30 * 24, 365 * 24};
  for (const int scale : {1, 2}) {
    THistoryChart chart;
    QFont font = chart.font();
    font.setPixelSize(QFontMetrics(font).height() * scale * 3 / 4);
    chart.setFont(font);
    for (const int h : hours) {
      // A slowest answer of 3.7 s: a scale of many steps up.
      THistoryColumn slow;
      slow.FromMs = now - 1000;
      slow.ToMs = now;
      slow.Successes = 1;
      slow.MinMs = slow.MedianMs = slow.MaxMs = 3700;
      chart.SetData({now - h * 3600000LL, now}, {slow}, {});
      for (int width = chart.minimumSizeHint().width(); width < 1500; width += 11) {
        const int height = width % 2 == 0 ? chart.minimumSizeHint().height() : 300;
        SCOPED_TRACE(testing::Message()
                     << "scale " << scale << ", " << h << " h, " << width << "x" << height);
        QImage image(QSize(width, height) * scale, QImage::Format_ARGB32);
        image.setDevicePixelRatio(scale);
        const QRect area(0, 0, width, height);
        QPainter painter(&image);
        chart.Paint(painter, area);
        painter.end();
        const std::vector<QRectF>& labels = chart.TimeLabels();
        ASSERT_FALSE(labels.empty());
        for (size_t i = 0; i < labels.size(); ++i) {
          ASSERT_GE(labels[i].left(), 0);
          ASSERT_LE(labels[i].right(), width);
          ASSERT_GE(labels[i].width(), QFontMetrics(font).horizontalAdvance("00:00"));
          if (i > 0) {
            ASSERT_GT(labels[i].left(), labels[i - 1].right());
          }
        }
        const std::vector<QRectF>& seconds = chart.SecondsLabels();
        ASSERT_GE(seconds.size(), 2u);
        for (size_t i = 1; i < seconds.size(); ++i)
          ASSERT_FALSE(seconds[i].intersects(seconds[i - 1]));
      }
    }
  }
}

using testsupport::TFormTest;

class HistoryFormTest : public TFormTest {
 protected:
  void SetUp() override {
    TFormTest::SetUp();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override {
    TFormTest::TearDown();
    QLocale::setDefault(QLocale::system());
  }
};

TEST_F(HistoryFormTest, MenuAndStatusBarOpenTheOneWindowWhichFollowsMinimizeAndRestore) {
  MakeForm();
  EXPECT_EQ(Form().HistoryWindow(), nullptr);
  W().historyAction->trigger();
  THistoryWindow* window = Form().HistoryWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  W().historyAction->trigger();
  EXPECT_EQ(Form().HistoryWindow(), window);  // one at a time

  window->close();
  EXPECT_FALSE(window->isVisible());
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(10, 5), QPointF(10, 5), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(W().statusBar, &dbl);
  EXPECT_EQ(Form().HistoryWindow(), window);
  EXPECT_TRUE(window->isVisible());

  platform::TApplication* app = platform::Application();
  ASSERT_NE(app, nullptr);
  app->Minimize();
  EXPECT_FALSE(window->isVisible());
  app->Restore();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMinimized());

  // Its own minimize box takes the whole program away, as the main window's.
  window->setWindowState(Qt::WindowMinimized);
  EXPECT_TRUE(app->IsMinimized());
  EXPECT_FALSE(window->isVisible());
  app->Restore();
  EXPECT_TRUE(window->isVisible());

  // A window closed before the program went away stays closed.
  window->close();
  app->Minimize();
  app->Restore();
  EXPECT_FALSE(window->isVisible());
}

// The two new items sit where they belong: "History..." a command right
// after "Ping Now", the notice option a check item (off by default) right
// after "Bring to top on failure"; thirteen check items in all.
TEST_F(HistoryFormTest, TheNewItemsAreACommandAndACheckItem) {
  MakeForm();
  const QList<QAction*> items = W().optionsMenu->actions();
  ASSERT_EQ(items.size(), 21);
  EXPECT_EQ(items.indexOf(W().historyAction), items.indexOf(W().pingNowAction) + 1);
  EXPECT_EQ(items.indexOf(W().notifyAction), items.indexOf(W().bringToTopAction) + 1);
  int checkItems = 0;
  for (QAction* a : items) checkItems += a->isCheckable();
  EXPECT_EQ(checkItems, 13);
  EXPECT_FALSE(W().historyAction->isCheckable());
  EXPECT_TRUE(W().notifyAction->isCheckable());
  EXPECT_FALSE(W().notifyAction->isChecked());
  // Flipping it changes nothing else.
  W().notifyAction->trigger();
  EXPECT_TRUE(W().notifyAction->isChecked());
  EXPECT_EQ(Form().HistoryWindow(), nullptr);
  EXPECT_TRUE(testsupport::ShownBoxes().empty());
}

TEST_F(HistoryFormTest, EachPingOfARunIsRecordedAsTheLogTreatsIt) {
  THttpSite good;
  THttpSite silent(THttpSite::TMode::Silent);
  const QByteArray refused = "127.0.0.1:" + QByteArray::number(testsupport::RefusedPort());
  WriteSites({QString::fromLatin1(good.Site()), QString::fromLatin1(refused),
              QString::fromLatin1(good.Site()), QString::fromLatin1(silent.Site())});
  MakeForm();
  W().intervalSlider->setValue(5);
  // Every probe takes 1250 ms on the program's clock.
  auto open = M().HttpProbe().OnOpen;
  const auto timed = [this, open](QObject* s) {
    open(s);
    clock_.Advance(1250);
  };
  M().HttpProbe().OnOpen = timed;
  auto next = [this] {
    M().S.ElapsedTicks = kLaunchOnNextTick;
    M().Run().Tick();
  };

  M().Run().Start();  // success
  next();             // refused
  W().rapidRecoveryAction->setChecked(true);
  next();  // success cut short by rapid recovery
  // Stop while the silent site keeps the probe waiting: cancelled.
  auto opened = M().HttpProbe().OnOpen;
  M().HttpProbe().OnOpen = [this, opened](QObject* s) {
    opened(s);
    M().Run().Stop();
  };
  next();
  M().HttpProbe().OnOpen = timed;
  M().Run().Start();  // a new run, on the good site again

  TPingHistory& history = M().Recorder().History();
  ASSERT_EQ(history.Count(), 5);
  struct TExpected {
    QByteArray Site;
    TPingOutcome Outcome;
    QString Result;
    uint32_t Run;
  } expected[] = {
      {good.Site(), TPingOutcome::Success, "OK", 1},
      {refused, TPingOutcome::Failure, "[10061] Connection refused", 1},
      {good.Site(), TPingOutcome::Success, "OK", 1},
      {silent.Site(), TPingOutcome::Canceled, "Cancelled", 1},
      {good.Site(), TPingOutcome::Success, "OK", 2},
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const TPingRecord r = history.At(i);
    EXPECT_EQ(r.Site, QString::fromLatin1(expected[i].Site));
    EXPECT_EQ(r.Outcome, expected[i].Outcome);
    EXPECT_EQ(r.ResultText(), expected[i].Result);
    EXPECT_EQ(r.Run, expected[i].Run);
    if (r.Outcome != TPingOutcome::Canceled) {
      EXPECT_EQ(r.Millis, 1250);
    }
    EXPECT_LE(std::llabs(r.TimeMs - QDateTime::currentMSecsSinceEpoch()), 60000);
  }
  const TPingSummary s = history.Summarize();
  EXPECT_EQ(s.Successes, 3);
  EXPECT_EQ(s.Failures, 1);
  EXPECT_EQ(s.Canceled, 1);
}

// A source that takes its time over every call, as a big file on a slow
// disk may.
class TSlowSource : public THistorySource {
 public:
  std::atomic<int> Calls{0};
  std::atomic<int> CallsOnTheGuiThread{0};

  qint64 Count(const THistoryRange&) override {
    Wait();
    return 0;
  }
  std::vector<TPingRecord> Page(const THistoryRange&, qint64, int) override {
    Wait();
    return {};
  }
  TPingSummary Summarize(const THistoryRange&) override {
    Wait();
    return {};
  }
  std::vector<THistoryColumn> Columns(const THistoryRange&, int) override {
    Wait();
    return {};
  }
  std::vector<THistoryRunSpan> RunSpans(const THistoryRange&) override {
    Wait();
    return {};
  }
  bool Clear(QString*) override {
    Wait();
    return true;
  }

 private:
  void Wait() {
    ++Calls;
    if (QThread::currentThread() == qApp->thread()) ++CallsOnTheGuiThread;
    QThread::msleep(1500);
  }
};

// Opening the window and switching its range while a ping runs never makes
// the ping late, however slow the source: a server answering in 0.3 s at
// Timeout 1 is a success.
TEST_F(HistoryFormTest, TheHistoryNeverDelaysAPing) {
  THttpSite site(THttpSite::TMode::Answer, 300);
  WriteSites({QString::fromLatin1(site.Site())});
  MakeForm();
  M().SetSetting(TSetting::Timeout, 1);
  TSlowSource slow;
  std::unique_ptr<THistoryWindow> window;
  TPingHistory& history = M().Recorder().History();
  QTimer::singleShot(50, [&] {
    window = std::make_unique<THistoryWindow>(history, slow);
    window->show();
  });
  int delay = 100;
  for (const int choice : {THistoryWindow::LastYear, THistoryWindow::LastHour}) {
    delay += 100;
    QTimer::singleShot(delay, [&window, choice] {
      if (window) window->RangeBox()->setCurrentIndex(choice);
    });
  }
  const auto started = std::chrono::steady_clock::now();
  M().Run().Start();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
  ASSERT_EQ(history.Count(), 1);
  EXPECT_EQ(history.At(0).Outcome, TPingOutcome::Success);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->RangeBox()->currentIndex(), THistoryWindow::LastHour);
  EXPECT_TRUE(window->Reading());  // still waiting for the source
  EXPECT_GE(slow.Calls.load(), 1);
  EXPECT_EQ(slow.CallsOnTheGuiThread.load(), 0);
}

// A ping waiting for a slow server goes on while the file dialog is open:
// it ends on time as a success, and the dialog is still open afterwards.
// The same over a real history file: a month of pings on disk (the window
// reads it on its own thread, through its own connection, while the writer
// adds the running ping), opened and switched while a ping waits 0.3 s for
// its answer at Timeout 1.
TEST_F(HistoryFormTest, AHistoryFileOfAMonthNeverDelaysAPing) {
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", Path("state").toUtf8());
  ASSERT_TRUE(QDir().mkpath(Path("state/vimble")));
  history_year::TYearOptions options;
  options.Days = 30;
  history_year::TYearFile month;
  QString error;
  ASSERT_TRUE(history_year::WriteYear(Path("state/vimble/history.sqlite"), options, &month, &error))
      << error.toStdString();
  THttpSite site(THttpSite::TMode::Answer, 300);
  WriteSites({QString::fromLatin1(site.Site())});
  MakeForm();
  M().SetSetting(TSetting::Timeout, 1);
  THistoryWindow* window = nullptr;
  QTimer::singleShot(50, [&] {
    W().historyAction->trigger();
    window = Form().HistoryWindow();
  });
  int delay = 100;
  for (const int choice : {THistoryWindow::LastYear, THistoryWindow::LastMonth,
                           THistoryWindow::LastWeek, THistoryWindow::LastYear}) {
    delay += 100;
    QTimer::singleShot(delay, [&window, choice] {
      if (window != nullptr) window->RangeBox()->setCurrentIndex(choice);
    });
  }
  const auto started = std::chrono::steady_clock::now();
  M().Run().Start();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
  TPingHistory& history = M().Recorder().History();
  ASSERT_EQ(history.Count(), 1);
  EXPECT_EQ(history.At(0).Outcome, TPingOutcome::Success);
  ASSERT_NE(window, nullptr);
  // The window ends up with the month and the new ping.
  ASSERT_TRUE(
      WaitFor([&] { return window->RangeBox()->currentIndex() == THistoryWindow::LastYear; }));
  ASSERT_TRUE(WaitFor([&] {
    return window->Table()->model()->index(0, THistoryTableModel::ColSite).data().toString() ==
           QString::fromLatin1(site.Site());
  }));
  Settle(*window);
  EXPECT_EQ(window->Source().Count(window->Range()), month.Pings + 1);
  M().Run().Stop();
  form_.reset();
  qputenv("XDG_STATE_HOME", saved);
}

TEST_F(HistoryFormTest, APingEndsOnTimeWhileTheSaveDialogIsOpen) {
  THttpSite slow(THttpSite::TMode::Answer, 2000);
  WriteSites({QString::fromLatin1(slow.Site())});
  MakeForm();
  M().SetSetting(TSetting::Timeout, 3);
  W().historyAction->trigger();
  THistoryWindow* window = Form().HistoryWindow();
  ASSERT_NE(window, nullptr);
  // The button is pressed while the ping waits, through the ping's pump.
  QTimer::singleShot(200, window,
                     [window] { window->findChild<QPushButton*>("btnSaveCsv")->click(); });
  // A dialog run in a loop of its own would hold the ping: closed after a
  // while so that the test fails rather than hangs.
  QTimer::singleShot(4000, window, [window] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    if (window->SaveDialog()) window->SaveDialog()->reject();
  });
  const auto started = std::chrono::steady_clock::now();
  M().Run().Start();
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  ASSERT_NE(window->SaveDialog(), nullptr);
  EXPECT_TRUE(window->SaveDialog()->isVisible());
  TPingHistory& history = M().Recorder().History();
  ASSERT_EQ(history.Count(), 1);
  EXPECT_EQ(history.At(0).Outcome, TPingOutcome::Success);
  window->SaveDialog()->reject();
  QCoreApplication::processEvents();
  EXPECT_EQ(window->SaveDialog(), nullptr);
}

}  // namespace

// With the pings kept on disk, the window reads the history file: the pings
// of an earlier program start are there after a restart, and a new ping is
// there as soon as the writer has it; the run in progress reaches "now".
TEST_F(HistoryFormTest, TheWindowReadsTheHistoryFileAcrossAStart) {
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", Path("state").toUtf8());
  THttpSite site;
  WriteSites({QString::fromLatin1(site.Site())});
  MakeForm();
  M().Run().Start();
  M().Run().Stop();
  form_.reset();  // the program ends; the file keeps its ping

  MakeForm();
  W().historyAction->trigger();
  THistoryWindow* window = Form().HistoryWindow();
  ASSERT_NE(window, nullptr);
  Settle(*window);
  EXPECT_EQ(window->Table()->model()->rowCount(), 1);  // the earlier start's ping

  M().Run().Start();
  ASSERT_TRUE(WaitFor([&] { return window->Table()->model()->rowCount() == 2; }));
  Settle(*window);
  EXPECT_EQ(window->Table()->model()->index(0, THistoryTableModel::ColResult).data().toString(),
            "OK");
  // Two runs: the earlier one ends at its ping, this one goes on to now.
  const std::vector<THistoryRunSpan> spans = window->Source().RunSpans(window->Range());
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_GE(spans[1].EndMs, QDateTime::currentMSecsSinceEpoch() - 1000);
  M().Run().Stop();
  form_.reset();
  qputenv("XDG_STATE_HOME", saved);
}
