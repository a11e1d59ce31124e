#pragma once

#include <QProcess>
#include <QString>
#include <memory>
#include <optional>

namespace traybus {

// A desktop of the test's own: an X server (Xvfb, on a display number it
// picks itself, so parallel tests never meet) and a private session bus
// (dbus-daemon). Both end with the object.
class TDesktopSession {
 public:
  TDesktopSession();
  ~TDesktopSession();
  TDesktopSession(const TDesktopSession&) = delete;
  TDesktopSession& operator=(const TDesktopSession&) = delete;

  // Empty when both run; else why not (a test skips with it).
  const QString& Problem() const { return problem_; }
  const QString& Display() const { return display_; }
  const QString& BusAddress() const { return busAddress_; }

  // Whether the top-level window with this exact title and size is mapped
  // (shown); nullopt when there is no such window.
  std::optional<bool> WindowMapped(const QString& title, const QString& size) const;

 private:
  QString StartX();
  QString StartBus();

  std::unique_ptr<QProcess> x_;
  std::unique_ptr<QProcess> bus_;
  QString display_;
  QString busAddress_;
  QString problem_;
};

}  // namespace traybus
