/*
 * Exposes the one system prompt that performNoteAction sends for every action.
 */
#pragma once

#include <QtCore/QString>

namespace pinwharf {

[[nodiscard]] QString noteActionSystemPrompt();

} // namespace pinwharf
