#pragma once

#include <QWidget>

// The borderless window with the product picture that shows while the
// program starts.
class TfrmSplash : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmSplash(QWidget* parent = nullptr);

  // Shows the window centred on the screen and paints it at once, before any
  // message loop runs.
  void ShowAndPaint();
};
