/*
 * Decides, without touching the database, how the notes on this computer and a download from the
 * server become one set, and which part of that set goes back up. The functions share no state:
 * what one pass learned travels through the arguments, and all outcomes rest on comparing sync
 * stamps, where a tie leaves the local note in place. Conflict copies have to be made from the
 * untouched local list, because joining may already replace a local note with the remote text. The
 * joined list then goes into the merge, and the merged notes and deletions are what the upload
 * choice expects.
 */
#include "cloud/NoteSyncMerge.h"

#include "model/Tags.h"
#include "storage/NoteOrder.h"

#include <algorithm>

namespace pinwharf {

std::optional<NoteCreationSource> effectiveCreationSource(const NoteRecord& note)
{
    if (note.creationSource)
        return note.creationSource;
    if (note.wasCreatedByAgent.value_or(false))
        return NoteCreationSource::agent;
    // Returning nothing instead of a default lets callers go on to another record that may know
    // the source.
    return std::nullopt;
}

namespace {

QByteArray attachmentBytesForComparison(const NoteAttachment& attachment)
{
    // Bytes already in memory win over the file. A file that cannot be read compares as empty, so
    // against a remote attachment with bytes the notes count as different.
    if (!attachment.data.isEmpty() || !attachment.storagePath)
        return attachment.data;
    return readAttachmentFileInside(*attachment.storagePath).value_or(QByteArray());
}

} // namespace

bool userContentDiffers(const NoteRecord& local, const NoteRecord& remote)
{
    if (local.title != remote.title || local.richTextData != remote.richTextData ||
        local.attachments.size() != remote.attachments.size())
        return true;
    // Attachments are compared by position, so the same ones in another order count as a
    // difference. The size check above keeps the index valid for both lists, and comparing ids
    // first avoids needless file reads.
    for (qsizetype i = 0; i < local.attachments.size(); ++i) {
        const NoteAttachment& a = local.attachments.at(i);
        const NoteAttachment& b = remote.attachments.at(i);
        if (a.id != b.id || attachmentBytesForComparison(a) != attachmentBytesForComparison(b))
            return true;
    }
    return false;
}

NoteCloudSnapshot mergeFetchedNotes(const QList<NoteRecord>& notes, const NoteDeletionDates& localDeletions,
                                    const FetchedNotes& fetched)
{
    auto [merged, deletions] = mergeRemoteNotes(
        notes, fetched.snapshot.notes, localDeletions, fetched.snapshot.deletions,
        [](const NoteRecord& n) { return n.id; }, [](const NoteRecord& n) { return Date(n.syncUpdatedAt); });
    // Collected from the local notes before the merge result is walked, since a remote version
    // that replaced a local one may carry no source.
    QHash<QUuid, NoteCreationSource> knownSources;
    for (const NoteRecord& note : notes)
        if (std::optional<NoteCreationSource> source = effectiveCreationSource(note))
            knownSources.insert(note.id, *source);
    for (NoteRecord& note : merged) {
        if (note.creationSource)
            continue;
        if (note.wasCreatedByAgent.value_or(false)) {
            note.creationSource = NoteCreationSource::agent;
        } else if (const auto known = knownSources.constFind(note.id); known != knownSources.cend()) {
            note.creationSource = known.value();
        } else if (const auto meta = fetched.metadataByNoteID.constFind(note.id);
                   meta != fetched.metadataByNoteID.cend()) {
            note.creationSource = effectiveCreationSource(meta.value());
        }
    }
    // The merge returns local notes first and new remote ones after them, so the order has to be
    // restored here.
    sortIntoNoteOrder(merged);
    NoteCloudSnapshot snapshot;
    snapshot.notes = std::move(merged);
    snapshot.deletions = std::move(deletions);
    snapshot.decodeIssues = fetched.snapshot.decodeIssues;
    return snapshot;
}

bool keepsBothSides(const NoteRecord& local, const NoteRecord& remote, const QSet<QUuid>& conflictIDs,
                    const NoteDeletionDates& confirmed)
{
    if (conflictIDs.contains(local.id))
        return true;
    const auto seen = confirmed.constFind(local.id);
    if (seen == confirmed.cend() || seen.value() == Date(local.syncUpdatedAt))
        return false;
    // With 10 confirmed and a local edit at 12, a remote stamp of 10 is a plain local edit and
    // gives false, while 11 means both sides changed and gives true. The second test catches a
    // local stamp of 8 against a remote one still at 10, where the local edit would otherwise be
    // lost.
    return seen.value() != Date(remote.syncUpdatedAt) || Date(remote.syncUpdatedAt) > Date(local.syncUpdatedAt);
}

namespace {

// The pointers refer into the given list, which must outlive the result and stay unmodified. For a
// repeated id the last note wins.
QHash<QUuid, const NoteRecord*> notesByID(const QList<NoteRecord>& notes)
{
    QHash<QUuid, const NoteRecord*> byID;
    byID.reserve(notes.size());
    for (const NoteRecord& note : notes)
        byID.insert(note.id, &note);
    return byID;
}

// Must match the strict comparison in the merge, or the copy would be made of the winning side.
bool localLosesTo(const NoteRecord& local, const NoteRecord& remote)
{
    return Date(remote.syncUpdatedAt) > Date(local.syncUpdatedAt);
}

} // namespace

void makeConflictCopies(const QList<NoteRecord>& localNotes, const QList<NoteRecord>& remoteNotes,
                        const QSet<QUuid>& conflictIDs, const NoteDeletionDates& confirmed,
                        QHash<QUuid, NoteRecord>& copies, Date now)
{
    if (remoteNotes.isEmpty())
        return;
    const QHash<QUuid, const NoteRecord*> remoteByID = notesByID(remoteNotes);
    for (const NoteRecord& local : localNotes) {
        // The key is the original note's id, not the copy's, so a further call with the same hash
        // keeps the first copy.
        if (copies.contains(local.id))
            continue;
        const auto found = remoteByID.constFind(local.id);
        if (found == remoteByID.cend())
            continue;
        const NoteRecord& remote = *found.value();
        if (!keepsBothSides(local, remote, conflictIDs, confirmed) || !userContentDiffers(local, remote))
            continue;
        // At equal stamps the local note wins, so the remote one is copied.
        const NoteRecord& base = localLosesTo(local, remote) ? local : remote;
        NoteRecord copy = base.conflictCopy(now);
        std::optional<NoteCreationSource> source = effectiveCreationSource(base);
        if (!source)
            source = effectiveCreationSource(local);
        if (!source)
            source = effectiveCreationSource(remote);
        copy.creationSource = source;
        copies.insert(local.id, std::move(copy));
    }
}

QList<NoteRecord> joinBothSides(const QList<NoteRecord>& localNotes, const QList<NoteRecord>& remoteNotes,
                                const QSet<QUuid>& conflictIDs, const NoteDeletionDates& confirmed, Date now)
{
    QList<NoteRecord> notes = localNotes;
    if (remoteNotes.isEmpty())
        return notes;
    const QHash<QUuid, const NoteRecord*> remoteByID = notesByID(remoteNotes);
    // Works on its own list, so the caller's notes keep their content for conflict copies.
    for (NoteRecord& local : notes) {
        const auto found = remoteByID.constFind(local.id);
        if (found == remoteByID.cend())
            continue;
        const NoteRecord& remote = *found.value();
        if (!keepsBothSides(local, remote, conflictIDs, confirmed))
            continue;
        const bool remoteWins = localLosesTo(local, remote);
        const NoteRecord& winner = remoteWins ? remote : local;
        const NoteRecord& loser = remoteWins ? local : remote;
        NoteRecord joined = winner;
        joined.tags = normalizeTags(winner.tags + loser.tags);
        // A tag only the losing side's AI added stays automatic; one either side set by hand stays the user's.
        for (const QString& tag : loser.automaticallyGeneratedTags)
            if (!winner.tags.contains(tag) && !joined.automaticallyGeneratedTags.contains(tag))
                joined.automaticallyGeneratedTags.push_back(tag);
        joined.isPinned = winner.isPinned || loser.isPinned;
        // The winner as it is needs nothing: the merge takes it.
        if (joined.tags == winner.tags && joined.isPinned == winner.isPinned &&
            joined.automaticallyGeneratedTags == winner.automaticallyGeneratedTags)
            continue;
        // The later stamp of both sides is passed along because the clock here may lag behind
        // another computer's, and the joined note is uploaded only if it is strictly later than
        // the server's.
        joined.markChangedKeepingDisplayDate(now, std::max(Date(local.syncUpdatedAt), Date(remote.syncUpdatedAt)));
        local = std::move(joined);
    }
    return notes;
}

bool shouldUploadNote(const NoteRecord& note, const FetchedNotes& fetched)
{
    if (fetched.unreadableNoteIDs.contains(note.id)) {
        const auto record = fetched.recordsByNoteID.constFind(note.id);
        if (record == fetched.recordsByNoteID.cend())
            return false;
        // An unreadable record is replaced only when its date is present and strictly older;
        // without a date its age is unknown and it is left alone.
        const std::optional<Date> remoteDate = record->dateField(cloudnotes::updatedAtKey);
        return remoteDate && *remoteDate < Date(note.syncUpdatedAt);
    }
    // The metadata covers live remote notes only. A note the server holds just as a deletion
    // marker therefore counts as lacking and is uploaded, having outlived that marker in the
    // merge.
    const auto remote = fetched.metadataByNoteID.constFind(note.id);
    if (remote == fetched.metadataByNoteID.cend())
        return true;
    // What differs at equal stamps is either this computer's bookkeeping or the other side's equal claim: sent
    // every pass, each side would overwrite the other for ever and neither would ever take the other's.
    return Date(note.syncUpdatedAt) > Date(remote->syncUpdatedAt);
}

bool shouldUploadDeletion(const QUuid& id, Date deletedAt, const FetchedNotes& fetched)
{
    if (fetched.unreadableNoteIDs.contains(id)) {
        const auto record = fetched.recordsByNoteID.constFind(id);
        if (record == fetched.recordsByNoteID.cend())
            return false;
        const std::optional<Date> remoteDate = record->dateField(cloudnotes::updatedAtKey);
        return remoteDate && *remoteDate < deletedAt;
    }
    // The date of a live remote note is not checked here: a deletion still present after the merge
    // is already at least as late as that note.
    const auto remote = fetched.snapshot.deletions.constFind(id);
    return remote == fetched.snapshot.deletions.cend() || deletedAt > remote.value();
}

NoteCloudSnapshot makeUploadSnapshot(const QList<NoteRecord>& notes, const NoteDeletionDates& deletions,
                                     const FetchedNotes& fetched)
{
    NoteCloudSnapshot snapshot;
    // Nothing compares the two inputs with each other; the merge leaves no id both as a note and
    // as a deletion.
    for (const NoteRecord& note : notes)
        if (shouldUploadNote(note, fetched))
            snapshot.notes.push_back(note);
    for (auto it = deletions.cbegin(); it != deletions.cend(); ++it)
        if (shouldUploadDeletion(it.key(), it.value(), fetched))
            snapshot.deletions.insert(it.key(), it.value());
    return snapshot;
}

} // namespace pinwharf
