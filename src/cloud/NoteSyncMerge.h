#pragma once

#include "cloud/NoteCloudRecords.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>

#include <utility>

namespace pinwharf {

using NoteDeletionDates = QHash<QUuid, Date>;

/// The result of a fetch, of an upload choice or of a whole note sync.
struct NoteCloudSnapshot {
    QList<NoteRecord> notes;
    NoteDeletionDates deletions;
    QList<CloudRecordDecodeIssue> decodeIssues;
    QList<CloudRecordFailure> recordFailures;
    std::optional<QString> agentAccountID;
    /// Notes of the input edited here in a way the server never confirmed (see `ConfirmedNoteVersions`).
    QSet<QUuid> unconfirmedEditIDs;
};

/// What a fetch learned about the server's notes.
struct FetchedNotes {
    NoteCloudSnapshot snapshot;
    /// Cloud metadata of every live remote note: cached entries not downloaded, and every accepted download.
    QHash<QUuid, NoteRecord> metadataByNoteID;
    /// The latest record object received per note, deletion markers and unreadable records included.
    QHash<QUuid, CloudRecord> recordsByNoteID;
    QSet<QUuid> unreadableNoteIDs;
};

/// `creationSource`, else `agent` for a note created by an agent, else none.
[[nodiscard]] std::optional<NoteCreationSource> effectiveCreationSource(const NoteRecord& note);

/// Whether two notes differ in what the user wrote: title, body and attachments (ids and bytes; a local
/// attachment's bytes come from its file).
[[nodiscard]] bool userContentDiffers(const NoteRecord& local, const NoteRecord& remote);

/// Merges two item sets with deletion dates as tombstones. A remote item replaces a local one only when its
/// date is strictly later; a deletion removes an item dated at or before it; a surviving item drops its
/// deletion. Items come back local ones first, in their order, then new remote ones.
template <class Item, class IdOf, class DateOf>
[[nodiscard]] std::pair<QList<Item>, NoteDeletionDates>
mergeRemoteNotes(const QList<Item>& local, const QList<Item>& remote, const NoteDeletionDates& localDeletions,
                 const NoteDeletionDates& remoteDeletions, IdOf idOf, DateOf dateOf)
{
    NoteDeletionDates deletions = localDeletions;
    for (auto it = remoteDeletions.cbegin(); it != remoteDeletions.cend(); ++it) {
        const auto known = deletions.constFind(it.key());
        if (known == deletions.cend() || it.value() > known.value())
            deletions.insert(it.key(), it.value());
    }
    QList<Item> items;
    items.reserve(local.size() + remote.size());
    QHash<QUuid, qsizetype> indexByID;
    indexByID.reserve(local.size() + remote.size());
    auto store = [&](const Item& item) {
        const QUuid id = idOf(item);
        const auto found = indexByID.constFind(id);
        if (found == indexByID.cend()) {
            indexByID.insert(id, items.size());
            items.push_back(item);
        } else if (!(dateOf(items.at(found.value())) >= dateOf(item))) {
            items[found.value()] = item;
        }
    };
    for (const Item& item : local)
        store(item);
    for (const Item& item : remote)
        store(item);
    QList<Item> kept;
    kept.reserve(items.size());
    for (const Item& item : items) {
        const auto deleted = deletions.constFind(idOf(item));
        if (deleted != deletions.cend() && deleted.value() >= dateOf(item))
            continue;
        kept.push_back(item);
    }
    for (const Item& item : kept)
        deletions.remove(idOf(item));
    return {std::move(kept), std::move(deletions)};
}

/// Merges the notes with a fetch, fills absent creation sources and sorts into the note order.
[[nodiscard]] NoteCloudSnapshot mergeFetchedNotes(const QList<NoteRecord>& notes, const NoteDeletionDates& localDeletions,
                                                  const FetchedNotes& fetched);

/// The copies that keep both sides of a note, at most one per note id in `copies`:
/// - a note in `conflictIDs` whose user content differs on the two sides: a copy of the side that loses the merge;
/// - a local note that loses to a later remote version while it holds an edit the server never confirmed
///   (`unconfirmedIDs`), when its user content differs: a copy of the local note.
/// A copy has a new id, the title + "（冲突副本）", is unpinned and updated at `now`.
void makeConflictCopies(const QList<NoteRecord>& localNotes, const QList<NoteRecord>& remoteNotes,
                        const QSet<QUuid>& conflictIDs, const QSet<QUuid>& unconfirmedIDs,
                        QHash<QUuid, NoteRecord>& copies, Date now);

[[nodiscard]] bool shouldUploadNote(const NoteRecord& note, const FetchedNotes& fetched);
[[nodiscard]] bool shouldUploadDeletion(const QUuid& id, Date deletedAt, const FetchedNotes& fetched);
/// The notes and deletion dates the server lacks, in their order.
[[nodiscard]] NoteCloudSnapshot makeUploadSnapshot(const QList<NoteRecord>& notes, const NoteDeletionDates& deletions,
                                                   const FetchedNotes& fetched);

} // namespace pinwharf
