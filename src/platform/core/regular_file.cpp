#include "platform/core/regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>

namespace platform {

namespace {

// read() that goes on after a signal; -1 on an error.
ssize_t ReadSome(int fd, char* into, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

TRegularFile Refused(TFileRead result) {
  TRegularFile file;
  file.Result = result;
  return file;
}

}  // namespace

TRegularFile ReadRegularFile(const QString& path, qsizetype maxBytes) {
  const QByteArray name = QFile::encodeName(path);
  if (name.isEmpty()) return Refused(TFileRead::Missing);
  // Anything but a regular file is refused before it is opened: opening a
  // device can have effects of its own.
  struct stat info = {};
  if (::stat(name.constData(), &info) != 0) {
    return Refused(errno == ENOENT || errno == ENOTDIR ? TFileRead::Missing
                                                       : TFileRead::Unreadable);
  }
  if (!S_ISREG(info.st_mode)) return Refused(TFileRead::Unreadable);
  // Without blocking: a pipe put in its place since would otherwise hold the
  // open until somebody writes to it. What was opened is checked again.
  const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return Refused(errno == ENOENT || errno == ENOTDIR ? TFileRead::Missing
                                                       : TFileRead::Unreadable);
  }
  TRegularFile file;
  file.Result = TFileRead::Unreadable;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // The size is a hint only: the file may change while it is read.
    const qsizetype expected = info.st_size > 0 ? static_cast<qsizetype>(info.st_size) : 0;
    file.Bytes.reserve(std::min(expected, maxBytes));
    char buffer[64 * 1024];
    bool failed = false;
    while (file.Bytes.size() < maxBytes) {
      const size_t want =
          static_cast<size_t>(std::min<qsizetype>(sizeof buffer, maxBytes - file.Bytes.size()));
      const ssize_t n = ReadSome(fd, buffer, want);
      if (n < 0) failed = true;
      if (n <= 0) break;
      file.Bytes.append(buffer, n);
    }
    // One byte past the bound tells whether there is more.
    char extra = 0;
    if (!failed && file.Bytes.size() >= maxBytes) {
      const ssize_t n = ReadSome(fd, &extra, 1);
      failed = n < 0;
      file.Cut = n > 0;
    }
    if (failed) {
      file.Bytes.clear();
      file.Cut = false;
    } else {
      file.Result = TFileRead::Read;
    }
  }
  ::close(fd);
  return file;
}

}  // namespace platform
