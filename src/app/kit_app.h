#pragma once

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QString>

#include "platform/gui/application.h"

// Application settings and events held by the main window and applied to the
// application object once the window has been built (Loaded()).
class TKitApp : public QObject {
  Q_OBJECT
 public:
  explicit TKitApp(QObject* owner = nullptr);

  QString About;
  QColor HintColor;
  int HintPause = 500;
  int HintHidePause = 2500;
  int HintShortPause = 50;
  QIcon Icon;
  QString HelpFile;
  bool ShowHint = true;
  QString Title;
  bool UpdateFormatSettings = true;

  platform::TApplication::TExceptionEvent OnException;
  platform::TApplication::TMessageEvent OnMessage;
  platform::TApplication::TNotifyEvent OnMinimize;
  platform::TApplication::TNotifyEvent OnRestore;

  // Applies the component to the application object: help file, icon, hint
  // settings, title (when not empty) and every bound event.
  void Loaded();
};
