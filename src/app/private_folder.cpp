#include "app/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>

namespace {

// The folder open without following a link, or -1.
int OpenFolder(int at, const QByteArray& name) {
  return ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsPrivate(int fd) {
  struct stat info;
  // Exactly 0700: closed to others, and usable by the owner (a folder the
  // owner cannot write to would hold no lock).
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 0777) == 0700;
}

}  // namespace

bool IsPrivateFolder(const QString& path) {
  if (path.isEmpty()) return false;
  const int fd = OpenFolder(AT_FDCWD, QFile::encodeName(path));
  if (fd < 0) return false;
  const bool result = IsPrivate(fd);
  ::close(fd);
  return result;
}

QString OwnPrivateFolder(const QString& parent, const QString& name) {
  if (parent.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/'))) return QString();
  const int parentFd =
      ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return QString();
  const QByteArray encoded = QFile::encodeName(name);
  // Created with no access for others from the first moment; when the name
  // is already taken, what is there is judged below, never changed.
  ::mkdirat(parentFd, encoded.constData(), 0700);
  const int fd = OpenFolder(parentFd, encoded);
  ::close(parentFd);
  if (fd < 0) return QString();
  const bool usable = IsPrivate(fd);
  ::close(fd);
  if (!usable) return QString();
  return parent.endsWith(QLatin1Char('/')) ? parent + name : parent + QLatin1Char('/') + name;
}

QString RuntimeFolder(const QString& preferred, const QString& tempFolder,
                      const QString& settingsFolder) {
  if (IsPrivateFolder(preferred)) return preferred;
  const QString own = OwnPrivateFolder(tempFolder, QStringLiteral("vimble-%1").arg(::getuid()));
  if (!own.isEmpty()) return own;
  return settingsFolder;
}
