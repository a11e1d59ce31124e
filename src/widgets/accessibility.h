#pragma once

#include <QString>
#include <QStringList>

class TStatusBar;
class QLabel;

// What a screen reader gets from the program's own widgets. Qt describes its
// standard controls itself; these add what they lack, in the forms that Qt's
// Linux bridge passes on (a name, a Text interface, a Value interface):
// - a caption label (MarkCaptionLabel) and the caption strip (TCaptionStrip):
//   the shown text as the name and as read-only text; what the caption is
//   (say "Ping interval") as the description, and as the name while nothing
//   is shown. A new text is announced as a name change (QLabel::setText
//   sends it; QLabel::clear does not, so callers clear with setText).
// - the LED display (TDigitalLabel): a label named after its role, its
//   caption as read-only text and as a value, read when asked; it announces
//   nothing, as it changes every second.
// - the status bar (TStatusBar): one child per panel, each with the panel's
//   text as its name and as read-only text, the panel's role as its
//   description; a new text is announced as a name and a text change.
// - the log (TLogView): its text as read-only text, without the editable
//   text interface, with the read-only state.
// In-process, the shown text is also each one's Value text.
// Installed once per process; harmless to call again.
void InstallVimbleAccessibility();

// A label whose shown text is what a reader hears; `what` says what it shows.
void MarkCaptionLabel(QLabel* label, const QString& what);

// What each of the status bar's panels shows, as a screen reader says it.
void SetPanelNames(TStatusBar* bar, const QStringList& names);
