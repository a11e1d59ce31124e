#pragma once

#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <functional>
#include <vector>

// One running copy per user and settings folder.
//
// The running copy holds an exclusive lock (flock) on a lock file and listens
// on a local socket beside it, both named after the user id and a hash of the
// settings folder, in every folder of LockFolders(): $XDG_RUNTIME_DIR when it
// is private, and always a private folder of the program's own in the
// temporary folder (else the settings folder), so that a start that sees
// $XDG_RUNTIME_DIR and one that does not still find each other. A later
// start finds a lock taken, connects to a socket (which makes the running
// copy show itself) and ends. A socket path too long for an address is
// replaced by a name in the abstract namespace made from it. A copy that ends
// normally removes its files. The kernel drops the locks when a process dies,
// so files left by a crash never block a start: the next copy takes the locks
// and replaces the sockets. Needs no desktop message bus and no display.
//
// Nothing of another user is trusted: a lock file that is not this user's
// own regular file is never locked, a link is never followed, and both ends
// of the hand-over check that the other end runs as this user (SO_PEERCRED).
// Such a file makes the program run, never end.
class TSingleInstance {
 public:
  // runtimeFolder: the folder preferred for the files (empty: $XDG_RUNTIME_DIR);
  // used only when private, see LockFolders().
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

  // The files in the first folder of LockFolders().
  QString LockPath() const { return places_.front().Base + QStringLiteral(".lock"); }
  QString SocketPath() const { return places_.front().Base + QStringLiteral(".socket"); }

 private:
  struct TPlace {
    QString Base;  // the folder and the files' common name
    int LockFd = -1;
    int ListenFd = -1;
    QPointer<QSocketNotifier> Notifier;
    QString LockPath() const { return Base + QStringLiteral(".lock"); }
    QString SocketPath() const { return Base + QStringLiteral(".socket"); }
  };
  enum class TLocks { All, None, Taken };
  enum class THandOver { Done, NobodyListens, Stranger };
  TLocks LockAll();
  void ReleaseLocks();
  THandOver HandOver() const;
  static THandOver HandOverAt(const QString& socketPath);
  static bool IsCurrent(const TPlace& place);
  static void OpenSocket(TPlace& place);

  // In the order of LockFolders(); locked in the order of their paths, so
  // that two starts never each hold a lock the other one waits for.
  std::vector<TPlace> places_;
  std::vector<size_t> lockOrder_;
};
