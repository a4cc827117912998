#include "cloud/NoteSyncMerge.h"

#include "storage/NoteOrder.h"

namespace pinwharf {

std::optional<NoteCreationSource> effectiveCreationSource(const NoteRecord& note)
{
    if (note.creationSource)
        return note.creationSource;
    if (note.wasCreatedByAgent.value_or(false))
        return NoteCreationSource::agent;
    return std::nullopt;
}

namespace {

QByteArray attachmentBytesForComparison(const NoteAttachment& attachment)
{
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
    sortIntoNoteOrder(merged);
    NoteCloudSnapshot snapshot;
    snapshot.notes = std::move(merged);
    snapshot.deletions = std::move(deletions);
    snapshot.decodeIssues = fetched.snapshot.decodeIssues;
    return snapshot;
}

void makeConflictCopies(const QList<NoteRecord>& localNotes, const QList<NoteRecord>& remoteNotes,
                        const QSet<QUuid>& conflictIDs, const QSet<QUuid>& unconfirmedIDs,
                        QHash<QUuid, NoteRecord>& copies, Date now)
{
    if (remoteNotes.isEmpty())
        return;
    QHash<QUuid, const NoteRecord*> remoteByID;
    remoteByID.reserve(remoteNotes.size());
    for (const NoteRecord& note : remoteNotes)
        remoteByID.insert(note.id, &note);
    for (const NoteRecord& local : localNotes) {
        if (copies.contains(local.id))
            continue;
        const auto found = remoteByID.constFind(local.id);
        if (found == remoteByID.cend())
            continue;
        const NoteRecord& remote = *found.value();
        const bool localLoses = Date(remote.syncUpdatedAt) > Date(local.syncUpdatedAt);
        const NoteRecord* base = nullptr;
        if (conflictIDs.contains(local.id))
            base = localLoses ? &local : &remote;
        else if (localLoses && unconfirmedIDs.contains(local.id))
            base = &local;
        if (!base || !userContentDiffers(local, remote))
            continue;
        NoteRecord copy = base->conflictCopy(now);
        std::optional<NoteCreationSource> source = effectiveCreationSource(*base);
        if (!source)
            source = effectiveCreationSource(local);
        if (!source)
            source = effectiveCreationSource(remote);
        copy.creationSource = source;
        copies.insert(local.id, std::move(copy));
    }
}

bool shouldUploadNote(const NoteRecord& note, const FetchedNotes& fetched)
{
    if (fetched.unreadableNoteIDs.contains(note.id)) {
        const auto record = fetched.recordsByNoteID.constFind(note.id);
        if (record == fetched.recordsByNoteID.cend())
            return false;
        const std::optional<Date> remoteDate = record->dateField(cloudnotes::updatedAtKey);
        return remoteDate && *remoteDate < Date(note.syncUpdatedAt);
    }
    const auto remote = fetched.metadataByNoteID.constFind(note.id);
    if (remote == fetched.metadataByNoteID.cend())
        return true;
    if (Date(note.syncUpdatedAt) == Date(remote->syncUpdatedAt)) {
        // Most notes carry no attachment bytes or paths: compare them as they are, without a copy.
        const bool plain = std::ranges::all_of(note.attachments, [](const NoteAttachment& a) {
            return a.data.isEmpty() && !a.storagePath;
        });
        return plain ? !(note == remote.value()) : !(cloudMetadata(note) == remote.value());
    }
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
    const auto remote = fetched.snapshot.deletions.constFind(id);
    return remote == fetched.snapshot.deletions.cend() || deletedAt > remote.value();
}

NoteCloudSnapshot makeUploadSnapshot(const QList<NoteRecord>& notes, const NoteDeletionDates& deletions,
                                     const FetchedNotes& fetched)
{
    NoteCloudSnapshot snapshot;
    for (const NoteRecord& note : notes)
        if (shouldUploadNote(note, fetched))
            snapshot.notes.push_back(note);
    for (auto it = deletions.cbegin(); it != deletions.cend(); ++it)
        if (shouldUploadDeletion(it.key(), it.value(), fetched))
            snapshot.deletions.insert(it.key(), it.value());
    return snapshot;
}

} // namespace pinwharf
