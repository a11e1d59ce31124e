#pragma once

#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <functional>

// One running copy per user and settings folder.
//
// The running copy holds an exclusive lock (flock) on a lock file and listens
// on a local socket beside it, both named after the user id and a hash of the
// settings folder, in a folder only this user can reach (RuntimeFolder():
// $XDG_RUNTIME_DIR, else a private folder of the program's own in the
// temporary folder, else the settings folder). A later start finds the lock
// taken, connects to the socket (which makes the running copy show itself)
// and ends. A copy that ends normally removes both files. The kernel drops
// the lock when a process dies, so files left by a crash never block a start:
// the next copy takes the lock and replaces the socket. Needs no desktop
// message bus and no display.
//
// Nothing of another user is trusted: a lock file that is not this user's
// own regular file is never locked, a link is never followed, and both ends
// of the hand-over check that the other end runs as this user (SO_PEERCRED).
// Such a file makes the program run, never end.
class TSingleInstance {
 public:
  // runtimeFolder: the folder preferred for the files (empty: $XDG_RUNTIME_DIR);
  // used only when private, see RuntimeFolder().
  explicit TSingleInstance(const QString& settingsFolder, const QString& runtimeFolder = QString());
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // True when this process is the one copy (or when the check cannot be made:
  // a start is never refused for want of a lock, nor for another user's file
  // or socket in the way). False when another copy of this user runs; it has
  // been asked to show itself.
  bool Claim();

  // Calls onHandOver from the message loop whenever a later start hands over
  // to this copy. Connections made before this call wait in the socket's
  // queue and are answered then.
  void Listen(QObject* context, std::function<void()> onHandOver);
  // The same, with the activation token the later start was given
  // (XDG_ACTIVATION_TOKEN; empty when it had none).
  void Listen(QObject* context, std::function<void(const QString& activationToken)> onHandOver);

  QString LockPath() const { return base_ + QStringLiteral(".lock"); }
  QString SocketPath() const { return base_ + QStringLiteral(".socket"); }

 private:
  enum class THandOver { Done, NobodyListens, Stranger };
  THandOver HandOver() const;
  bool LockedFileIsCurrent() const;
  void OpenSocket();

  QString base_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  QPointer<QSocketNotifier> notifier_;
};
