#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` to `path` whole, for "Save as CSV...". The target must be a
// regular file (a symbolic link to one is followed) or a new name: anything
// else (a FIFO, a folder, a device) is refused untouched. The file is
// replaced atomically (a new file beside it, renamed over it); where the
// folder allows no new file but the file itself is writable, it is written in
// place, its space claimed before its first byte is overwritten, so a full
// disk leaves the old contents whole. Returns an empty string on success,
// else the text to show: "<path> is not a regular file" or "Unable to write
// to <path>: <reason>" (the system's reason where Qt gives none).
QString SaveFileWhole(const QString& path, const QByteArray& bytes);
