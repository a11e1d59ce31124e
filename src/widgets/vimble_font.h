#pragma once

#include <QFont>
#include <QString>

// A font of the given height in pixels. The window's layout is in pixels and
// is not scaled, so its fonts are sized in pixels too. Without Arial on the
// machine, Liberation Sans (same metrics) or another sans serif stands in.
QFont VimbleFont(int pixelSize, bool bold = false, const QString& family = QStringLiteral("Arial"));
