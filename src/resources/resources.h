#pragma once

// Registers the embedded pictures and icons. Call once before the first
// QPixmap(":/...") is made; calling it again does no harm.
void InitVimbleResources();
