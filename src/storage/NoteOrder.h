#pragma once

#include "model/NoteRecord.h"

#include <QtCore/QList>

namespace pinwharf {

/// The date a note shows and sorts by: `preservedUpdatedAt` when present, else `syncUpdatedAt`.
[[nodiscard]] Date noteDisplayDate(const NoteRecord& note);

/// True when `a` comes before `b`: pinned before unpinned, then the later display date first.
/// Equal keys give false both ways, so a stable sort keeps their order.
[[nodiscard]] bool precedesInNoteOrder(const NoteRecord& a, const NoteRecord& b);

/// Stable sort into the note order; no tie-break beyond pin state and display date.
void sortIntoNoteOrder(QList<NoteRecord>& notes);

/// Puts a new note after the leading pinned notes, as every new note goes, without sorting.
void insertAfterPinnedNotes(QList<NoteRecord>& notes, NoteRecord note);

/// One incoming list (one file read, one inbox, one import batch) with its duplicate ids collapsed.
struct CollapsedNotes {
    /// One note per id, at the place of the id's first occurrence.
    QList<NoteRecord> kept;
    /// The copies that lost, in list order.
    QList<NoteRecord> dropped;
};

/// Of several notes with one id the copy with the later `syncUpdatedAt` stays (the first on ties).
/// Example: [A(5), B, A(9)] keeps [A(9), B] and drops [A(5)].
[[nodiscard]] CollapsedNotes collapseDuplicateNotes(QList<NoteRecord> notes);

} // namespace pinwharf
