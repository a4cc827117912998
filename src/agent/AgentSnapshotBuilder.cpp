/*
 * Produces the copy of the notes that agents read. On request, the source waits for a running disk
 * load, gathers notes, cached bodies, relationship archive and, for the iCloud library, deletion
 * dates into one value, and reserves a revision. A worker thread then builds and encodes the
 * payload from that value alone, without going back to the store. Within the build, note bodies
 * are decoded in parallel, and a body that is unavailable marks the payload as incomplete instead
 * of failing it.
 */
#include "agent/AgentSnapshotBuilder.h"

#include "platform/Json.h"
#include "platform/Owned.h"
#include "platform/Parallel.h"
#include "relationships/TopicCollections.h"
#include "storage/NoteStore.h"
#include "storage/ReviewSnapshot.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <algorithm>
#include <atomic>

namespace pinwharf {

namespace {

/// note id → (collection id → collection title), over the topic collections agent access sees.
QHash<QUuid, QMap<QString, QString>> collectionIndex(const AgentSnapshotInputs& inputs)
{
    // Built once for the whole pass, so each note needs a single lookup. A note may appear in
    // several collections; one in none has no entry and reads as an empty map.
    QHash<QUuid, QMap<QString, QString>> index;
    for (const NoteTopicCollection& collection : buildTopicCollections(inputs.archive, inputs.notes, false, false))
        for (const QUuid& id : collection.noteIDs)
            index[id].insert(collection.id, collection.title);
    return index;
}

// Picks the project whose handoff is mirrored: the one named in the handoff itself, otherwise the
// note's sole stored membership. With two stored memberships and no named project the choice is
// ambiguous and nothing is mirrored.
std::optional<ProjectHandoff> mirroredHandoff(const NoteRecord& note, const QMap<QString, QString>& memberships)
{
    std::optional<QString> project;
    if (note.projectHandoff && note.projectHandoff->projectID)
        project = note.projectHandoff->projectID;
    else if (note.collectionMemberships && note.collectionMemberships->size() == 1)
        project = note.collectionMemberships->firstKey();
    // The chosen project must also be among the collections just built for this note, so a stored
    // id whose collection no longer lists the note yields no handoff.
    if (!project || !memberships.contains(*project))
        return std::nullopt;
    std::optional<ProjectHandoff> handoff = note.resolveProjectHandoff(*project);
    // Writes the id back, since a project taken from the membership may not be named in the
    // handoff.
    if (handoff)
        handoff->projectID = *project;
    return handoff;
}

} // namespace

MirroredAgentNotes mirroredAgentNotes(const AgentSnapshotInputs& inputs)
{
    const QHash<QUuid, QMap<QString, QString>> index = collectionIndex(inputs);
    // Holds pointers into inputs.notes, which stays unchanged for the whole call. Leaving tutorial
    // notes out first gives the remaining ones consecutive indexes that match their output slots.
    QList<const NoteRecord*> sources;
    sources.reserve(inputs.notes.size());
    for (const NoteRecord& note : inputs.notes)
        if (!note.isTutorialDemo)
            sources.push_back(&note);

    MirroredAgentNotes mirrored;
    // The list gets its full size before the parallel part, and the raw pointer is taken once. The
    // slices then write to separate elements without calling into the shared list, which could
    // detach or reallocate it.
    mirrored.notes.resize(sources.size());
    AgentAccessNote* const slots = mirrored.notes.data();
    const Date archiveUpdatedAt = inputs.archive.updatedAt;
    // Shared by the slices, which only ever set it to false, so the order in which they do so does
    // not matter.
    std::atomic<bool> unpacked = true;
    // Notes whose review cache is stale are decoded from RTF, which is worth spreading over the cores.
    forEachSlice(sources.size(), 512, [&](qsizetype first, qsizetype last) {
        for (qsizetype i = first; i < last; ++i) {
            const NoteRecord& note = *sources[i];
            AgentAccessNote& out = slots[i];
            ReviewedBody body = reviewedBody(note, inputs.richTextDataByNoteID, inputs.plainTextByNoteID);
            if (body.reading == NoteBodyReading::unavailableNow)
                unpacked = false;
            out.id = note.id;
            out.title = note.title;
            out.text = std::move(body.text);
            out.tags = note.tags;
            out.updatedAt = Date(note.syncUpdatedAt);
            // value() returns a copy and does not insert, so the slices can read the shared index
            // at the same time.
            out.projectMemberships = index.value(note.id);
            // The later of the two dates counts: with the archive at 50 and the note at 80 the
            // result is 80.
            out.projectIndexUpdatedAt = std::max(archiveUpdatedAt, note.displayDate());
            out.projectHandoff = mirroredHandoff(note, out.projectMemberships);
        }
    });
    mirrored.complete = unpacked;
    return mirrored;
}

AgentResult<AgentSnapshotPayload> buildAgentSnapshotPayload(const AgentSnapshotInputs& inputs, qint64 revision,
                                                            std::optional<QString> name,
                                                            std::optional<AgentPermission> permission,
                                                            std::optional<QUuid> reminderDeviceID)
{
    AgentAccessSnapshot snapshot;
    snapshot.revision = revision;
    snapshot.name = std::move(name);
    MirroredAgentNotes notes = mirroredAgentNotes(inputs);
    snapshot.notes = std::move(notes.notes);
    // Absent deletions stay absent in the snapshot, which keeps "not supplied" distinct from an
    // empty map, meaning that no deletions are recorded.
    if (inputs.deletions) {
        QMap<QString, Date> deletions;
        for (auto it = inputs.deletions->cbegin(); it != inputs.deletions->cend(); ++it)
            deletions.insert(uuidString(it.key()), it.value());
        snapshot.deletions = std::move(deletions);
    }
    snapshot.permission = permission;
    snapshot.reminderDeviceID = reminderDeviceID;
    AgentResult<AgentSnapshotPayload> payload = AgentSnapshotSource::encodePayload(std::move(snapshot));
    // Only a successfully encoded payload can carry the mark; an encoding error is passed on as it
    // is.
    if (payload)
        payload->incomplete = !notes.complete;
    return payload;
}

NoteStoreSnapshotSource::NoteStoreSnapshotSource(NoteStore& notes, ArchiveSource archive,
                                                 std::shared_ptr<AgentCloudOwnerSource> cloud,
                                                 UserDefaults& defaults, const Clock& clock)
    : m_notes(&notes), m_archive(std::move(archive)), m_cloud(std::move(cloud)), m_defaults(defaults), m_clock(clock)
{
}

// Collects what the build needs from the store so that the worker does not have to reach into it.
// Deletions are left unset here; the caller adds them.
AgentSnapshotInputs NoteStoreSnapshotSource::gatherInputs(const NoteStore& notes, const NoteRelationshipArchive& archive)
{
    AgentSnapshotInputs inputs;
    inputs.notes = notes.notes();
    inputs.plainTextByNoteID = notes.reviewPlainTextByNoteID();
    inputs.richTextDataByNoteID = notes.reviewRichTextDataByNoteID();
    inputs.archive = archive;
    return inputs;
}

QCoro::Task<AgentResult<AgentSnapshotPayload>> NoteStoreSnapshotSource::makeSnapshotPayload(
    AgentLibrary library, std::optional<QString> accountID, std::optional<QString> name,
    std::optional<AgentPermission> permission, std::optional<QUuid> reminderDeviceID)
{
    const auto unavailable = [] { return std::unexpected(AgentAccessFailure(AgentAccessError::libraryUnavailable)); };
    // The notes may go away during the wait for the disk load, hence the second null test after
    // it.
    QPointer<NoteStore> notes = m_notes;
    if (notes && notes->isDiskLoadRunning()) {
        QCoro::Task<bool> loading = waitForSignal(notes.data(), &NoteStore::diskLoadApplied);
        co_await std::move(loading);
    }
    // Notes that are not the file's would mirror as "every note deleted".
    if (!notes || !notes->hasTrustedNotes())
        co_return unavailable();

    std::optional<DeletedNoteDates> deletions;
    // The iCloud library is refused when there is no account id or no deletion dates can be read
    // for it. Any other library goes on with deletions unset.
    if (library == AgentLibrary::iCloud) {
        if (accountID)
            deletions = m_cloud->readSyncedDeletionDates(*accountID);
        if (!deletions)
            co_return std::unexpected(AgentAccessFailure(AgentAccessError::iCloudUnavailable));
    }
    AgentSnapshotInputs inputs = gatherInputs(*notes, m_archive ? m_archive() : NoteRelationshipArchive::empty());
    inputs.deletions = std::move(deletions);
    // Taken before the build: a payload that is never sent has used its revision all the same.
    const qint64 revision = advanceRevision(m_defaults, m_clock);
    // The closure owns its inputs and captures neither this object nor the store, so the build
    // does not depend on either staying alive. Nothing after the wait uses them.
    QFuture<AgentResult<AgentSnapshotPayload>> building =
        QtConcurrent::run([inputs = std::move(inputs), revision, name = std::move(name), permission, reminderDeviceID] {
            return buildAgentSnapshotPayload(inputs, revision, name, permission, reminderDeviceID);
        });
    AgentResult<AgentSnapshotPayload> payload = co_await building;
    co_return payload;
}

} // namespace pinwharf
