#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// What reading a file the program was told to read came to.
enum class TFileRead {
  Read,        // a regular file, read (perhaps only its first part, see Cut)
  Missing,     // nothing of that name
  Unreadable,  // there, but no regular file (a folder, a pipe, a device) or not readable
};

struct TRegularFile {
  TFileRead Result = TFileRead::Missing;
  QByteArray Bytes;  // at most the bound asked for
  bool Cut = false;  // the file holds more than the bound
};

// Reads at most maxBytes of the file at path, and only when it is a regular
// file (a symbolic link to one counts). Nothing here can block: a pipe, a
// socket or a device is refused without being read, and is opened (without
// blocking) only when it took the place of a regular file in between; the
// bound holds against a file that keeps growing.
TRegularFile ReadRegularFile(const QString& path, qsizetype maxBytes);

}  // namespace platform
