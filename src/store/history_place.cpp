/*
 * Finds where the history file lives and makes sure it can be kept privately. HistoryFilePath
 * takes XDG_STATE_HOME when it is an absolute path, and ~/.local/state otherwise.
 * PrepareHistoryPlace then creates the missing folders and requires the program's own folder to be
 * a real folder owned by the user with mode 0700. Next it creates the file with mode 0600 or
 * checks the existing one. Each failure returns false with a reason that starts with "History not
 * saved: ".
 */
#include "store/history_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace {

QString NotSaved(const QString& reason) {
  return QStringLiteral("History not saved: ") + reason;
}

QString ErrorText(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// Creates path and its missing parents with mode 0700; a name in the way that
// is not a folder (a file, a link to nowhere) is said as the reason.
bool MakeFolders(const QString& path, QString* problem) {
  // stat follows links, so a link to a folder counts as a folder here.
  const QByteArray name = QFile::encodeName(path);
  struct stat st = {};
  if (::stat(name.constData(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *problem = NotSaved(path + QStringLiteral(" is not a folder"));
    return false;
  }
  const QString parent = QFileInfo(path).path();
  // Parents are made first; QFileInfo gives "/" as its own parent, which ends the recursion.
  if (parent != path && !MakeFolders(parent, problem)) return false;
  // EEXIST can mean the folder appeared in between, so the name is checked again to be a folder.
  if (::mkdir(name.constData(), 0700) == 0 || errno == EEXIST) {
    if (::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    *problem = NotSaved(path + QStringLiteral(" is not a folder"));
    return false;
  }
  *problem = NotSaved(QStringLiteral("cannot create the folder ") + path + QStringLiteral(": ") +
                      ErrorText(errno));
  return false;
}

}  // namespace

QString HistoryFilePath() {
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty() || QDir::isRelativePath(state))
    state = QDir::homePath() + QStringLiteral("/.local/state");
  return QDir::cleanPath(state) + QStringLiteral("/vimble/history.sqlite");
}

bool PrepareHistoryPlace(const QString& file, QString* problem) {
  const QString folder = QFileInfo(file).path();
  // Only the parents go through MakeFolders, which follows links; the last folder gets the lstat
  // checks below.
  if (!MakeFolders(QFileInfo(folder).path(), problem)) return false;
  const QByteArray folderName = QFile::encodeName(folder);
  if (::mkdir(folderName.constData(), 0700) != 0 && errno != EEXIST) {
    *problem = NotSaved(QStringLiteral("cannot create the folder ") + folder +
                        QStringLiteral(": ") + ErrorText(errno));
    return false;
  }
  // The program's own folder: never a link, never another user's.
  struct stat st = {};
  if (::lstat(folderName.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *problem = NotSaved(folder + QStringLiteral(" is not a folder"));
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *problem = NotSaved(folder + QStringLiteral(" is not the user's own folder"));
    return false;
  }
  if ((st.st_mode & 07777) != 0700 && ::chmod(folderName.constData(), 0700) != 0) {
    *problem = NotSaved(QStringLiteral("cannot make ") + folder + QStringLiteral(" private: ") +
                        ErrorText(errno));
    return false;
  }
  // Inside the private folder nobody else can swap the name between this
  // check and the open.
  const QByteArray fileName = QFile::encodeName(file);
  const QString notOwn = NotSaved(file + QStringLiteral(" is not the user's own file"));
  if (::lstat(fileName.constData(), &st) != 0) {
    if (errno != ENOENT) {
      *problem = NotSaved(file + QStringLiteral(": ") + ErrorText(errno));
      return false;
    }
    // O_EXCL makes the create fail if any name, a link included, appeared since the lstat; the
    // file is left empty.
    const int fd =
        ::open(fileName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      *problem = NotSaved(QStringLiteral("cannot create ") + file + QStringLiteral(": ") +
                          ErrorText(errno));
      return false;
    }
    ::close(fd);
    return true;
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    *problem = notOwn;
    return false;
  }
  // A failing chmod here does not stop the result from being true.
  if ((st.st_mode & 07777) != 0600) ::chmod(fileName.constData(), 0600);
  return true;
}
