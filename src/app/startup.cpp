#include "app/startup.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>

#include "app/main_window.h"
#include "app/platform_choice.h"
#include "app/single_instance.h"
#include "app/splash.h"
#include "pinger/options_menu.h"
#include "platform/core/clock.h"
#include "platform/core/paths.h"
#include "platform/core/random.h"
#include "platform/gui/application.h"
#include "resources/resources.h"

namespace {

// SIGTERM, SIGINT and SIGHUP end the program the way Exit does. The handler
// only writes a byte; the message loop picks it up through a notifier.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void InstallSignalHandlers() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
}

}  // namespace

int RunVimble(int argc, char** argv) {
  // Before anything is shown or read: a copy already running for this user
  // and settings folder takes over, and this one ends quietly.
  TSingleInstance instance(platform::WindowsDirectory());
  if (!instance.Claim()) return 0;

  InstallSignalHandlers();
  // In a Wayland session with an X display the program runs on X11, unless
  // the user named a platform (see platform_choice.h for why).
  std::string windowing =
      ChoosePlatform([](const char* name) { return std::getenv(name); }, argc, argv);
  // Should the X display not answer, the toolkit goes on to the next in the
  // list: natively on Wayland rather than not at all.
  if (!windowing.empty()) windowing += ";wayland";
  std::vector<char*> arguments = ArgumentsWithPlatform(argc, argv, windowing);
  int argumentCount = static_cast<int>(arguments.size()) - 1;
  platform::TApplication app(argumentCount, arguments.data());
  InitVimbleResources();
  // The one random generator is seeded once, before the main window exists.
  platform::Randomize();

  auto* splash = new TfrmSplash;
  splash->ShowAndPaint();
  platform::SleepEx(600);

  app.SetTitle(QStringLiteral("Internet Vimble"));
  // Tray hosts on the session bus title the program's item after the
  // application name (not the display name, which would be appended to every
  // window title).
  QCoreApplication::setApplicationName(QStringLiteral("Internet Vimble"));
  app.SetHelpFile(TOptionsMenu::HelpFileName());
  auto* form = new TfrmPing;

  QSocketNotifier* signalNotifier = nullptr;
  if (g_signalPipe[0] >= 0) {
    signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, form);
    QObject::connect(signalNotifier, &QSocketNotifier::activated, form, [form, signalNotifier] {
      char buffer[16];
      [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], buffer, sizeof buffer);
      signalNotifier->setEnabled(false);
      form->Menu().ExittheVimble1Click();
    });
  }

  instance.Listen(
      form, [form](const QString& activationToken) { form->ShowForAnotherStart(activationToken); });

  delete splash;
  return app.Run();
}
