#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QFileDialog;
class QLabel;
class QMessageBox;
class QPushButton;
class QTableView;
class THistoryChart;
class THistoryTableModel;
class TPingHistory;

// "Internet Vimble History": the chart, the table of pings (newest first),
// the summary line, and the "Save as CSV..." and "Clear" buttons. Not modal;
// it follows the history live while it is open. Its minimize box minimizes
// the whole program, as the main window's does.
class THistoryWindow : public QWidget {
  Q_OBJECT
 public:
  explicit THistoryWindow(TPingHistory& history, QWidget* parent = nullptr);
  ~THistoryWindow() override;

  QTableView* Table() const { return table_; }
  THistoryChart* Chart() const { return chart_; }
  QString SummaryLine() const;

  // Writes the CSV to `path` (see SaveFileWhole); on failure says so in a
  // message box (opened, not run) and returns false.
  bool SaveCsv(const QString& path);
  // "Save as CSV...": opens the file dialog, modal to this window only, and
  // returns; the chosen name (after "replace it?" for an existing file) is
  // saved when the dialog answers.
  void btnSaveCsvClick();
  void btnClearClick();

  // The file dialog and the question whether to replace a file while they
  // are open, else null (tests answer them as a user would).
  QFileDialog* SaveDialog() const;
  QMessageBox* ReplaceQuestion() const;

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateSummary();
  void AskToReplace(const QString& path);

  TPingHistory& history_;
  THistoryChart* chart_ = nullptr;
  THistoryTableModel* model_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* btnSaveCsv_ = nullptr;
  QPushButton* btnClear_ = nullptr;
  QPointer<QFileDialog> saveDialog_;
  QPointer<QMessageBox> replaceQuestion_;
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
