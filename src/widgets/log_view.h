#pragma once

#include <QPlainTextEdit>

// A plain text view whose frame shows whole at every display scale. At a
// fractional scale such as 1.25 a control's edge can fall between device
// pixels; the style's frame lines then land on the pixel just outside the
// control and its left and top lines vanish. This view draws its frame
// moved by that fraction of a pixel, onto the first whole pixel inside.
class TLogView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TLogView(QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;
};
