#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/exit_signals.h"
#include "app/headless.h"
#include "app/main_window.h"
#include "app/options_menu.h"
#include "app/platform_choice.h"
#include "app/single_instance.h"
#include "app/splash.h"
#include "platform/core/clock.h"
#include "platform/core/paths.h"
#include "platform/core/random.h"
#include "platform/gui/application.h"
#include "resources/resources.h"

int RunVimble(int argc, char** argv) {
  // The command line first: help, version and a usage error need no display,
  // take no lock and read no file.
  const TCommandLine commandLine = ParseCommandLine(argc, argv);
  switch (commandLine.Action) {
    case TCommandLine::TAction::Help:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case TCommandLine::TAction::Version:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case TCommandLine::TAction::UsageError:
      std::fprintf(stderr, "%s\n%s\n", commandLine.Error.c_str(), kTryHelpLine);
      return 2;
    case TCommandLine::TAction::Headless:
      return RunHeadless(argc, argv, commandLine.Count);
    case TCommandLine::TAction::Window:
      break;
  }

  const auto getEnv = [](const char* name) -> const char* { return std::getenv(name); };
  // Without any display the toolkit would abort (and dump core) after the
  // lock and socket exist; say what to do instead, before taking them.
  if (!MayHaveDisplay(getEnv, argc, argv)) {
    std::fputs("vimble: no display; run 'vimble --headless' to ping without a window\n", stderr);
    return 1;
  }

  // Before anything is shown or read: a copy already running for this user
  // and settings folder takes over, and this one ends quietly.
  TSingleInstance instance(platform::WindowsDirectory());
  if (!instance.Claim()) return 0;

  // In a Wayland session with an X display the program runs on X11, unless
  // the user named a platform (see platform_choice.h for why).
  std::string windowing = ChoosePlatform(getEnv, argc, argv);
  // Should the X display not answer, the toolkit goes on to the next in the
  // list: natively on Wayland rather than not at all.
  if (!windowing.empty()) windowing += ";wayland";
  std::vector<char*> arguments = ArgumentsWithPlatform(argc, argv, windowing);
  int argumentCount = static_cast<int>(arguments.size()) - 1;
  platform::TApplication app(argumentCount, arguments.data());
  // A signal ends the program as Exit does; one that comes while the exit is
  // already under way (a box open on the way out) only closes the box.
  TfrmPing* form = nullptr;
  const TExitSignals exitSignals([&app, &form] {
    if (form != nullptr && !app.Terminated()) form->Menu().Exit();
  });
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
  form = new TfrmPing;
  instance.Listen(
      form, [form](const QString& activationToken) { form->ShowForAnotherStart(activationToken); });

  delete splash;
  return app.Run();
}
