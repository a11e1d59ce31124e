#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <vector>

// A status bar of side-by-side panels of fixed widths, each a sunken panel
// with one line of text in the widget's font. Panels that run past the
// widget's right edge are clipped there.
class TStatusBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDefaultPanelWidth = 50;
  static constexpr int kHeight = 18;

  explicit TStatusBar(QWidget* parent = nullptr);

  int PanelCount() const { return int(panels_.size()); }
  // Adds or removes panels at the end; new panels are kDefaultPanelWidth wide.
  void SetPanelCount(int count);
  // Appends a panel and returns its index.
  int AddPanel(int width);

  // Panel accessors throw platform::EInvalidOperation for an index out of range.
  int PanelWidth(int index) const;
  void SetPanelWidth(int index, int width);
  const QString& PanelText(int index) const;
  void SetPanelText(int index, const QString& text);

  // The sunken frame of a panel, in widget coordinates.
  QRect PanelRect(int index) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct TPanel {
    int Width = kDefaultPanelWidth;
    QString Text;
  };
  const TPanel& Panel(int index) const;
  TPanel& Panel(int index);

  std::vector<TPanel> panels_;
};
