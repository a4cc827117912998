#pragma once

#include <QtCore/QByteArray>

namespace pinwharf {

struct NoteRelationshipArchive;

/// The archive's compact JSON text written directly, byte for byte what `toCompactJsonEscapingSlashes` makes
/// of `NoteRelationshipArchive::toJson()` (keys sorted, shortest numbers, "\/" in strings) without building
/// the document tree first, which costs several times more for a large archive.
[[nodiscard]] QByteArray writeRelationshipArchiveText(const NoteRelationshipArchive& archive);

} // namespace pinwharf
