#pragma once

#include "ui/notes/inspector/NoteInspectorSources.h"

#include <memory>

namespace pinwharf {

class NoteRelationshipStore;

/// The inspector's related notes from `store` (held weakly: none once it is gone); `archiveChanged` on every
/// publication of its archive.
[[nodiscard]] std::shared_ptr<RelatedNotesSource> makeStoreRelatedNotesSource(NoteRelationshipStore& store);

} // namespace pinwharf
