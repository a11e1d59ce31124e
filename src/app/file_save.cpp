#include "app/file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

#include "app/file_save_test_hooks.h"

namespace {

bool& DevicesWrittenInPlace() {
  static bool on = false;
  return on;
}

QString SystemText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// Qt's text of a failure, or the system's where Qt has none.
QString Reason(const QString& qtText, int error) {
  if (error != 0 && (qtText.isEmpty() || qtText == QLatin1String("Unknown error")))
    return SystemText(error);
  return qtText;
}

// Writes over the file from its first byte and cuts it to the new length.
// Returns 0 or the error number.
int WriteInPlace(const QByteArray& name, const QByteArray& bytes, bool regular) {
  const int fd = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Claimed first: a disk without room for the new contents says so before
  // any old byte is lost. Devices and some file systems cannot claim space.
  if (regular) {
    const int claimed = ::posix_fallocate(fd, 0, bytes.size());
    if (claimed != 0 && claimed != EOPNOTSUPP && claimed != EINVAL) {
      ::close(fd);
      return claimed;
    }
  }
  int error = 0;
  qint64 done = 0;
  while (error == 0 && done < bytes.size()) {
    const ssize_t n =
        ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n > 0) {
      done += n;
    } else if (n < 0 && errno != EINTR) {
      error = errno;
    }
  }
  if (error == 0 && regular && (::ftruncate(fd, bytes.size()) != 0 || ::fsync(fd) != 0))
    error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

void SetDevicesWrittenInPlace(bool on) {
  DevicesWrittenInPlace() = on;
}

QString SaveFileWhole(const QString& path, const QByteArray& bytes) {
  const QString shown = QDir::toNativeSeparators(path);
  const QString unable = QStringLiteral("Unable to write to ") + shown + QStringLiteral(": ");
  const QByteArray name = QFile::encodeName(path);
  struct stat target {};
  const bool exists = ::stat(name.constData(), &target) == 0;
  const bool regular = exists && S_ISREG(target.st_mode);
  if (exists && !regular && !(DevicesWrittenInPlace() && S_ISCHR(target.st_mode)))
    return shown + QStringLiteral(" is not a regular file");

  int error = 0;
  if (!exists || regular) {
    // Unbuffered, so that a failing write reports its own error.
    QSaveFile file(path);
    errno = 0;
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
      errno = 0;
      if (file.write(bytes) == bytes.size() && file.commit()) return QString();
      return unable + Reason(file.errorString(), errno);
    }
    error = errno;
    if (!exists) return unable + Reason(file.errorString(), error);
  }
  // The folder takes no new file (or the target is a device a test chose):
  // the file itself may still be writable.
  const int inPlace = WriteInPlace(name, bytes, regular);
  return inPlace == 0 ? QString() : unable + SystemText(inPlace);
}
