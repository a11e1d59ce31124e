#pragma once

#include <QObject>
#include <QWidget>
#include <functional>

class QLabel;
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

  // Writes the CSV to `path` (replacing the file whole); on failure says so
  // in a message box and returns false.
  bool SaveCsv(const QString& path);
  // "Save as CSV...": asks for a file name, then saves.
  void btnSaveCsvClick();
  void btnClearClick();

  // Tests: answers the file dialog (an empty name cancels). An empty
  // function goes back to the dialog.
  static void SetSaveFileNameHook(std::function<QString()> hook);

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateSummary();

  TPingHistory& history_;
  THistoryChart* chart_ = nullptr;
  THistoryTableModel* model_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* btnSaveCsv_ = nullptr;
  QPushButton* btnClear_ = nullptr;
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
