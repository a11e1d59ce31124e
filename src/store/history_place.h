#pragma once

#include <QString>

// Where the history file lives and the checks before it is opened.

// $XDG_STATE_HOME/vimble/history.sqlite; an empty or relative
// XDG_STATE_HOME is ignored for ~/.local/state.
QString HistoryFilePath();

// Makes the file's folder (mode 0700, its missing parents too) and checks
// that the folder is this user's own folder and that the file, when there,
// is this user's own regular file; nothing is followed through a symbolic
// link. A missing file is created empty with mode 0600, so that the database
// starts with that mode. False, with problem set to the notice's text, when
// the file must not be opened.
bool PrepareHistoryPlace(const QString& file, QString* problem);
