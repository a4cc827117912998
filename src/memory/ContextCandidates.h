#pragma once

#include "model/ContextRecords.h"
#include "model/NoteRecord.h"
#include "model/PersonalMemory.h"
#include "relationships/NoteRelationship.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <functional>
#include <optional>

namespace pinwharf {

// Notes, memory items and relationships as context results. Pure: the note text comes from the caller
// (`NoteStore::plainText` for queries on the GUI thread, `reviewedBody` for the export on its worker).

/// A note's plain text.
using NoteTextSource = std::function<QString(const NoteRecord&)>;

/// The notes as the builders look them up: every non-tutorial note under its own id and under the id of each
/// note merged into it (later entries replace earlier ones), and the merged ids that were reference material.
struct ContextNoteIndex {
    QHash<QUuid, const NoteRecord*> notes;
    QSet<QUuid> referenceSources;

    [[nodiscard]] static ContextNoteIndex make(const QList<NoteRecord>& notes);
};

/// Snippets are cut to this many user-perceived characters.
inline constexpr qsizetype kContextSnippetLength = 280;

/// The note as a "note" result: trimmed text, one evidence entry of its own text, provenance by last editor.
[[nodiscard]] ContextResult makeNoteResult(const NoteRecord& note, const NoteTextSource& text);

/// The memory as a result, or none when it is sensitive or rests on a deleted, reference-material or (unless it
/// is an agent project memory on an agent-written note) ineligible note. Evidence survives only on indexed,
/// eligible, non-reference notes.
[[nodiscard]] std::optional<ContextResult> makeMemoryResult(const PersonalMemoryItem& item, const ContextNoteIndex& index,
                                                            const NoteTextSource& text);

[[nodiscard]] ContextResult makeRelationshipResult(const NoteRelationship& relationship, const ContextNoteIndex& index,
                                                   const NoteTextSource& text);

/// Notes (when `includeNotes`), memories (less agent project memories when `skipAgentProjectMemories`) and
/// relationships as one list in `itemID` order.
[[nodiscard]] QList<ContextResult> makeCandidateResults(const QList<NoteRecord>& notes,
                                                        const QList<PersonalMemoryItem>& items,
                                                        const QList<NoteRelationship>& relationships, bool includeNotes,
                                                        const NoteTextSource& text, bool skipAgentProjectMemories = false);


/// The raw content type of a memory: its own, else the one its category stands for.
[[nodiscard]] QString memoryContentTypeRaw(const PersonalMemoryItem& item);

} // namespace pinwharf
