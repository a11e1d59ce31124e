// Test main shared by every test program: a headless application object, the
// embedded resources, and message boxes recorded instead of shown.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/gui/application.h"
#include "resources/resources.h"
#include "support/fake_desktop.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A proxy of the machine must not reroute the loopback pings of the tests
  // (nor of the programs they start).
  for (const char* name : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY"}) qunsetenv(name);
  // The history file of every program a test starts (and of the windows
  // the tests make) goes to a folder of this run, not to the user's.
  const QTemporaryDir state;
  if (state.isValid()) qputenv("XDG_STATE_HOME", state.path().toUtf8());
  platform::TApplication app(argc, argv);
  InitVimbleResources();
  testsupport::InstallMessageBoxRecorder();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
