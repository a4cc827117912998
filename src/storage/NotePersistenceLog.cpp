/*
 * Defines the logging category that its messages carry as "note-persistence".
 */
#include "storage/NotePersistenceLog.h"

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcNotePersistence, "note-persistence")

} // namespace pinwharf
