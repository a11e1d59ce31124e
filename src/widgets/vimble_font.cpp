/*
 * Builds a font sized in pixels in the given family, with any sans serif as the fallback.
 */
#include "widgets/vimble_font.h"

QFont VimbleFont(int pixelSize, bool bold, const QString& family) {
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}
