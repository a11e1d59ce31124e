#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAction>
#include <QDateTime>
#include <QFileDialog>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

#include "app/file_save.h"
#include "app/file_save_test_hooks.h"
#include "app/form_fixture.h"
#include "app/history_chart.h"
#include "app/history_window.h"
#include "net/tag_http.h"
#include "pinger/history_recorder.h"
#include "pinger/locale_format.h"
#include "pinger/ping_history.h"
#include "pinger/run_controller.h"
#include "pinger/settings_store.h"
#include "platform/gui/application.h"
#include "support/fake_desktop.h"
#include "support/http_site.h"
#include "widgets/status_bar.h"

namespace {

qint64 At(int seconds) {
  static const qint64 base = QDateTime(QDate::currentDate(), QTime(9, 30)).toMSecsSinceEpoch();
  return base + seconds * 1000LL;
}

TPingRecord Ping(int atSeconds, TPingOutcome outcome, int millis, const char* site,
                 const char* error = "") {
  TPingRecord r;
  r.TimeMs = At(atSeconds);
  r.Outcome = outcome;
  r.Millis = millis;
  r.Site = QString::fromUtf8(site);
  r.Error = QString::fromUtf8(error);
  return r;
}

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
  history.Add(Ping(0, TPingOutcome::Success, 250, "a.example"));
  history.Add(Ping(15, TPingOutcome::Failure, 10000, "b.example", "Operation timed out"));
  THistoryWindow window(history);
  window.show();

  EXPECT_EQ(window.windowTitle(), "Internet Vimble History");
  EXPECT_FALSE(window.isModal());
  EXPECT_NE(window.minimumSize(), window.maximumSize());  // resizable
  const QAbstractItemModel* m = window.Table()->model();
  QStringList headers;
  for (int c = 0; c < m->columnCount(); ++c) headers << m->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(headers, (QStringList{"Time", "Site", "Result", "Seconds"}));
  ASSERT_EQ(m->rowCount(), 2);
  EXPECT_EQ(Row(window, 0), (QStringList{When(15), "b.example", "Operation timed out", "10.00"}));
  EXPECT_EQ(Row(window, 1), (QStringList{When(0), "a.example", "OK", "0.25"}));
  EXPECT_EQ(window.SummaryLine(), SummaryText(history.Summarize()));

  // Live: a new ping goes on top; once full, the oldest leaves the bottom.
  history.Add(Ping(30, TPingOutcome::Canceled, 400, "c.example"));
  history.Add(Ping(45, TPingOutcome::Success, 1500, "d.example"));
  ASSERT_EQ(m->rowCount(), 3);
  EXPECT_EQ(Row(window, 0), (QStringList{When(45), "d.example", "OK", "1.50"}));
  EXPECT_EQ(Row(window, 1), (QStringList{When(30), "c.example", "Cancelled", ""}));
  EXPECT_EQ(Row(window, 2), (QStringList{When(15), "b.example", "Operation timed out", "10.00"}));
  EXPECT_EQ(window.SummaryLine(),
            "Successes: 1, failures: 1, availability: 50.00 %, median: 1.50 s, 95th percentile: "
            "1.50 s. Longest outage: 09:30-09:30 (30 s, 1 failed ping)");

  // A screen reader gets a table it can walk cell by cell.
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window.Table());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->role(), QAccessible::Table);
  ASSERT_NE(table->tableInterface(), nullptr);
  EXPECT_EQ(table->tableInterface()->rowCount(), 3);
  EXPECT_EQ(table->tableInterface()->columnCount(), 4);
  QAccessibleInterface* cell = table->tableInterface()->cellAt(1, 2);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->text(QAccessible::Name), "Cancelled");

  // Clear empties the table and the figures.
  window.findChild<QPushButton*>("btnClear")->click();
  EXPECT_EQ(m->rowCount(), 0);
  EXPECT_EQ(history.Count(), 0);
  EXPECT_EQ(window.SummaryLine(), "No pings yet.");
}

TEST_F(HistoryWindowTest, SaveAsCsvWritesTheTableOrSaysWhyNot) {
  TPingHistory history;
  history.Add(Ping(0, TPingOutcome::Success, 250, "a.example"));
  history.Add(Ping(20, TPingOutcome::Failure, 3000, "b.example", "[10061] Connection refused"));
  THistoryWindow window(history);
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
      static_cast<QDialog*>(dialog)->accept();  // as the Save button does
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(window.SaveDialog(), nullptr);
  };
  const QString path = dir.filePath("pings.csv");
  answer(path);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString day = QDate::currentDate().toString("yyyy-MM-dd");
  const QByteArray csv = ("Time,Site,Result,Seconds\r\n" + day +
                          " 09:30:20,b.example,[10061] Connection refused,3.000\r\n" + day +
                          " 09:30:00,a.example,OK,0.250\r\n")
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
    question->button(button)->click();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), button == QMessageBox::Yes ? csv : QByteArray("old"));
    file.close();
  }

  // A folder that does not exist: the user is told, with the file's name.
  const QString bad = dir.filePath("missing/pings.csv");
  EXPECT_FALSE(window.SaveCsv(bad));
  ASSERT_EQ(testsupport::ShownBoxes().size(), 1u);
  EXPECT_EQ(testsupport::ShownBoxes()[0].Text,
            "Unable to write to " + bad + ": No such file or directory")
      << testsupport::ShownBoxes()[0].Text.toStdString();
  EXPECT_EQ(testsupport::ShownBoxes()[0].Icon, platform::TMsgIcon::Error);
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
    THistoryChart chart(history);
    QImage image(600, 300, QImage::Format_ARGB32);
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

// A ping waiting for a slow server goes on while the file dialog is open:
// it ends on time as a success, and the dialog is still open afterwards.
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
