#pragma once

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>

#include "platform/core/window_message.h"

#include <QWidget>

namespace platform {

class Exception;

// The application object: the one per process that owns the message loop,
// the program's title, help file and icon, and the application-wide events.
//
// It stands for a hidden "application window" that carries the taskbar entry:
// Minimize() and Restore() act on that notion (a minimized flag plus the main
// form) and fire OnMinimize / OnRestore, which the main window binds to move
// the program into the tray and back.
class TApplication : public QApplication {
  Q_OBJECT
 public:
  using TNotifyEvent = std::function<void(QObject* sender)>;
  using TExceptionEvent = std::function<void(QObject* sender, const std::exception& e)>;
  using TMessageEvent = std::function<void(TWindowMessage& msg, bool& handled)>;

  TApplication(int& argc, char** argv);
  ~TApplication() override;

  static TApplication* Instance();

  const QString& Title() const { return title_; }
  void SetTitle(const QString& title);
  const QString& HelpFile() const { return helpFile_; }
  void SetHelpFile(const QString& file) { helpFile_ = file; }
  const QIcon& Icon() const { return icon_; }
  void SetIcon(const QIcon& icon);

  // Hint settings kept for the application-settings component; the program
  // leaves them at their defaults.
  bool ShowHint = true;
  int HintPause = 500;
  int HintShortPause = 50;
  int HintHidePause = 2500;
  QColor HintColor;
  bool UpdateFormatSettings = true;

  // The main form: the first form registered. Run() shows it.
  QWidget* MainForm() const { return mainForm_; }
  void SetMainForm(QWidget* form);

  // Shows the main form and runs the message loop until Terminate().
  // Returns the exit code. The main form is destroyed before it returns.
  int Run();

  bool IsMinimized() const { return minimized_; }
  void Minimize();
  void Restore();
  // For a window's state change: its own minimize box minimizes the whole
  // program (into the tray), and a restore from the window system brings it
  // back the same way.
  void FollowWindowState(const QWidget& window);

  // Asks the message loop to end (exit code 0) once the running handlers have
  // returned.
  void Terminate();
  bool Terminated() const { return terminated_; }

  // One pass of the message pump.
  void ProcessMessages();

  // Reports an exception that escaped a handler: OnException when bound,
  // else a message box with the message and "." in the application's title.
  void HandleException(QObject* sender, const std::exception& e);

  // Event slots, each unbound or bound to one handler.
  TExceptionEvent OnException;
  TMessageEvent OnMessage;
  TNotifyEvent OnMinimize;
  TNotifyEvent OnRestore;

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  QString title_;
  QString helpFile_;
  QIcon icon_;
  QPointer<QWidget> mainForm_;
  bool minimized_ = false;
  bool terminated_ = false;
};

inline TApplication* Application() {
  return TApplication::Instance();
}

}  // namespace platform
