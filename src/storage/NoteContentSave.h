#pragma once

#include "model/NoteRecord.h"
#include "platform/PackedBytes.h"

#include <QtCore/QUuid>

#include <optional>

namespace pinwharf {

/// A note's title and body as an editor loaded them, so that its save can tell whether another writer (an
/// import, an agent, the cloud sync) stored a body since.
struct NoteContentBase {
    QString title;
    PackedBytes richTextData;
    [[nodiscard]] static NoteContentBase of(const NoteRecord& note) { return {note.title, note.richTextData}; }
    friend bool operator==(const NoteContentBase&, const NoteContentBase&) = default;
};

/// How the save of an editor's edit ended.
struct EditorSaveResult {
    enum class Outcome {
        /// Nothing changed (recovery mode, no such note, an unreadable body, an encoding failure).
        refused,
        /// The edit is the note's content now.
        saved,
        /// Another writer's change and the edit were joined: the note holds a text the editor does not.
        merged,
        /// The edit is the note's content; the other writer's version is `conflictCopyID`.
        keptConflictCopy,
    };
    Outcome outcome = Outcome::refused;
    std::optional<QUuid> conflictCopyID;
    /// The copy was made because both sides gave the note a new title.
    bool titlesDiffer = false;
    [[nodiscard]] bool accepted() const { return outcome != Outcome::refused; }
};

} // namespace pinwharf
