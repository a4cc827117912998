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
    /// The versions this result holds that count as seen here once it is applied: the downloads, and what
    /// was saved other than the notes as they were handed in.
    NoteDeletionDates versionsToConfirm;
    /// The conflict copies this exchange made.
    QList<QUuid> conflictCopyIDs;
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

/// Whether both sides of a note are to be kept: the server reported a conflict for it, or it holds an edit
/// made here after the version last confirmed here (`confirmed`: note id → that version's `syncUpdatedAt`)
/// while the remote version also changed since then, or loses to it.
[[nodiscard]] bool keepsBothSides(const NoteRecord& local, const NoteRecord& remote, const QSet<QUuid>& conflictIDs,
                                  const NoteDeletionDates& confirmed);

/// For every note whose both sides are kept (`keepsBothSides`) and whose user content differs, a copy of the
/// side that loses the merge, at most one per note id in `copies`. A copy has a new id, the title +
/// "（冲突副本）", is unpinned and updated at `now`.
void makeConflictCopies(const QList<NoteRecord>& localNotes, const QList<NoteRecord>& remoteNotes,
                        const QSet<QUuid>& conflictIDs, const NoteDeletionDates& confirmed,
                        QHash<QUuid, NoteRecord>& copies, Date now);

/// The local notes, each whose both sides are kept replaced by the side that wins the merge with the tags of
/// both and pinned when either is; when that differs from the winner it is changed at `now`, the shown date
/// kept, so that it wins on every computer.
[[nodiscard]] QList<NoteRecord> joinBothSides(const QList<NoteRecord>& localNotes, const QList<NoteRecord>& remoteNotes,
                                              const QSet<QUuid>& conflictIDs, const NoteDeletionDates& confirmed,
                                              Date now);

/// Equal sync stamps are one version: a note is uploaded only when the server lacks it or holds an older one.
[[nodiscard]] bool shouldUploadNote(const NoteRecord& note, const FetchedNotes& fetched);
[[nodiscard]] bool shouldUploadDeletion(const QUuid& id, Date deletedAt, const FetchedNotes& fetched);
/// The notes and deletion dates the server lacks, in their order.
[[nodiscard]] NoteCloudSnapshot makeUploadSnapshot(const QList<NoteRecord>& notes, const NoteDeletionDates& deletions,
                                                   const FetchedNotes& fetched);

} // namespace pinwharf
