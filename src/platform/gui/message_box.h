#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace platform {

enum class TMsgIcon { None, Information, Warning, Error, Question };

// A modal message box with an OK button. Returns when the user closes it.
void MessageBox(QWidget* owner, const QString& text, const QString& caption,
                TMsgIcon icon = TMsgIcon::None);

// The same box without its modal loop, as a window of its own (not tied to
// any other, so it stays on screen when the program's windows are minimized):
// shown, and the call returns at once.
// The box deletes itself when closed; the returned pointer (null when the
// test hook took the message) lets the caller close it early.
QWidget* ShowNotice(const QString& text, const QString& caption, TMsgIcon icon = TMsgIcon::None);

// The same box, modal to its owner's window only, opened without a modal loop
// of its own (QMessageBox::open): the call returns at once and the program's
// timers and sockets go on while the box is up. It deletes itself when closed;
// null when the test hook took the message or nobody is there to answer.
QWidget* OpenMessageBox(QWidget* owner, const QString& text, const QString& caption,
                        TMsgIcon icon = TMsgIcon::None);

// Once the program is ending on a signal (session end, kill) nobody is there
// to answer a box. SetUnattended(true) closes every box that is open, and
// from then on MessageBox() and ShowNotice() show nothing: the text of a box
// that is not shown, or that was closed this way unanswered, goes to stderr
// instead, so that no message is lost and no exit waits for a person.
void SetUnattended(bool unattended);
bool Unattended();

// Test hook: when set, MessageBox(), OpenMessageBox() and ShowNotice() call it instead of opening a
// box, so a test never blocks on a modal dialog. Pass an empty function to undo.
using TMessageBoxHook =
    std::function<void(const QString& text, const QString& caption, TMsgIcon icon)>;
void SetMessageBoxHook(TMessageBoxHook hook);

}  // namespace platform
