#include "storage/NoteOrder.h"

#include <QtCore/QHash>

#include <algorithm>

namespace pinwharf {

Date noteDisplayDate(const NoteRecord& note)
{
    return note.preservedUpdatedAt ? Date(*note.preservedUpdatedAt) : Date(note.syncUpdatedAt);
}

bool precedesInNoteOrder(const NoteRecord& a, const NoteRecord& b)
{
    if (a.isPinned != b.isPinned)
        return a.isPinned;
    return noteDisplayDate(a) > noteDisplayDate(b);
}

void sortIntoNoteOrder(QList<NoteRecord>& notes)
{
    // Usually already in order (as saved): then the list is left shared instead of copied and moved about.
    if (std::is_sorted(notes.cbegin(), notes.cend(), precedesInNoteOrder))
        return;
    std::stable_sort(notes.begin(), notes.end(), precedesInNoteOrder);
}

CollapsedNotes collapseDuplicateNotes(QList<NoteRecord> notes)
{
    CollapsedNotes out;
    QHash<QUuid, qsizetype> slot;
    slot.reserve(notes.size());
    // Usually there is no repeat: the list is then kept as it is, not moved into a second list of the same
    // size (records are large, and at start-up this runs while the whole file is in memory).
    bool repeats = false;
    for (qsizetype i = 0; i < notes.size() && !repeats; ++i) {
        const qsizetype before = slot.size();
        slot[notes.at(i).id] = i;
        repeats = slot.size() == before;
    }
    if (!repeats) {
        out.kept = std::move(notes);
        return out;
    }
    slot.clear();
    out.kept.reserve(notes.size());
    for (NoteRecord& note : notes) {
        const auto it = slot.constFind(note.id);
        if (it == slot.constEnd()) {
            slot.insert(note.id, out.kept.size());
            out.kept.push_back(std::move(note));
            continue;
        }
        NoteRecord& held = out.kept[*it];
        if (Date(note.syncUpdatedAt) > Date(held.syncUpdatedAt)) {
            std::swap(held, note);
        }
        out.dropped.push_back(std::move(note));
    }
    return out;
}

} // namespace pinwharf
