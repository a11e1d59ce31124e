#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>

#include "pinger/history_source.h"

class QComboBox;
class QFileDialog;
class QLabel;
class QMessageBox;
class QProgressDialog;
class QPushButton;
class QTableView;
class THistoryChart;
class THistoryStore;
class THistoryReader;
class THistoryTableModel;
class TPingHistory;

// "Internet Vimble History": the range choice, the chart, the table of pings
// (newest first), the summary line, and the "Save as CSV..." and "Clear"
// buttons, over a history source. Every call to the source runs on a worker
// thread (see THistoryReader) and the window shows what it has so far, so
// that a slow store never holds the GUI thread (nor a ping under way). Not
// modal; while it is open it follows the new pings, at most once a second.
// Its minimize box minimizes the whole program, as the main window's does.
class THistoryWindow : public QWidget {
  Q_OBJECT
 public:
  // The ranges to choose from, as the range box lists them.
  enum TRangeChoice { LastHour, LastDay, LastWeek, LastMonth, LastYear, kRangeChoices };

  // Over the pings of this program run, in memory.
  explicit THistoryWindow(TPingHistory& history, QWidget* parent = nullptr);
  // Over `source`, which outlives the window; `history` (the pings of this
  // run) tells when new pings come and is emptied by "Clear" too.
  THistoryWindow(TPingHistory& history, THistorySource& source, QWidget* parent = nullptr);
  ~THistoryWindow() override;

  // Over the history file: a new ping is read once `store` has written it
  // (the history of this run tells a little earlier, before it is there).
  void FollowWrittenPings(THistoryStore& store);

  QComboBox* RangeBox() const { return rangeBox_; }
  QTableView* Table() const { return table_; }
  // What the window reads from.
  THistorySource& Source() const { return source_; }
  THistoryChart* Chart() const { return chart_; }
  QString SummaryLine() const;
  // The range chosen, up to now.
  THistoryRange Range() const;
  // Whether some answer of the source is still to come (tests wait for it).
  bool Reading() const;

  // Writes the CSV of the chosen range to `path` (see SaveFileWhole), read
  // and written on a worker thread under a progress dialog that can cancel;
  // on failure says so in a message box (opened, not run). CsvDone tells the
  // end.
  void SaveCsv(const QString& path);
  // "Save as CSV...": opens the file dialog, modal to this window only, and
  // returns; the chosen name (after "replace it?" for an existing file) is
  // saved when the dialog answers.
  void btnSaveCsvClick();
  // "Clear": counts the pings, then asks whether to delete them (the
  // question is opened, not run); yes empties the memory and the source.
  void btnClearClick();

  // The dialogs while they are open, else null (tests answer them as a user
  // would).
  QFileDialog* SaveDialog() const;
  QMessageBox* ReplaceQuestion() const;
  QProgressDialog* SaveProgress() const;
  QMessageBox* ClearQuestion() const;

 signals:
  // A CSV export ended: written (`failure` empty), failed, or cancelled.
  void CsvDone(const QString& failure, bool cancelled);

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Reads the chosen range anew; `newRange`: the table starts over.
  void Read(bool newRange);
  void ReadChart();
  void ReserveSummaryRoom();
  void PingAdded();
  void AskToReplace(const QString& path);
  void AskToClear(qint64 count);

  TPingHistory& history_;
  std::unique_ptr<THistorySource> ownSource_;
  THistorySource& source_;
  // After the source: stopped (and waited for) before it goes.
  std::unique_ptr<THistoryReader> reader_;
  std::unique_ptr<THistoryReader> exporter_;
  QComboBox* rangeBox_ = nullptr;
  THistoryChart* chart_ = nullptr;
  THistoryTableModel* model_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* btnSaveCsv_ = nullptr;
  QPushButton* btnClear_ = nullptr;
  QPointer<QFileDialog> saveDialog_;
  QPointer<QMessageBox> replaceQuestion_;
  QPointer<QProgressDialog> saveProgress_;
  QPointer<QMessageBox> clearQuestion_;
  // Set to stop the export under way.
  std::shared_ptr<std::atomic<bool>> exportCancel_;
  // New pings since the table was last read, and the throttle of reading.
  int added_ = 0;
  bool readPending_ = false;
  QTimer throttle_;
};

// Calls `action` on a double click of the left button on the watched widget
// (the status bar opens the history window so).
class TDoubleClickWatcher : public QObject {
 public:
  TDoubleClickWatcher(QWidget* watched, std::function<void()> action);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> action_;
};
