#pragma once

#include "platform/Logging.h"

namespace pinwharf {

/// "note-persistence": refused mutations and saves, failed writes, recovery copies.
PINWHARF_DECLARE_LOGGING_CATEGORY(lcNotePersistence)

} // namespace pinwharf
