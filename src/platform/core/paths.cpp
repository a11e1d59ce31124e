/*
 * Finds the program's directory, where a test's override wins over the application's own folder,
 * and derives the data folder and the INI folder from it and from environment variables.
 */
#include "platform/core/paths.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {

namespace {
QString& ProgramDirectoryOverride() {
  static QString dir;
  return dir;
}
}  // namespace

QString ProgramDirectory() {
  if (!ProgramDirectoryOverride().isEmpty()) return ProgramDirectoryOverride();
  return QCoreApplication::applicationDirPath();
}

// Declared in paths_test_hooks.h, which only tests include.
void SetProgramDirectory(const QString& directory) {
  ProgramDirectoryOverride() = directory;
}

QString ProgramDataDirectory() {
  // cleanPath folds any "." or ".." in the joined path, so the result names the folder directly.
  return QDir::cleanPath(
      QDir(ProgramDirectory()).filePath(QStringLiteral(VIMBLE_DATA_FROM_PROGRAM)));
}

QString WindowsDirectory() {
  const QString windir = qEnvironmentVariable("WINDIR");
  if (!windir.isEmpty()) return windir;
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty()) return xdg;
  return QDir::homePath() + QStringLiteral("/.config");
}

}  // namespace platform
