#pragma once

#include "model/NoteRecord.h"
#include "relationships/NoteRelationship.h"
#include "relationships/NoteRelationshipArchivedSource.h"
#include "relationships/NoteRelationshipInput.h"
#include "relationships/NoteRelationshipMatch.h"
#include "relationships/NoteRelationshipProfile.h"
#include "relationships/NoteTopicCollection.h"

#include <QtCore/QList>
#include <QtCore/QUuid>

#include <algorithm>
#include <utility>
#include <vector>

// The fixed orders of the relationship lists: each is "a comes before b", to be used with a stable sort.
// Identifiers ascend and break ties; strengths, scores, member counts and dates descend.

namespace pinwharf {

/// The order of the ids' upper-case 36-character texts (`uuidString`), not `QUuid`'s own order, which
/// compares the variant first. Hex digits sort like their values and the hyphens sit at fixed places, so
/// the fields compared as unsigned numbers in text order give the same answer without making the texts.
[[nodiscard]] inline bool uuidTextLess(const QUuid& a, const QUuid& b)
{
    if (a.data1 != b.data1)
        return a.data1 < b.data1;
    if (a.data2 != b.data2)
        return a.data2 < b.data2;
    if (a.data3 != b.data3)
        return a.data3 < b.data3;
    return std::lexicographical_compare(std::begin(a.data4), std::end(a.data4), std::begin(b.data4),
                                        std::end(b.data4));
}

/// By note id: the archive's profiles, the profile-set signature.
[[nodiscard]] inline bool profileOrder(const NoteRelationshipProfile& a, const NoteRelationshipProfile& b)
{
    return uuidTextLess(a.noteID, b.noteID);
}
/// By note id: the archive's archived sources.
[[nodiscard]] inline bool archivedSourceOrder(const NoteRelationshipArchivedSource& a,
                                              const NoteRelationshipArchivedSource& b)
{
    return uuidTextLess(a.noteID, b.noteID);
}
/// By id: the archive's relationships.
[[nodiscard]] inline bool relationshipIDOrder(const NoteRelationship& a, const NoteRelationship& b)
{
    return a.id < b.id;
}
/// Stronger first, equal strengths by id: the strongest are kept first when a note has too many.
[[nodiscard]] inline bool relationshipOrder(const NoteRelationship& a, const NoteRelationship& b)
{
    if (a.strength != b.strength)
        return a.strength > b.strength;
    return a.id < b.id;
}
/// A candidate profile with its score: higher score, then newer profile, then note id.
[[nodiscard]] inline bool scoredProfileOrder(const std::pair<NoteRelationshipProfile, double>& a,
                                             const std::pair<NoteRelationshipProfile, double>& b)
{
    if (a.second != b.second)
        return a.second > b.second;
    if (a.first.generatedAt != b.first.generatedAt)
        return a.first.generatedAt > b.first.generatedAt;
    return uuidTextLess(a.first.noteID, b.first.noteID);
}
/// Newest latest note, then more members, then id.
[[nodiscard]] inline bool topicCollectionOrder(const NoteTopicCollection& a, const NoteTopicCollection& b)
{
    const Date da = a.latestNote.displayDate();
    const Date db = b.latestNote.displayDate();
    if (da != db)
        return da > db;
    if (a.noteIDs.size() != b.noteIDs.size())
        return a.noteIDs.size() > b.noteIDs.size();
    return a.id < b.id;
}
/// Newest note first (its display date), then note id.
[[nodiscard]] inline bool noteRecencyOrder(const NoteRecord& a, const NoteRecord& b)
{
    const Date da = a.displayDate();
    const Date db = b.displayDate();
    if (da != db)
        return da > db;
    return uuidTextLess(a.id, b.id);
}
/// Stronger relationship, then newer note; no final tie-break, so equal matches keep the order they came in.
[[nodiscard]] inline bool relationshipMatchOrder(const NoteRelationshipMatch& a, const NoteRelationshipMatch& b)
{
    if (a.relationship.strength != b.relationship.strength)
        return a.relationship.strength > b.relationship.strength;
    return a.note.displayDate() > b.note.displayDate();
}
/// Most recently updated first; no final tie-break.
[[nodiscard]] inline bool relationshipInputOrder(const NoteRelationshipInput& a, const NoteRelationshipInput& b)
{
    return a.updatedAt > b.updatedAt;
}

/// Every list is sorted stably, in place. Records are large: their positions are sorted, then each record is
/// moved once.
template <class T, class Order>
void sortStably(QList<T>& list, Order order)
{
    if (list.size() < 32) {
        std::stable_sort(list.begin(), list.end(), order);
        return;
    }
    std::vector<qsizetype> positions(std::size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i)
        positions[std::size_t(i)] = i;
    const QList<T>& records = list;
    std::stable_sort(positions.begin(), positions.end(),
                     [&](qsizetype a, qsizetype b) { return order(records[a], records[b]); });
    QList<T> sorted;
    sorted.reserve(list.size());
    for (const qsizetype i : positions)
        sorted.push_back(std::move(list[i]));
    list = std::move(sorted);
}

} // namespace pinwharf
