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

#include <algorithm>
#include <chrono>
#include <cstddef>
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

// The address of a local socket: the path itself when it fits, else (a
// runtime folder with a long name) a name in the abstract namespace made from
// the path, the same for every start. Such a name has no file and no mode;
// both ends check their peer instead.
struct TAddress {
  sockaddr_un Address;
  socklen_t Length = 0;
  bool Abstract = false;
  const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&Address); }
};

TAddress AddressOf(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  TAddress result;
  std::memset(&result.Address, 0, sizeof result.Address);
  result.Address.sun_family = AF_UNIX;
  if (bytes.size() < static_cast<qsizetype>(sizeof result.Address.sun_path)) {
    std::memcpy(result.Address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    result.Length = sizeof result.Address;
    return result;
  }
  const QByteArray name =
      "vimble-" + QByteArray::number(::getuid()) + '-' +
      QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(32);
  // sun_path[0] stays 0: the abstract namespace.
  std::memcpy(result.Address.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
  result.Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  result.Abstract = true;
  return result;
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
  const QStringList folders = LockFolders(preferred, QDir::tempPath(), settings);
  // The settings folder, the last resort, is made now if missing (the first
  // save would make it anyway).
  if (folders.contains(settings)) QDir().mkpath(settings);
  const QByteArray hash =
      QCryptographicHash::hash(settings.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
  const QString name =
      QStringLiteral("vimble-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
  for (const QString& folder : folders) {
    places_.emplace_back();
    places_.back().Base = QDir(folder).filePath(name);
    lockOrder_.push_back(lockOrder_.size());
  }
  std::sort(lockOrder_.begin(), lockOrder_.end(),
            [this](size_t a, size_t b) { return places_[a].Base < places_[b].Base; });
}

TSingleInstance::~TSingleInstance() {
  for (TPlace& place : places_) {
    delete place.Notifier;
    if (place.ListenFd >= 0) {
      ::close(place.ListenFd);
      if (!AddressOf(place.SocketPath()).Abstract)
        ::unlink(QFile::encodeName(place.SocketPath()).constData());
    }
    if (place.LockFd >= 0) {
      // Removed while still locked, so no start takes a lock on a file that
      // is about to go (a start that opened it already sees it gone and
      // reopens).
      ::unlink(QFile::encodeName(place.LockPath()).constData());
      ::close(place.LockFd);
    }
  }
}

bool TSingleInstance::IsCurrent(const TPlace& place) {
  struct stat locked, current;
  return ::fstat(place.LockFd, &locked) == 0 &&
         ::lstat(QFile::encodeName(place.LockPath()).constData(), &current) == 0 &&
         locked.st_dev == current.st_dev && locked.st_ino == current.st_ino;
}

TSingleInstance::TLocks TSingleInstance::LockAll() {
  bool held = false;
  for (const size_t index : lockOrder_) {
    TPlace& place = places_[index];
    place.LockFd = ::open(QFile::encodeName(place.LockPath()).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    // No lock to be had here (a link, no permission): the other places guard.
    if (place.LockFd < 0) continue;
    if (!IsOwnLockFile(place.LockFd)) {
      // Someone else's file: never locked, never a reason to end.
      ::close(place.LockFd);
      place.LockFd = -1;
      continue;
    }
    // A lock on a file that is no longer there (the copy that held it ended
    // and removed it meanwhile) is no lock: the next round opens the current
    // file, which a new copy may own.
    if (::flock(place.LockFd, LOCK_EX | LOCK_NB) == 0 && IsCurrent(place)) {
      held = true;
      continue;
    }
    ReleaseLocks();
    return TLocks::Taken;
  }
  return held ? TLocks::All : TLocks::None;
}

void TSingleInstance::ReleaseLocks() {
  for (TPlace& place : places_) {
    if (place.LockFd >= 0) ::close(place.LockFd);
    place.LockFd = -1;
  }
}

bool TSingleInstance::Claim() {
  const auto deadline = std::chrono::steady_clock::now() + kHandOverPatience;
  for (;;) {
    switch (LockAll()) {
      case TLocks::All:
        for (TPlace& place : places_) {
          if (place.LockFd >= 0) OpenSocket(place);
        }
        return true;
      case TLocks::None:
        // No lock to be had anywhere: run unguarded.
        return true;
      case TLocks::Taken:
        break;
    }
    const THandOver handOver = HandOver();
    if (handOver == THandOver::Done) return false;
    // Another user's socket stands where the running copy's should be:
    // nothing to hand over to, and no reason to end.
    if (handOver == THandOver::Stranger) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kRetryPause);
  }
}

TSingleInstance::THandOver TSingleInstance::HandOver() const {
  // The running copy listens wherever it holds a lock; any of its sockets
  // will do.
  THandOver result = THandOver::NobodyListens;
  for (const TPlace& place : places_) {
    const THandOver here = HandOverAt(place.SocketPath());
    if (here == THandOver::Done) return here;
    if (here == THandOver::Stranger) result = here;
  }
  return result;
}

TSingleInstance::THandOver TSingleInstance::HandOverAt(const QString& socketPath) {
  const TAddress address = AddressOf(socketPath);
  // Only this user's own socket is connected to; connect() would follow a
  // link, so the name is looked at first and the peer checked after.
  if (!address.Abstract) {
    struct stat info;
    if (::lstat(address.Address.sun_path, &info) != 0) return THandOver::NobodyListens;
    if (!S_ISSOCK(info.st_mode) || info.st_uid != ::getuid()) return THandOver::Stranger;
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return THandOver::NobodyListens;
  if (::connect(fd, address.Raw(), address.Length) != 0) {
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

void TSingleInstance::OpenSocket(TPlace& place) {
  const TAddress address = AddressOf(place.SocketPath());
  // A socket file left by an earlier copy (the lock says it is gone) makes
  // way; anything of another user stays, and this place goes without one.
  // A name in the abstract namespace that another user holds is refused by
  // bind() alike.
  struct stat info;
  if (!address.Abstract && ::lstat(address.Address.sun_path, &info) == 0) {
    if (info.st_uid != ::getuid()) return;
    ::unlink(address.Address.sun_path);
  }
  place.ListenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (place.ListenFd < 0) return;
  if (::bind(place.ListenFd, address.Raw(), address.Length) != 0 ||
      ::listen(place.ListenFd, 8) != 0) {
    ::close(place.ListenFd);
    place.ListenFd = -1;
  }
}

void TSingleInstance::Listen(QObject* context, std::function<void()> onHandOver) {
  Listen(context, [onHandOver = std::move(onHandOver)](const QString&) { onHandOver(); });
}

void TSingleInstance::Listen(QObject* context,
                             std::function<void(const QString& activationToken)> onHandOver) {
  for (TPlace& place : places_) {
    if (place.ListenFd < 0 || place.Notifier != nullptr) continue;
    // A child of context, so that it goes with it, before the application.
    place.Notifier = new QSocketNotifier(place.ListenFd, QSocketNotifier::Read, context);
    QObject::connect(place.Notifier, &QSocketNotifier::activated, context,
                     [listenFd = place.ListenFd, onHandOver] {
                       bool any = false;
                       QString token;
                       for (;;) {
                         const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                         if (fd < 0) break;
                         // Only a start of this same user is answered, and
                         // the latest start's token is the one to use.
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
}
