#include "app/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>

namespace {

// The folder open without following a link, or -1.
int OpenFolder(int at, const QByteArray& name) {
  return ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsPrivate(int fd) {
  struct stat info;
  struct statvfs mount;
  // Exactly 0700: closed to others, and usable by the owner (a folder the
  // owner cannot write to would hold no lock; neither would one on a
  // read-only mount, whatever its mode says).
  return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 0777) == 0700 && ::fstatvfs(fd, &mount) == 0 &&
         (mount.f_flag & ST_RDONLY) == 0;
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

QStringList LockFolders(const QString& preferred, const QString& tempFolder,
                        const QString& settingsFolder) {
  QStringList folders;
  if (IsPrivateFolder(preferred)) folders << preferred;
  // Found whether preferred is set or not, so that every start meets here.
  const QString own = OwnPrivateFolder(tempFolder, QStringLiteral("vimble-%1").arg(::getuid()));
  const QString always = own.isEmpty() ? settingsFolder : own;
  // One folder under two names is one place (its lock taken twice by the
  // same copy would look taken by another).
  const auto same = [](const QString& a, const QString& b) {
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return a == b || (!canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath());
  };
  if (folders.isEmpty() || !same(folders.front(), always)) folders << always;
  return folders;
}
