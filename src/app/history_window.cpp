/*
 * Builds the history window and keeps its chart, table and summary in step with the chosen range.
 * Every question to the source goes through a reader's Ask: a function run with the source returns
 * a closure that then updates the widgets, so the window shows whatever has come so far. A reading
 * starts on showing the window, on a change of range, after "Clear", and on new pings at most once
 * a second. The CSV export uses a second reader, a progress dialog and a cancel flag shared with
 * the destructor. The dialogs are opened, not run, and are kept in guarded pointers so that a
 * second click raises the open one.
 */
#include "app/history_window.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <limits>

#include "app/file_save.h"
#include "app/history_chart.h"
#include "app/history_reader.h"
#include "app/history_table_model.h"
#include "pinger/locale_format.h"
#include "pinger/memory_history_source.h"
#include "pinger/ping_history.h"
#include "platform/gui/application.h"
#include "platform/gui/message_box.h"
#include "store/history_store.h"

namespace {

// Empty when there is no application object, so a message box still opens, just without a title.
QString Title() {
  return platform::Application() ? platform::Application()->Title() : QString();
}

// The ranges the window offers, as the range box lists them.
struct TRangeItem {
  const char* Text;
  qint64 Hours;
};
// Indexed by the range box's current index, so the order must match TRangeChoice: LastDay is index
// 1, which is 24 hours.
constexpr TRangeItem kRanges[THistoryWindow::kRangeChoices] = {{"Last hour", 1},
                                                               {"Last 24 hours", 24},
                                                               {"Last 7 days", 7 * 24},
                                                               {"Last 30 days", 30 * 24},
                                                               {"Last 365 days", 365 * 24}};

// The pings an export reads at a time.
constexpr int kExportPage = 4096;

// Makes the CSV of `range` from `source`, a page at a time, newest first;
// empty when `cancel` was set. `progress` gets the pings done and the total.
QByteArray ExportCsv(THistorySource& source, const THistoryRange& range,
                     const std::atomic<bool>& cancel,
                     const std::function<void(qint64, qint64)>& progress) {
  const qint64 total = source.Count(range);
  QString text = CsvHeader();
  // Each page is read below the last one's oldest time (not by an offset,
  // which a store would have to count through): the pings of that very
  // millisecond already written are skipped.
  THistoryRange rest = range;
  // How many pings at the millisecond rest.ToMs - 1 have already been written; Page passes over
  // that many.
  qint64 skip = 0;
  qint64 done = 0;
  // Checked before each page, so a cancel takes effect after at most one more page.
  while (!cancel.load()) {
    progress(done, total);
    const std::vector<TPingRecord> page = source.Page(rest, skip, kExportPage);
    for (const TPingRecord& ping : page) text += CsvLine(ping);
    done += static_cast<qint64>(page.size());
    // A short page means the range is used up. An empty page also ends here, so page.back() below
    // is only reached on a full page.
    if (static_cast<int>(page.size()) < kExportPage) return text.toUtf8();
    const qint64 oldest = page.back().TimeMs;
    // Example: a full page ends at 5000 with 3 pings at 5000, so skip becomes 3 and ToMs 5001. If
    // the next 4096 are all at 5000, oldest + 1 still equals ToMs, so skip grows to 4099 rather
    // than starting again from 0.
    skip = oldest + 1 == rest.ToMs ? skip : 0;
    skip += std::count_if(page.begin(), page.end(),
                          [oldest](const TPingRecord& p) { return p.TimeMs == oldest; });
    rest.ToMs = oldest + 1;
  }
  // Cancelled: empty bytes, which SaveCsv never writes because it checks the flag itself.
  return {};
}

}  // namespace

// The memory source is made before the other constructor runs and adopted after it. ownSource_ is
// declared before the readers, so it is destroyed after them.
THistoryWindow::THistoryWindow(TPingHistory& history, QWidget* parent)
    : THistoryWindow(history, *new TMemoryHistorySource(history), parent) {
  ownSource_.reset(&source_);
}

