#include "app/kit_app.h"

#include <QFileInfo>

namespace {

// The file-name part of a path: everything after the last separator or drive
// colon.
QString FileNamePart(const QString& path) {
  const qsizetype cut =
      std::max({path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char(':')),
                path.lastIndexOf(QLatin1Char('/'))});
  return path.mid(cut + 1);
}

// A bound event takes the application's slot; an unbound one leaves it.
template <typename Event>
void Install(Event& slot, const Event& event) {
  if (event) slot = event;
}

}  // namespace

TKitApp::TKitApp(QObject* owner) : QObject(owner) {
  if (auto* app = platform::Application()) {
    HelpFile = app->HelpFile();
    if (!app->Icon().isNull()) Icon = app->Icon();
    ShowHint = app->ShowHint;
    HintPause = app->HintPause;
    HintColor = app->HintColor;
    HintShortPause = app->HintShortPause;
    HintHidePause = app->HintHidePause;
    UpdateFormatSettings = app->UpdateFormatSettings;
  }
}

void TKitApp::Loaded() {
  platform::TApplication* app = platform::Application();
  if (app == nullptr) return;
  // A bare help file name is looked for in the current directory.
  if (!HelpFile.isEmpty() && QFileInfo::exists(HelpFile)) {
    app->SetHelpFile(HelpFile);
  } else {
    app->SetHelpFile(FileNamePart(app->HelpFile()));
  }
  if (!Icon.isNull()) app->SetIcon(Icon);
  Icon = QIcon();
  app->ShowHint = ShowHint;
  if (!Title.isEmpty()) app->SetTitle(Title);
  app->HintPause = HintPause;
  app->HintColor = HintColor;
  app->HintShortPause = HintShortPause;
  app->HintHidePause = HintHidePause;
  app->UpdateFormatSettings = UpdateFormatSettings;

  Install(app->OnMessage, OnMessage);
  Install(app->OnRestore, OnRestore);
  Install(app->OnMinimize, OnMinimize);
  Install(app->OnException, OnException);
}
