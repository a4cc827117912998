/*
 * Defines the two logging categories that the header only declares.
 */
#include "platform/Logging.h"

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcFileCoordination, "file-coordination")
PINWHARF_LOGGING_CATEGORY(lcUserDefaults, "user-defaults")

} // namespace pinwharf
