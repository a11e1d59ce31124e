#pragma once

#include <QString>
#include <QStringList>

// Folders only this user can reach, for the files through which the running
// copy is found (its lock and its socket). Another user who could create,
// replace or link names there could silence the program or stand in for it.

// True when path names a folder itself (a symbolic link is not followed)
// that belongs to this user, with mode 0700: all access for the owner, none
// for group and others; and that can be written (not on a read-only mount).
bool IsPrivateFolder(const QString& path);

// The program's own folder name inside parent (for example the system's
// temporary folder), created with mode 0700 when missing. Empty when the name
// is taken by anything that is not such a private folder of this user: a
// file, a link, or a folder of someone else or open to others. Nothing found
// there is changed or followed.
QString OwnPrivateFolder(const QString& parent, const QString& name);

// Every folder where the running copy holds a lock (and listens), each named
// once: preferred (normally $XDG_RUNTIME_DIR) when it is private; a private
// folder "vimble-<uid>" of the program's own in the temporary folder, else
// the settings folder. Two starts that see preferred differently (one has
// it, the other not) still meet in the second.
QStringList LockFolders(const QString& preferred, const QString& tempFolder,
                        const QString& settingsFolder);
