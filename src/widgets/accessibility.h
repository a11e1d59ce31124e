#pragma once

#include <QStringList>

class TStatusBar;
class QLabel;

// What a screen reader gets from the program's own widgets. Qt describes its
// standard controls itself; these add what they lack:
// - the LED display (TDigitalLabel): its caption as the value;
// - the caption strip (TCaptionStrip): its caption as the name;
// - the status bar (TStatusBar): one child per panel, named after the panel,
//   with the panel's text as the value;
// - a label marked with MarkValueLabel: its text as the value (the name being
//   the label's role, say "Ping interval").
// Installed once per process; harmless to call again.
void InstallVimbleAccessibility();

void MarkValueLabel(QLabel* label);

// The names of the status bar's panels, as a screen reader says them.
void SetPanelNames(TStatusBar* bar, const QStringList& names);
