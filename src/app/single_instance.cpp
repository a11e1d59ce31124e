#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <chrono>
#include <cstring>
#include <thread>
#include "app/private_folder.h"

namespace {

// A later start that finds the lock taken retries this long: the running copy
// may be between taking the lock and listening, or just ending.
constexpr auto kHandOverPatience = std::chrono::milliseconds(1500);
constexpr auto kRetryPause = std::chrono::milliseconds(25);
// A hand-over is the byte 's' and the later start's activation token. The
// later start sends it right after connecting; the running copy waits this
// long for it and reads at most this much.
constexpr int kTokenWaitMs = 200;
constexpr size_t kMaxHandOverBytes = 1024;

// The activation token that follows the 's' on an accepted connection.
QString ReadActivationToken(int fd) {
  QByteArray bytes;
  char buffer[256];
  while (bytes.size() < static_cast<qsizetype>(kMaxHandOverBytes)) {
    pollfd readable = {fd, POLLIN, 0};
    if (::poll(&readable, 1, kTokenWaitMs) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    bytes.append(buffer, n);
  }
  if (!bytes.startsWith('s')) return QString();
  return QString::fromUtf8(bytes.mid(1).left(kMaxHandOverBytes)).trimmed();
}

QString CanonicalFolder(const QString& folder) {
  const QFileInfo info(folder);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool FillAddress(const QString& path, sockaddr_un* address) {
  const QByteArray bytes = QFile::encodeName(path);
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (bytes.size() >= static_cast<qsizetype>(sizeof address->sun_path)) return false;
  std::memcpy(address->sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
  return true;
}

// True when the other end of a connected local socket runs as this user.
bool PeerIsThisUser(int fd) {
  ucred peer = {};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == ::getuid();
}

// The lock file may be locked only when it is this user's own regular file;
// one made open to others (by an older copy, say) is closed to them again.
bool IsOwnLockFile(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) return false;
  if ((info.st_mode & 077) != 0) ::fchmod(fd, 0600);
  return true;
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& settingsFolder, const QString& runtimeFolder) {
  const QString settings = CanonicalFolder(settingsFolder);
  const QString preferred =
      runtimeFolder.isEmpty() ? qEnvironmentVariable("XDG_RUNTIME_DIR") : runtimeFolder;
  // The settings folder, the last resort, is made now if missing (the first
  // save would make it anyway).
  const QString runtime = RuntimeFolder(preferred, QDir::tempPath(), settings);
  if (runtime == settings) QDir().mkpath(settings);
  const QByteArray hash =
      QCryptographicHash::hash(settings.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  base_ = QDir(runtime).filePath(
      QStringLiteral("vimble-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash)));
}

TSingleInstance::~TSingleInstance() {
  delete notifier_;
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(QFile::encodeName(SocketPath()).constData());
  }
  if (lockFd_ >= 0) {
    // Removed while still locked, so no start takes a lock on a file that is
    // about to go (a start that opened it already sees it gone and reopens).
    ::unlink(QFile::encodeName(LockPath()).constData());
    ::close(lockFd_);
  }
}

bool TSingleInstance::LockedFileIsCurrent() const {
  struct stat locked, current;
  return ::fstat(lockFd_, &locked) == 0 &&
         ::lstat(QFile::encodeName(LockPath()).constData(), &current) == 0 &&
         locked.st_dev == current.st_dev && locked.st_ino == current.st_ino;
}

bool TSingleInstance::Claim() {
  const auto deadline = std::chrono::steady_clock::now() + kHandOverPatience;
  for (;;) {
    if (lockFd_ < 0) {
      lockFd_ = ::open(QFile::encodeName(LockPath()).constData(),
                       O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
      // No lock to be had (a link, no permission): run unguarded.
      if (lockFd_ < 0) return true;
      if (!IsOwnLockFile(lockFd_)) {
        // Someone else's file: never locked, never a reason to end.
        ::close(lockFd_);
        lockFd_ = -1;
        return true;
      }
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
      if (LockedFileIsCurrent()) {
        OpenSocket();
        return true;
      }
      // The copy that held it ended and removed it meanwhile: open the
      // current file on the next round (a new copy may own that one).
      ::close(lockFd_);
      lockFd_ = -1;
    }
    const THandOver handOver = HandOver();
    if (handOver == THandOver::Done) break;
    if (handOver == THandOver::Stranger) {
      // Another user's socket stands where the running copy's should be:
      // nothing to hand over to, and no reason to end.
      ::close(lockFd_);
      lockFd_ = -1;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kRetryPause);
  }
  ::close(lockFd_);
  lockFd_ = -1;
  return false;
}

TSingleInstance::THandOver TSingleInstance::HandOver() const {
  sockaddr_un address;
  if (!FillAddress(SocketPath(), &address)) return THandOver::NobodyListens;
  // Only this user's own socket is connected to; connect() would follow a
  // link, so the name is looked at first and the peer checked after.
  struct stat info;
  if (::lstat(address.sun_path, &info) != 0) return THandOver::NobodyListens;
  if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) return THandOver::Stranger;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return THandOver::NobodyListens;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return THandOver::NobodyListens;
  }
  if (!PeerIsThisUser(fd)) {
    ::close(fd);
    return THandOver::Stranger;
  }
  // The connection itself is the request; the byte only makes it plain in
  // a trace. The activation token this start was given follows it, so that
  // the running copy may come to the front on a Wayland compositor. The
  // running copy may close first: no SIGPIPE for that.
  const QByteArray request = 's' + qgetenv("XDG_ACTIVATION_TOKEN").left(kMaxHandOverBytes - 1);
  [[maybe_unused]] const ssize_t sent =
      ::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL);
  ::close(fd);
  return THandOver::Done;
}

void TSingleInstance::OpenSocket() {
  sockaddr_un address;
  if (!FillAddress(SocketPath(), &address)) return;
  // A socket file left by an earlier copy (the lock says it is gone) makes
  // way; anything of another user stays, and this copy goes without one.
  struct stat info;
  if (::lstat(address.sun_path, &info) == 0) {
    if (info.st_uid != ::getuid()) return;
    ::unlink(address.sun_path);
  }
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return;
  if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 8) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
  }
}

void TSingleInstance::Listen(QObject* context, std::function<void()> onHandOver) {
  Listen(context, [onHandOver = std::move(onHandOver)](const QString&) { onHandOver(); });
}

void TSingleInstance::Listen(QObject* context,
                             std::function<void(const QString& activationToken)> onHandOver) {
  if (listenFd_ < 0 || notifier_ != nullptr) return;
  // A child of context, so that it goes with it, before the application.
  notifier_ = new QSocketNotifier(listenFd_, QSocketNotifier::Read, context);
  QObject::connect(notifier_, &QSocketNotifier::activated, context,
                   [this, onHandOver = std::move(onHandOver)] {
                     bool any = false;
                     QString token;
                     for (;;) {
                       const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                       if (fd < 0) break;
                       // Only a start of this same user is answered, and the
                       // latest start's token is the one to use.
                       const bool ours = PeerIsThisUser(fd);
                       if (ours) {
                         const QString sent = ReadActivationToken(fd);
                         if (!sent.isEmpty()) token = sent;
                       }
                       ::close(fd);
                       any = any || ours;
                     }
                     if (any) onHandOver(token);
                   });
}
