#include "app/startup.h"

#include <QWidget>

#include "platform/gui/application.h"

int RunVimble(int argc, char** argv) {
  platform::TApplication app(argc, argv);
  auto* w = new QWidget;
  app.SetMainForm(w);
  return app.Run();
}
