#pragma once

#include "model/NoteRecord.h"
#include "relationships/NoteRelationship.h"
#include "relationships/NoteRelationshipProfile.h"

#include <optional>

namespace pinwharf {

/// A note related to another one, prepared for display, with the relationship that links them.
struct NoteRelationshipMatch {
    NoteRecord note;
    /// Absent when the related note has no profile.
    std::optional<NoteRelationshipProfile> profile;
    NoteRelationship relationship;

    [[nodiscard]] const QUuid& id() const { return note.id; }
    friend bool operator==(const NoteRelationshipMatch&, const NoteRelationshipMatch&) = default;
};

} // namespace pinwharf
