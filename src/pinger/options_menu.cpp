/*
 * Handles the window's menus and its start-up. FormCreate hooks the application's message filter,
 * adds an About entry to the system menu, and starts a 500 ms timer. The timer's first tick runs
 * TempClick, which does the real start-up: sites, proxy, still picture, counters and settings,
 * then optional auto-start with minimizing. FormClose stops the run for exit, and FormDestroy
 * saves the settings only once they were loaded. The About, help and exit handlers each forward to
 * the application, the help engine or the results object.
 */
#include "pinger/options_menu.h"

#include <QAction>
#include <QLabel>
#include <QSlider>

#include "net/system_proxy.h"
#include "net/tag_http.h"
#include "pinger/animation.h"
#include "pinger/probe_results.h"
#include "pinger/run_controller.h"
#include "pinger/settings_store.h"
#include "pinger/site_list.h"
#include "platform/core/timer.h"
#include "platform/core/window_message.h"
#include "platform/gui/application.h"
#include "platform/gui/help_engine.h"
#include "platform/gui/message_box.h"
#include "platform/gui/system_menu.h"
#include "widgets/flat_button.h"
#include "widgets/status_bar.h"

TOptionsMenu::TOptionsMenu(TPinger& p) : P(p) {}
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
  // Built once, at the first call, and returned by reference from then on.
  static const QString name = QStringLiteral("VIMBLE.HLP");
  return name;
}

void TOptionsMenu::SwapMenuCheck(QAction* sender) {
  if (sender == nullptr) return;
  // The check is flipped here by hand; for the random-interval item the interval controls are
  // enabled exactly when random intervals are off.
  sender->setChecked(!sender->isChecked());
  if (sender->data().toInt() == kTagRandomInterval)
    SetIntervalControlsEnabled(!sender->isChecked());
}

void TOptionsMenu::SetIntervalControlsEnabled(bool enabled) {
  P.C.trkInterval->setEnabled(enabled);
  P.C.lblInterval->setEnabled(enabled);
  // Outside an active run only the controls change; during a run, Timer1Timer is also called right
  // away.
  if (P.Run->RunActive()) P.Run->Timer1Timer();
}

void TOptionsMenu::AboutKestrova951Click() {
  // Without an application object the box has an empty title.
  const QString title = platform::Application() ? platform::Application()->Title() : QString();
  platform::MessageBox(P.C.Form, AboutText(), title, platform::TMsgIcon::None);
}

void TOptionsMenu::Hlep1Click() {
  // Without an application object the help falls back to HelpFileName.
  const QString file =
      platform::Application() ? platform::Application()->HelpFile() : HelpFileName();
  platform::WinHelp(P.C.Form, file, platform::HELP_CONTENTS, 0);
}

void TOptionsMenu::ExittheVimble1Click() {
  P.Results->btnExitClick();
}

void TOptionsMenu::AppMessageHook(platform::TWindowMessage& msg, bool& /*handled*/) {
  // Never marks the message handled: the window still gets it and ignores it.
  if (msg.Msg == platform::WM_SYSCOMMAND && msg.WParam == kAboutCommand) AboutKestrova951Click();
}

void TOptionsMenu::FormCreate() {
  if (auto* app = platform::Application()) {
    // The lambda captures this, so the hook is valid only while this menu object lives.
    app->OnMessage = [this](platform::TWindowMessage& msg, bool& handled) {
      AppMessageHook(msg, handled);
    };
  }
  QMenu* systemMenu = platform::GetSystemMenu(P.C.Form);
  platform::AppendMenu(systemMenu, platform::MF_SEPARATOR, 0, QString());
  platform::AppendMenu(systemMenu, platform::MF_STRING, kAboutCommand,
                       QStringLiteral("&About Kestrova95"));
  // Owned here; FormDestroy releases it.
  startupTimer_ = std::make_unique<platform::TTimer>(nullptr, 500);
  startupTimer_->OnTimer = [this] { TempClick(); };
  startupTimer_->SetEnabled(true);
}

void TOptionsMenu::UseSystemProxy(const TSystemProxy& proxy) {
  P.C.agHTTP1->UseSystemProxy(proxy);
  if (proxy.Problem.isEmpty()) return;
  P.Results->AddNotice(proxy.Problem);
}

void TOptionsMenu::TempClick() {
  // The timer is disabled first, so start-up runs only once even if later steps let further
  // messages through.
  if (startupTimer_) startupTimer_->SetEnabled(false);
  P.Sites->LoadSiteList();
  UseSystemProxy(ReadSystemProxy());
  // 5 is the idle still picture: no run has started yet.
  P.Anim->ShowStill(P.C.imgExtra, 5);
  P.Run->ResetCountdown();
  P.S.PingCount = 0;
  P.S.ErrorCount = 0;
  P.S.RunStopped = false;
  P.Settings->LoadSettings();
  // Read after LoadSettings, so the timeout follows whatever the settings put on the slider.
  P.S.TimeoutSeconds = P.C.trkTimeout->value();
  if (P.C.Showanimation1->isChecked()) P.C.tmAnimate->SetEnabled(true);
  for (TFlatButton* button : {P.C.btnConnect, P.C.btnStop, P.C.btnExit}) {
    button->setCursor(Qt::PointingHandCursor);
  }
  // A stored random-interval choice disables the interval controls just as toggling its menu item
  // does.
  if (P.C.Pingatrandomintervals1->isChecked()) SetIntervalControlsEnabled(false);
  if (P.C.Pingandminimizeonstartup1->isChecked()) {
    P.Run->btnConnectClick();
    // No minimizing when starting the run has already led to exiting.
    if (auto* app = platform::Application(); app && !P.S.Exiting) app->Minimize();
  }
}

void TOptionsMenu::FormClose() {
  P.Run->StopForExit();
  // Lets events queued while stopping be handled before the close goes on.
  platform::ProcessMessages();
}

void TOptionsMenu::FormDestroy() {
  // Before the stored settings were ever loaded the controls hold design-time
  // values, which must not overwrite the user's file.
  if (P.S.SettingsLoaded) P.Settings->SaveSettings();
  // The start-up timer is dropped after the settings are saved.
  startupTimer_.reset();
}
