#include "storage/NoteOrder.h"

#include <QtCore/QHash>

#include <algorithm>
#include <numeric>
#include <vector>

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

void insertAfterPinnedNotes(QList<NoteRecord>& notes, NoteRecord note)
{
    qsizetype at = 0;
    while (at < notes.size() && notes.at(at).isPinned)
        ++at;
    notes.insert(at, std::move(note));
}

void sortIntoNoteOrder(QList<NoteRecord>& notes)
{
    // Usually already in order (as saved): then the list is left shared instead of copied and moved about.
    if (std::is_sorted(notes.cbegin(), notes.cend(), precedesInNoteOrder))
        return;
    // Records are large: their positions are sorted instead, and each record is then moved once along the
    // order's cycles, in place (a second list of them would cost as many fresh pages as the first).
    const std::size_t count = std::size_t(notes.size());
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    NoteRecord* records = notes.data();
    std::stable_sort(order.begin(), order.end(),
                     [records](std::size_t a, std::size_t b) { return precedesInNoteOrder(records[a], records[b]); });
    std::vector<bool> placed(count);
    for (std::size_t start = 0; start < count; ++start) {
        if (placed[start] || order[start] == start)
            continue;
        NoteRecord held = std::move(records[start]);
        for (std::size_t at = start;;) {
            placed[at] = true;
            const std::size_t from = order[at];
            if (from == start) {
                records[at] = std::move(held);
                break;
            }
            records[at] = std::move(records[from]);
            at = from;
        }
    }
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
