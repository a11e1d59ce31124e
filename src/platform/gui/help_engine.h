#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace platform {

// Help commands understood by WinHelp.
constexpr uint32_t HELP_CONTEXT = 0x0001;   // shows the contents (the file has one page)
constexpr uint32_t HELP_QUIT = 0x0002;      // closes the help viewer
constexpr uint32_t HELP_CONTENTS = 0x0003;  // shows the contents
constexpr uint32_t HELP_INDEX = 0x0003;
constexpr uint32_t HELP_FINDER = 0x000B;  // shows the contents

// The help engine: shows a help file in a read-only viewer window.
//
// The file is looked for under the name given. A name with a directory
// ('/' or '\') is taken as it is; a bare name is looked for in the current
// directory, then in ProgramDirectory(), then (for an installed program) in
// ProgramDataDirectory(). The file-name part matches without
// regard to case ("Vimble.hlp" finds VIMBLE.HLP). Only a regular file counts:
// a pipe, socket or device of that name is not found, and is never opened in
// a way that could wait. At most the file's first 1 MiB is shown.
//
// The viewer is a non-modal window showing the text as HTML when it looks
// like HTML, else as plain text. Its title is the page's own title (an HTML
// <title>), else the file's name. A new viewer opens over owner's window,
// wholly inside the available area of the screen that holds that window
// (shrunk where the area is smaller than the viewer). There is one viewer at
// a time: asking again reloads it and brings it to the front. It belongs to
// owner's window (closed with it) and deletes itself when closed.
//
// When the file cannot be found, a warning box says so (caption "Help") and
// nothing else happens. HELP_QUIT closes the viewer and never complains.
// Returns true when the file was shown (or the viewer closed).
bool WinHelp(QWidget* owner, const QString& helpFile, uint32_t command, uintptr_t data);

// The file WinHelp would show for the name, or an empty text when none is
// found.
QString FindHelpFile(const QString& helpFile);

// What WinHelp shows.
struct THelpView {
  QString FilePath;  // the file found
  QString Title;     // the viewer's title: the page's title, else the file's name
  QString Text;      // the file's contents
  bool IsHtml = false;
};

// Test hook: when set, WinHelp hands what it would show to the hook instead of
// opening the viewer. Pass an empty function to undo.
void SetWinHelpHook(std::function<void(const THelpView& view)> hook);

// The open viewer window, or nullptr.
QWidget* HelpViewerWindow();

}  // namespace platform
