#include "store/history_rollups.h"

namespace history_rollups {

bool Update(QSqlDatabase&, qint64, QString*) {
  // No figures are kept yet: readers scan the pings.
  return true;
}

}  // namespace history_rollups