// The export has a reader of its own; the table model, the summary, the chart and "Clear" all
// share reader_.
THistoryWindow::THistoryWindow(TPingHistory& history, THistorySource& source, QWidget* parent)
    : QWidget(parent, Qt::Window),
      history_(history),
      source_(source),
      reader_(std::make_unique<THistoryReader>(source)),
      exporter_(std::make_unique<THistoryReader>(source)) {
  setObjectName(QStringLiteral("frmHistory"));
  setWindowTitle(QStringLiteral("Internet Vimble History"));
  setWindowIcon(QIcon(QStringLiteral(":/pictures/vimble_icon.xpm")));

  rangeBox_ = new QComboBox(this);
  rangeBox_->setObjectName(QStringLiteral("cmbRange"));
  rangeBox_->setAccessibleName(QStringLiteral("Range"));
  for (const TRangeItem& item : kRanges) rangeBox_->addItem(QString::fromLatin1(item.Text));
  rangeBox_->setCurrentIndex(LastDay);
  // A new range starts the table over.
  connect(rangeBox_, &QComboBox::currentIndexChanged, this, [this] { Read(true); });

  chart_ = new THistoryChart(this);
  chart_->setObjectName(QStringLiteral("chartHistory"));
  // A change of the chart's width rereads only the chart, and only while the window is shown.
  connect(chart_, &THistoryChart::ColumnsWantedChanged, this, [this] {
    if (isVisible()) ReadChart();
  });

  model_ = new THistoryTableModel(*reader_, this);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("tblHistory"));
  table_->setAccessibleName(QStringLiteral("Pings, newest first"));
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setTabKeyNavigation(false);
  table_->setWordWrap(false);
  table_->setAlternatingRowColors(true);
  // Fixed row heights: a table of a million rows need not measure each one.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  table_->verticalHeader()->hide();
  QHeaderView* columns = table_->horizontalHeader();
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setStretchLastSection(false);
  // Widths from sample texts: measuring the rows would take too long.
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
  // A fixed sample date, formatted for the locale; its width plus 2 em of padding sizes the time
  // column.
  const QString sampleTime = FormatLogDateTime(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)));
  table_->setColumnWidth(THistoryTableModel::ColTime,
                         fontMetrics().horizontalAdvance(sampleTime) + 2 * em);
  table_->setColumnWidth(
      THistoryTableModel::ColSite,
      fontMetrics().horizontalAdvance(QStringLiteral("www.example-site.com")) + 2 * em);
  // The Result column takes whatever width the others leave.
  columns->setSectionResizeMode(THistoryTableModel::ColResult, QHeaderView::Stretch);
  // The phase columns are at least 5 em wide, or their header text plus 2 em when that is wider.
  for (int c = THistoryTableModel::ColSeconds; c < THistoryTableModel::ColumnCount; ++c) {
    const QString header = model_->headerData(c, Qt::Horizontal).toString();
    table_->setColumnWidth(c, std::max(5 * em, fontMetrics().horizontalAdvance(header) + 2 * em));
  }

  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("lblSummary"));
  summary_->setAccessibleName(QStringLiteral("Summary"));
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  summary_->setFocusPolicy(Qt::StrongFocus);

  btnSaveCsv_ = new QPushButton(QStringLiteral("Save as CSV..."), this);
  btnSaveCsv_->setObjectName(QStringLiteral("btnSaveCsv"));
  btnClear_ = new QPushButton(QStringLiteral("Clear"), this);
  btnClear_->setObjectName(QStringLiteral("btnClear"));
  connect(btnSaveCsv_, &QPushButton::clicked, this, [this] { btnSaveCsvClick(); });
  connect(btnClear_, &QPushButton::clicked, this, [this] { btnClearClick(); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(rangeBox_);
  buttons->addWidget(btnSaveCsv_);
  buttons->addWidget(btnClear_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(chart_, 2);
  layout->addWidget(table_, 3);
  layout->addWidget(summary_);
  layout->addLayout(buttons);

  // New pings are read at most once a second: the first at once, the ones
  // after it when the second is over. While the window is hidden it reads
  // nothing; showing it reads again.
  throttle_.setSingleShot(true);
  throttle_.setInterval(1000);
  // A timeout reads only if a ping came while the timer ran; otherwise the next ping reads at
  // once.
  connect(&throttle_, &QTimer::timeout, this, [this] {
    if (readPending_) Read(false);
  });
  // FollowWrittenPings replaces this connection; the Cleared one stays.
  connect(&history_, &TPingHistory::Added, this, [this] { PingAdded(); });
  connect(&history_, &TPingHistory::Cleared, this, [this] {
    if (isVisible()) Read(true);
  });
  // Must come after the layout is complete, because it measures the layout's minimum.
  ReserveSummaryRoom();
  resize(60 * em, 40 * em);
}

// The summary wraps, which the layout's minimum does not count: the
// smallest window keeps room for the longest summary (every figure, each
// phase, an outage of another day) at its smallest width, so that the
// chart and the table keep theirs.
void THistoryWindow::ReserveSummaryRoom() {
  // Eights give wide digits in every figure, so no real summary is longer than this one.
  TPingSummary longest;
  longest.Successes = longest.Failures = 8888888;
  longest.AvailabilityPercent = 88.88;
  longest.MedianSeconds = longest.Percentile95Seconds = 88.88;
  longest.LookupMedianSeconds = longest.ConnectMedianSeconds = longest.TlsMedianSeconds =
      longest.FirstByteMedianSeconds = 88.88;
  // About 300 days back, so the outage is dated on another day and its text includes the date.
  const qint64 lastYear = QDateTime::currentMSecsSinceEpoch() - 300LL * 86400 * 1000;
  longest.LongestOutage = TOutage{lastYear, lastYear + 88 * 3600 * 1000LL, 8888888, true};
  QLabel sample(SummaryText(longest));
  sample.setWordWrap(true);
  sample.setFont(summary_->font());
  // The layout counts the summary at its one-line hint. The sample's wrapped height at the
  // narrowest content width, less that hint, is added to the minimum height.
  const QSize least = layout()->totalMinimumSize();
  const QMargins margins = layout()->contentsMargins();
  const int wrapped = sample.heightForWidth(least.width() - margins.left() - margins.right());
  setMinimumSize(least.width(),
                 least.height() + std::max(0, wrapped - summary_->minimumSizeHint().height()));
}

THistoryWindow::~THistoryWindow() {
  // A running export sees the flag between pages and returns, so the reader's wait below ends
  // soon.
  if (exportCancel_) exportCancel_->store(true);
  // The readers wait for their calls under way before the source goes.
  exporter_.reset();
  reader_.reset();
}

QString THistoryWindow::SummaryLine() const {
  return summary_->text();
}

THistoryRange THistoryWindow::Range() const {
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // The clamp maps an index of -1 (no item chosen) to the first range.
  const qint64 hours = kRanges[std::clamp(rangeBox_->currentIndex(), 0, kRangeChoices - 1)].Hours;
  // The end is exclusive (the export moves it to oldest + 1 to keep oldest), so now + 1 includes a
  // ping stamped now.
  return {now - hours * 3600 * 1000, now + 1};
}

bool THistoryWindow::Reading() const {
  return reader_->Pending() > 0 || readPending_;
}

void THistoryWindow::FollowWrittenPings(THistoryStore& store) {
  // From here on only the store's signal counts new pings, so the table is read only after the
  // ping is in the file.
  disconnect(&history_, &TPingHistory::Added, this, nullptr);
  connect(&store, &THistoryStore::pingWritten, this, [this] { PingAdded(); });
}

void THistoryWindow::PingAdded() {
  // Counted even while hidden; showing the window reads with newRange set, which drops this count.
  ++added_;
  if (!isVisible()) return;
  // A read ran less than a second ago; this one waits for the timer.
  if (throttle_.isActive()) {
    readPending_ = true;
    return;
  }
  Read(false);
}

void THistoryWindow::Read(bool newRange) {
  readPending_ = false;
  // Each read restarts the one-second window.
  throttle_.start();
  const THistoryRange range = Range();
  // -1 tells the model the range is new; otherwise it gets the pings since its last read, which go
  // on top.
  model_->Read(range, newRange ? -1 : added_);
  added_ = 0;
  // The captured range is the one the model just got, so the summary and the table count the same
  // pings.
  reader_->Ask(THistoryReader::Figures, [this, range](THistorySource& source) {
    const QString text = SummaryText(source.Summarize(range));
    return [this, text] { summary_->setText(text); };
  });
  ReadChart();
}

void THistoryWindow::ReadChart() {
  THistoryRange range = Range();
  // The chart ends at now: the span of the run in progress reaches it.
  range.ToMs -= 1;
  const int columns = chart_->ColumnsWanted();
  reader_->Ask(THistoryReader::Chart, [this, range, columns](THistorySource& source) {
    // The two vectors sit in one shared pair, so copies of the closure share them and SetData can
    // move them out.
    auto data =
        std::make_shared<std::pair<std::vector<THistoryColumn>, std::vector<THistoryRunSpan>>>(
            source.Columns(range, columns), source.RunSpans(range));
    return [this, range, data] {
      chart_->SetData(range, std::move(data->first), std::move(data->second));
    };
  });
}

void THistoryWindow::SaveCsv(const QString& path) {
  // Only one export at a time; another request just raises its dialog.
  if (saveProgress_ != nullptr) {
    saveProgress_->raise();
    return;
  }
  // Set by the dialog's Cancel, read by ExportCsv, and set by the destructor through
  // exportCancel_.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  exportCancel_ = cancel;
  // Not modal: a modal progress dialog runs the event loop from setValue.
  saveProgress_ = new QProgressDialog(QStringLiteral("Saving the pings as CSV..."),
                                      QStringLiteral("Cancel"), 0, 0, this);
  saveProgress_->setWindowTitle(QStringLiteral("Save as CSV"));
  saveProgress_->setWindowModality(Qt::NonModal);
  // The dialog neither resets nor closes on reaching its maximum; the closing closure closes it.
  saveProgress_->setAutoReset(false);
  saveProgress_->setAutoClose(false);
  // The dialog appears only if the export lasts over 300 ms.
  saveProgress_->setMinimumDuration(300);
  saveProgress_->setAttribute(Qt::WA_DeleteOnClose);
  connect(saveProgress_, &QProgressDialog::canceled, this, [cancel] { cancel->store(true); });
  // The dialog deletes itself on close, so every later use checks this guarded pointer first.
  QPointer<QProgressDialog> progress = saveProgress_;
  THistoryReader* exporter = exporter_.get();
  const THistoryRange range = Range();
  exporter_->Ask(THistoryReader::Change, [=, this](THistorySource& source) {
    const auto report = [exporter, progress](qint64 done, qint64 total) {
      // report runs with the source; the update is queued to the exporter's thread, and the dialog
      // is touched only from there.
      QMetaObject::invokeMethod(
          exporter,
          [progress, done, total] {
            if (progress == nullptr) return;
            // QProgressDialog takes int, so counts beyond INT_MAX stop at INT_MAX.
            progress->setMaximum(static_cast<int>(std::min<qint64>(total, INT_MAX)));
            progress->setValue(static_cast<int>(std::min<qint64>(done, INT_MAX)));
          },
          Qt::QueuedConnection);
    };
    const QByteArray csv = ExportCsv(source, range, *cancel, report);
    const bool cancelled = cancel->load();
    // An empty failure means the file was written.
    const QString failure = cancelled ? QString() : SaveFileWhole(path, csv);
    return [this, progress, failure, cancelled] {
      if (progress != nullptr) progress->close();
      if (!failure.isEmpty())
        platform::OpenMessageBox(this, failure, Title(), platform::TMsgIcon::Error);
      emit CsvDone(failure, cancelled);
    };
  });
}

// The dialog and the question after it are opened, not run: a ping under
// way (this click may come through the pump of one) ends on time and the
// next ones go out while they are open; the answers come by signal.
void THistoryWindow::btnSaveCsvClick() {
  // One file dialog at a time.
  if (saveDialog_ != nullptr) {
    saveDialog_->raise();
    saveDialog_->activateWindow();
    return;
  }
  saveDialog_ = new QFileDialog(this, QStringLiteral("Save as CSV"),
                                QDir::home().filePath(QStringLiteral("vimble-history.csv")),
                                QStringLiteral("CSV files (*.csv);;All files (*)"));
  saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
  // The dialog's own question about replacing a file would run a modal loop.
  saveDialog_->setOption(QFileDialog::DontConfirmOverwrite);
  saveDialog_->setAttribute(Qt::WA_DeleteOnClose);
  // DontConfirmOverwrite leaves the check for an existing file to this handler.
  connect(saveDialog_, &QFileDialog::fileSelected, this, [this](const QString& path) {
    if (QFileInfo::exists(path)) {
      AskToReplace(path);
    } else {
      SaveCsv(path);
    }
  });
  saveDialog_->open();
}

QFileDialog* THistoryWindow::SaveDialog() const {
  return saveDialog_;
}

QMessageBox* THistoryWindow::ReplaceQuestion() const {
  return replaceQuestion_;
}

QProgressDialog* THistoryWindow::SaveProgress() const {
  return saveProgress_;
}

QMessageBox* THistoryWindow::ClearQuestion() const {
  return clearQuestion_;
}

void THistoryWindow::AskToReplace(const QString& path) {
  replaceQuestion_ =
      new QMessageBox(QMessageBox::Warning, QStringLiteral("Save as CSV"),
                      QDir::toNativeSeparators(path) +
                          QStringLiteral(" already exists.\nDo you want to replace it?"),
                      QMessageBox::Yes | QMessageBox::No, this);
  replaceQuestion_->setDefaultButton(QMessageBox::No);
  replaceQuestion_->setAttribute(Qt::WA_DeleteOnClose);
  connect(replaceQuestion_, &QMessageBox::finished, this, [this, path](int answer) {
    if (answer == QMessageBox::Yes) SaveCsv(path);
  });
  replaceQuestion_->open();
}

void THistoryWindow::btnClearClick() {
  if (clearQuestion_ != nullptr) {
    clearQuestion_->raise();
    return;
  }
  // Counts the whole history, not the chosen range, since "Clear" deletes all of it.
  reader_->Ask(THistoryReader::Change, [this](THistorySource& source) {
    const qint64 count =
        source.Count({std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()});
    return [this, count] { AskToClear(count); };
  });
}

void THistoryWindow::AskToClear(qint64 count) {
  // Nothing to ask for an empty history. The second check covers two clicks whose counts both come
  // back before a question opens.
  if (count == 0 || clearQuestion_ != nullptr) return;
  clearQuestion_ = new QMessageBox(QMessageBox::Question, QStringLiteral("Clear"),
                                   QStringLiteral("Delete the history of ") +
                                       QLocale().toString(count) + QStringLiteral(" pings?"),
                                   QMessageBox::Yes | QMessageBox::No, this);
  clearQuestion_->setDefaultButton(QMessageBox::No);
  clearQuestion_->setAttribute(Qt::WA_DeleteOnClose);
  connect(clearQuestion_, &QMessageBox::finished, this, [this](int answer) {
    if (answer != QMessageBox::Yes) return;
    // The memory is emptied at once; the source is cleared through the reader.
    history_.Clear();
    reader_->Ask(THistoryReader::Change, [this](THistorySource& source) {
      QString failure;
      // failure holds text only when Clear returns false.
      if (source.Clear(&failure)) failure.clear();
      return [this, failure] {
        if (!failure.isEmpty())
          platform::OpenMessageBox(this, failure, Title(), platform::TMsgIcon::Error);
        // The window is read anew whether or not clearing the source failed.
        Read(true);
      };
    });
  });
  clearQuestion_->open();
}

void THistoryWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // As with the main window: minimizing this window puts the whole program
  // into the tray.
  if (event->type() != QEvent::WindowStateChange) return;
  if (platform::TApplication* app = platform::Application()) app->FollowWindowState(*this);
}

void THistoryWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Pings that came while hidden are not added on top: the table starts over.
  Read(true);
}

TDoubleClickWatcher::TDoubleClickWatcher(QWidget* watched, std::function<void()> action)
    : QObject(watched), action_(std::move(action)) {
  // Parented to the watched widget, so it is deleted with it.
  watched->installEventFilter(this);
}

bool TDoubleClickWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && action_) {
    action_();
    // Returning true keeps the double click from reaching the widget; without an action the event
    // passes on.
    return true;
  }
  return QObject::eventFilter(watched, event);
}
