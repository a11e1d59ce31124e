#include "app/history_window.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/file_save.h"
#include "app/history_chart.h"
#include "app/history_table_model.h"
#include "pinger/locale_format.h"
#include "pinger/ping_history.h"
#include "platform/gui/application.h"
#include "platform/gui/message_box.h"

namespace {

QString Title() {
  return platform::Application() ? platform::Application()->Title() : QString();
}

}  // namespace

THistoryWindow::THistoryWindow(TPingHistory& history, QWidget* parent)
    : QWidget(parent, Qt::Window), history_(history) {
  setObjectName(QStringLiteral("frmHistory"));
  setWindowTitle(QStringLiteral("Internet Vimble History"));
  setWindowIcon(QIcon(QStringLiteral(":/pictures/vimble_icon.xpm")));

  chart_ = new THistoryChart(history_, this);
  chart_->setObjectName(QStringLiteral("chartHistory"));

  model_ = new THistoryTableModel(history_, this);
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
  // Fixed row heights: a table of 100,000 rows need not measure each one.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  table_->verticalHeader()->hide();
  QHeaderView* columns = table_->horizontalHeader();
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setStretchLastSection(false);
  // Widths from sample texts: measuring 100,000 rows would take too long.
  const int em = fontMetrics().horizontalAdvance(QLatin1Char('M'));
  const QString sampleTime = FormatLogDateTime(QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)));
  table_->setColumnWidth(THistoryTableModel::ColTime,
                         fontMetrics().horizontalAdvance(sampleTime) + 2 * em);
  table_->setColumnWidth(
      THistoryTableModel::ColSite,
      fontMetrics().horizontalAdvance(QStringLiteral("www.example-site.com")) + 2 * em);
  columns->setSectionResizeMode(THistoryTableModel::ColResult, QHeaderView::Stretch);
  table_->setColumnWidth(THistoryTableModel::ColSeconds, 6 * em);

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
  buttons->addWidget(btnSaveCsv_);
  buttons->addWidget(btnClear_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(chart_, 2);
  layout->addWidget(table_, 3);
  layout->addWidget(summary_);
  layout->addLayout(buttons);

  // The summary follows the history; while the window is hidden it waits
  // until it is shown again.
  connect(&history_, &TPingHistory::Added, this, [this] {
    if (isVisible()) UpdateSummary();
  });
  connect(&history_, &TPingHistory::Cleared, this, [this] { UpdateSummary(); });
  UpdateSummary();
  resize(60 * em, 40 * em);
}

THistoryWindow::~THistoryWindow() = default;

QString THistoryWindow::SummaryLine() const {
  return summary_->text();
}

void THistoryWindow::UpdateSummary() {
  summary_->setText(SummaryText(history_.Summarize()));
}

bool THistoryWindow::SaveCsv(const QString& path) {
  const QString failure = SaveFileWhole(path, history_.ToCsv());
  if (failure.isEmpty()) return true;
  // Opened without a modal loop of its own, so that a ping under way ends
  // on time while the box is up.
  platform::OpenMessageBox(this, failure, Title(), platform::TMsgIcon::Error);
  return false;
}

// The dialog and the question after it are opened, not run: a ping under
// way (this click may come through the pump of one) ends on time and the
// next ones go out while they are open; the answers come by signal.
void THistoryWindow::btnSaveCsvClick() {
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
  history_.Clear();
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
  UpdateSummary();
}

TDoubleClickWatcher::TDoubleClickWatcher(QWidget* watched, std::function<void()> action)
    : QObject(watched), action_(std::move(action)) {
  watched->installEventFilter(this);
}

bool TDoubleClickWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && action_) {
    action_();
    return true;
  }
  return QObject::eventFilter(watched, event);
}
