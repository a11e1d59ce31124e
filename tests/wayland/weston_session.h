#pragma once

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "support/desktop_session.h"

namespace waylandtest {

// A Wayland desktop of the test's own: weston on its x11 backend inside an
// X server of the test's own (so that pointer clicks can reach it through
// xdotool), on a private 0700 runtime folder, with a private session bus.
// All of it ends with the object.
class TWestonSession {
 public:
  TWestonSession();
  ~TWestonSession();
  TWestonSession(const TWestonSession&) = delete;
  TWestonSession& operator=(const TWestonSession&) = delete;

  // Empty when everything runs; else why not (a test skips with it).
  const QString& Problem() const { return problem_; }
  const QString& BusAddress() const { return desktop_->BusAddress(); }
  // The X server the compositor draws into (it also takes X11 clients).
  const traybus::TDesktopSession& Desktop() const { return *desktop_; }

  // The environment for a program natively on this compositor: no X display
  // (and, under the address sanitizer, no leak report: see the source).
  QProcessEnvironment ProgramEnvironment() const;

  // The compositor's own list of what it shows (weston's scene graph).
  QString SceneGraph() const;
  // Where the top-level surfaces with this title are on screen (outlines,
  // title bars included); empty when the compositor shows none (a minimized
  // window is not shown).
  QList<QRect> ShownWindows(const QString& title) const;

  // A left click at this point of the screen.
  bool Click(int x, int y) const;

 private:
  QString StartWeston();

  std::unique_ptr<traybus::TDesktopSession> desktop_;
  QTemporaryDir runtime_;
  std::unique_ptr<QProcess> weston_;
  QString socket_;
  QString problem_;
};

}  // namespace waylandtest
