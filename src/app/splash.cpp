/*
 * A frameless, always-on-top splash window of fixed size, holding a raised panel with a picture
 * label, shown centred and painted before any message loop runs.
 */
#include "app/splash.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

TfrmSplash::TfrmSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmSplash"));
  setFixedSize(564, 121);
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setGeometry(6, 9, 553, 105);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);
  auto* image = new QLabel(panel);
  image->setObjectName(QStringLiteral("Image1"));
  const QPixmap picture(QStringLiteral(":/pictures/splash.xpm"));
  image->setPixmap(picture);
  // If the picture fails to load, the label takes the panel's inner size: 553 by 105 less the
  // 1-pixel frame on each side gives 551 by 103.
  image->setGeometry(1, 1, picture.isNull() ? 551 : picture.width(),
                     picture.isNull() ? 103 : picture.height());
}

void TfrmSplash::ShowAndPaint() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // For example, a 1920x1080 screen has its centre at (959,539); subtracting the window's centre
    // (281,60) puts the window's top-left corner at (678,479).
    move(area.center() - rect().center());
  }
  show();
  raise();
  // No message loop runs yet: let the window system map the window, then
  // paint it straight away.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  repaint();
}
