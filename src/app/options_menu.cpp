/*
 * Connects the window's About, Help and Exit commands and its start-up and shut-down to the run
 * model. FormCreate routes application messages to AppMessageHook and adds an About item to the
 * system menu. It also starts a 500 ms timer whose first tick runs StartUp, which turns the timer
 * off again. FormClose stops the model, handles pending messages and flushes the history file.
 * FormDestroy saves the settings, but only once they were loaded, and then drops the timer.
 */
#include "app/options_menu.h"

#include <QWidget>

#include "app/history_file.h"
#include "pinger/ping_model.h"
#include "platform/core/message_pump.h"
#include "platform/core/timer.h"
#include "platform/core/window_message.h"
#include "platform/gui/application.h"
#include "platform/gui/help_engine.h"
#include "platform/gui/message_box.h"
#include "platform/gui/system_menu.h"
#include "widgets/flat_button.h"

// The history file is built on the model and owned here; window_ and model_ are held by reference,
// so both must outlive this object.
TOptionsMenu::TOptionsMenu(QWidget& window, TPingModel& model)
    : window_(window), model_(model), historyFile_(std::make_unique<THistoryFile>(model)) {}
TOptionsMenu::~TOptionsMenu() = default;

QString TOptionsMenu::AboutText() {
  return QStringLiteral(
      "Internet Vimble - Kestrova95 Plugin Module\n\n"
      "Keeps your Internet connection in use by pinging web servers at the interval you "
      "choose. Written and maintained by the Internet Vimble developers; free to use and "
      "share.\n\n"
      "News, help and the latest version: see the Internet Vimble project page.");
}

const QString& TOptionsMenu::HelpFileName() {
  static const QString name = QStringLiteral("VIMBLE.HLP");
  return name;
}

void TOptionsMenu::ShowAbout() {
  // Without an application object the box simply gets an empty title.
  const QString title = platform::Application() ? platform::Application()->Title() : QString();
  platform::MessageBox(&window_, AboutText(), title, platform::TMsgIcon::None);
}

void TOptionsMenu::ShowHelp() {
  // HelpFileName() is only the fallback here; startup also hands that same name to the
  // application.
  const QString file =
      platform::Application() ? platform::Application()->HelpFile() : HelpFileName();
  platform::WinHelp(&window_, file, platform::HELP_CONTENTS, 0);
}

void TOptionsMenu::Exit() {
  model_.Exit();
}

void TOptionsMenu::AppMessageHook(platform::TWindowMessage& msg, bool& /*handled*/) {
  // Never marks the message handled: the window still gets it and ignores it.
  if (msg.Msg == platform::WM_SYSCOMMAND && msg.WParam == kAboutCommand) ShowAbout();
}

void TOptionsMenu::FormCreate() {
  if (auto* app = platform::Application()) {
    // Assigning OnMessage replaces any handler set before.
    app->OnMessage = [this](platform::TWindowMessage& msg, bool& handled) {
      AppMessageHook(msg, handled);
    };
  }
  QMenu* systemMenu = platform::GetSystemMenu(&window_);
  platform::AppendMenu(systemMenu, platform::MF_SEPARATOR, 0, QString());
  platform::AppendMenu(systemMenu, platform::MF_STRING, kAboutCommand,
                       QStringLiteral("&About Kestrova95"));
  // StartUp switches this timer off on its first tick, so the model starts only once.
  startupTimer_ = std::make_unique<platform::TTimer>(nullptr, 500);
  startupTimer_->OnTimer = [this] { StartUp(); };
  startupTimer_->SetEnabled(true);
}

void TOptionsMenu::StartUp() {
  if (startupTimer_) startupTimer_->SetEnabled(false);
  // The buttons show a hand over them once the program is ready.
  for (TFlatButton* button : window_.findChildren<TFlatButton*>())
    button->setCursor(Qt::PointingHandCursor);
  model_.StartUp();
}

void TOptionsMenu::FormClose() {
  model_.StopForExit();
  // Messages queued by the stop are handled before the history is written.
  platform::ProcessMessages();
  // The pings of the run, the cancelled last one too, on disk before the end.
  historyFile_->Flush();
}

bool TOptionsMenu::SaveSettings() {
  QString error;
  // On failure the model fills error, which becomes the box's text.
  if (model_.SaveSettings(&error)) return true;
  const QString title = platform::Application() ? platform::Application()->Title() : QString();
  platform::MessageBox(&window_, error, title, platform::TMsgIcon::Error);
  return false;
}

void TOptionsMenu::FormDestroy() {
  // Before the stored settings were ever loaded the values are a new
  // window's, which must not overwrite the user's file.
  if (model_.S.SettingsLoaded) SaveSettings();
  // Releasing the timer here keeps any later tick from reaching StartUp.
  startupTimer_.reset();
}
