#pragma once

#include <QtCore/QLoggingCategory>

/// Logging categories carry the exact names the stores are known by ("note-persistence", "clipboard-history",
/// …), so `QT_LOGGING_RULES="note-persistence.debug=true"` turns one store's chatter on.
/// Info and above are on by default; debug is off.
///
/// In a header:  PINWHARF_DECLARE_LOGGING_CATEGORY(lcNotePersistence)
/// In a source:  PINWHARF_LOGGING_CATEGORY(lcNotePersistence, "note-persistence")
/// Then:         qCWarning(lcNotePersistence) << "event=save_failure" << "error=" << error.message();
///
/// Identifiers may be logged; note text, prompts, keys and tokens never.
#define PINWHARF_DECLARE_LOGGING_CATEGORY(function) Q_DECLARE_LOGGING_CATEGORY(function)
#define PINWHARF_LOGGING_CATEGORY(function, name) Q_LOGGING_CATEGORY(function, name, QtInfoMsg)

namespace pinwharf {

// The platform layer's own categories.
PINWHARF_DECLARE_LOGGING_CATEGORY(lcFileCoordination)
PINWHARF_DECLARE_LOGGING_CATEGORY(lcUserDefaults)

} // namespace pinwharf
