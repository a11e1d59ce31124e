/*
 * Registers embedded resources only once, through a function-local static initializer.
 */
#include "resources/resources.h"

#include <QtCore/QtGlobal>

static void InitResourceData() { Q_INIT_RESOURCE(vimble); }

void InitVimbleResources() {
  static const bool done = (InitResourceData(), true);
  (void)done;
}
