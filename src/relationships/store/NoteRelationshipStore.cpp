/*
 * Holds the relationship archive in memory and keeps it in step with its file and the cloud copy.
 * The file is read and written on m_queue, and results are posted back to the GUI thread, where
 * the members are changed. Changes asked for before the first load wait in whenLoaded and run once
 * applyLoad has put the file's archive in place. A change then goes through assignArchive, which
 * raises the revision, and saveRelationshipArchive, which writes a snapshot. The merge hooks at
 * the end let the note store report merges and their undoing.
 */
#include "relationships/store/NoteRelationshipStore.h"

#include "platform/Characters.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Owned.h"
#include "platform/Parallel.h"
#include "platform/PendingWrites.h"
#include "platform/UserDefaults.h"
#include "relationships/NoteRelationshipInput.h"
#include "relationships/RelationshipOrderings.h"
#include "storage/DataDirectory.h"
#include "storage/NoteStore.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <algorithm>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcRelationships, "relationships")

namespace {

// Set by shared() and cleared by the destructor, so a later call to shared() builds a new store
// instead of returning a dangling pointer.
NoteRelationshipStore* g_sharedRelationshipStore = nullptr;

// Limits on the copy kept of a merged note: characters of title, characters of content, and number
// of tags.
constexpr qsizetype kArchivedTitleLength = 160;
constexpr qsizetype kArchivedContentLength = 600;
constexpr qsizetype kArchivedTagCount = 6;

/// The five fields a local refresh compares; the milestone and the update date do not count.
bool sameRelationshipContent(const NoteRelationshipArchive& a, const NoteRelationshipArchive& b)
{
    return a.profiles == b.profiles && a.relationships == b.relationships && a.archivedSources == b.archivedSources
        && a.archivedSourceDeletionDates == b.archivedSourceDeletionDates && a.topicPreviews == b.topicPreviews;
}

} // namespace

// Any service the environment leaves out gets a default object, so the shared pointers can be used
// without null checks. The default embedding store has no model.
NoteRelationshipStore::NoteRelationshipStore(Environment environment, QObject* parent)
    : QObject(parent), m_clock(environment.clock ? *environment.clock : Clock::shared()),
      m_defaults(environment.defaults ? *environment.defaults : UserDefaults::standard()),
      m_fileURL(QDir(environment.dataFolder.isEmpty() ? appDataDirectoryURL() : environment.dataFolder)
                    .filePath(QString::fromLatin1(fileName))),
      m_cloud(environment.cloud ? std::move(environment.cloud) : std::make_shared<UnavailableRelationshipCloudSync>()),
      m_contextExport(environment.contextExport ? std::move(environment.contextExport)
                                                : std::make_shared<ContextExportScheduler>()),
      m_agentAccess(environment.agentAccess ? std::move(environment.agentAccess)
                                            : std::make_shared<AgentAccessBridge>()),
      m_embeddings(environment.embeddings ? std::move(environment.embeddings)
                                          : std::make_shared<NoteEmbeddingStore>()),
      m_archive(NoteRelationshipArchive::empty()), m_queue(QStringLiteral("Pinwharf.relationship-persistence"), m_clock)
{
    // The queued job is empty; waiting for it gives the saves queued before it time to finish.
    PendingWrites::add(this, PendingWrites::Stage::stores, [this] { m_queue.sync([] {}); });
    resetBackoffOnce();
    RelationshipFileWriter copyWriter = environment.corruptCopyWriter
        ? std::move(environment.corruptCopyWriter)
        : RelationshipFileWriter([](const QString& path, const QByteArray& bytes) {
              return writeFileAtomically(path, bytes);
          });
    const QString path = m_fileURL;
    const Date now = m_clock.now();
    QPointer<NoteRelationshipStore> self(this);
    // The job captures values and a QPointer instead of `this`, since the store may be gone before
    // the file is read. The pointer is tested on the GUI thread, in the posted call.
    m_queue.async([self, path, now, copyWriter = std::move(copyWriter)] {
        RelationshipArchiveFileLoad load = readRelationshipArchiveFile(path, now, copyWriter);
        postToGuiThread([self, load = std::move(load)]() mutable {
            if (self)
                self->applyLoad(std::move(load));
        });
    });
}

NoteRelationshipStore::~NoteRelationshipStore()
{
    if (g_sharedRelationshipStore == this)
        g_sharedRelationshipStore = nullptr;
}

NoteRelationshipStore& NoteRelationshipStore::shared()
{
    if (!g_sharedRelationshipStore) {
        // Only the export and agent services are taken from the note store; the remaining fields
        // stay empty and get the constructor's defaults.
        NoteStoreNeighbours& neighbours = NoteStore::shared().neighbours();
        Environment environment;
        environment.contextExport = neighbours.contextExport;
        environment.agentAccess = neighbours.agentAccess;
        g_sharedRelationshipStore = new NoteRelationshipStore(std::move(environment));
    }
    return *g_sharedRelationshipStore;
}

// Clears the failure count a single time per defaults store. The flag set at the end makes later
// starts return early, so that failures recorded since then keep their waiting time.
void NoteRelationshipStore::resetBackoffOnce()
{
    const QString resetKey = QString::fromLatin1(batchedUpgradeBackoffResetKey);
    if (m_defaults.boolValue(resetKey).value_or(false))
        return;
    m_defaults.removeValue(QString::fromLatin1(failureCountKey));
    m_defaults.removeValue(QString::fromLatin1(lastFailureDateKey));
    m_defaults.setValue(resetKey, true);
}

void NoteRelationshipStore::applyLoad(RelationshipArchiveFileLoad load)
{
    if (load.wasUnreadable)
        qCWarning(lcRelationships).noquote() << "event=archive_unreadable" << load.failure;
    // From here on saveRelationshipArchive writes nothing, and no code here turns saving back on.
    // Changes still apply in memory.
    if (load.mustNotOverwrite) {
        m_mustNotOverwrite = true;
        qCCritical(lcRelationships).noquote() << "event=archive_not_kept saves=off";
    }
    if (load.rewriteError)
        qCWarning(lcRelationships).noquote()
            << "event=canonical_rewrite_failed error=" + QLatin1String(FileError::codeName(load.rewriteError->code));
    // Must be set before the waiting work runs: that work calls whenLoaded again through
    // setArchive or the save, and would otherwise be queued once more.
    m_isLoaded = true;
    // Assigned before the waiting work, which builds on m_archive. Without an archive in the load,
    // the store keeps the empty one it was made with.
    if (load.archive) {
        const bool hasRelationships = !load.archive->relationships.isEmpty();
        assignArchive(std::move(*load.archive));
        if (hasRelationships)
            setStatus(NoteRelationshipGenerationStatus::ready());
    }
    // Work may queue more work for after the load; it now runs at once.
    const QList<std::function<void()>> waiting = std::exchange(m_afterLoad, {});
    for (const std::function<void()>& work : waiting)
        work();
    // Sent last, so a coroutine waiting for it resumes with the queued changes already applied.
    Q_EMIT loaded();
}

// Runs the work immediately once loaded, otherwise keeps it in call order. Callers must therefore
// capture what they need by value, as their arguments may be gone by then.
void NoteRelationshipStore::whenLoaded(std::function<void()> work)
{
    if (m_isLoaded)
        work();
    else
        m_afterLoad.append(std::move(work));
}

// The signal is sent even for an equal archive, but the revision rises only on a real difference.
// syncRelationshipsWithNotes relies on that to notice changes made while it waited.
void NoteRelationshipStore::assignArchive(NoteRelationshipArchive archive)
{
    const bool differs = archive != m_archive;
    m_archive = std::move(archive);
    if (differs)
        ++m_archiveRevision;
    Q_EMIT archiveChanged();
}

void NoteRelationshipStore::setArchive(NoteRelationshipArchive archive)
{
    // Capturing `this` is enough here because the waiting list is a member and goes away with the
    // store.
    whenLoaded([this, archive = std::move(archive)]() mutable { assignArchive(std::move(archive)); });
}

void NoteRelationshipStore::setStatus(NoteRelationshipGenerationStatus status)
{
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

void NoteRelationshipStore::saveRelationshipArchive()
{
    whenLoaded([this] {
        // Checked inside the deferred work because only the load decides it.
        if (m_mustNotOverwrite)
            return;
        // Numbers each save so that the queue can skip stale ones. With saves 1, 2 and 3 queued in
        // quick succession, the jobs for 1 and 2 find 3 as the latest and return; only the third
        // writes. The job shares ownership of the counter, so it can read it even after the store
        // is gone.
        const quint64 number = ++*m_latestSave;
        QPointer<NoteRelationshipStore> self(this);
        m_queue.async([self, number, latest = m_latestSave, path = m_fileURL, archive = m_archive] {
            if (latest->load() != number)
                return; // A newer save is queued behind this one.
            std::optional<FileError> error;
            if (auto written = writeRelationshipArchiveFile(path, archive); !written)
                error = written.error();
            postToGuiThread([self, error] {
                if (self)
                    self->finishSave(error);
            });
        });
    });
}

// Reached once per write that was attempted; skipped saves do not report. The exports and syncs
// are started only after a successful write, so they are not set off by an archive that failed to
// reach the disk.
void NoteRelationshipStore::finishSave(const std::optional<FileError>& error)
{
    if (error) {
        qCWarning(lcRelationships).noquote()
            << "event=save_failed error=" + QLatin1String(FileError::codeName(error->code));
        return;
    }
    m_contextExport->scheduleExport();
    if (m_agentAccess->isActive())
        m_agentAccess->syncDeviceNotes();
    // With no stored choice, note sync counts as enabled. This call does not depend on isActive().
    if (readBoolDefault(m_defaults, QString::fromLatin1(noteSyncEnabledKey), true))
        m_agentAccess->syncCloudNotes();
}

void NoteRelationshipStore::refreshArchive(const QSet<QUuid>& validNoteIDs)
{
    whenLoaded([this, validNoteIDs] { refreshLoadedArchive(validNoteIDs); });
}

void NoteRelationshipStore::refreshLoadedArchive(const QSet<QUuid>& validNoteIDs)
{
    NoteRelationshipArchive result = m_archive.recomputeArchive(NoteRelationshipArchive::empty(), validNoteIDs);
    // Leaving early avoids a new update date, a file write and the syncs that follow it when
    // nothing of substance changed.
    if (sameRelationshipContent(result, m_archive))
        return;
    result.updatedAt = m_clock.now();
    assignArchive(std::move(result));
    saveRelationshipArchive();
}

// Refreshes the local archive, sends it to the cloud service and takes over the answer. If the
// store changed in the meantime, the answer is merged instead.
QCoro::Task<void> NoteRelationshipStore::syncRelationshipsWithNotes(QSet<QUuid> validNoteIDs)
{
    QPointer<NoteRelationshipStore> self(this);
    if (!m_isLoaded) {
        QCoro::Task<bool> loading = waitForSignal(this, &NoteRelationshipStore::loaded);
        co_await std::move(loading);
        if (!self)
            co_return;
    }
    // Called directly, as the load is known to be done by this point.
    refreshLoadedArchive(validNoteIDs);
    std::shared_ptr<RelationshipCloudSync> cloud = m_cloud;
    // Read after the refresh, which may raise the revision itself. If it is 7 here and a
    // generation chunk is merged during the exchange, it is 8 on return and the answer is
    // reconciled.
    const qint64 revisionSent = m_archiveRevision;
    QCoro::Task<std::expected<NoteRelationshipArchive, QString>> syncing =
        cloud->syncNoteRelationships(m_archive, validNoteIDs);
    std::expected<NoteRelationshipArchive, QString> synced = co_await std::move(syncing);
    // On failure the refreshed local archive stays as it is and the status does not change.
    if (!self || !synced)
        co_return;
    NoteRelationshipArchive result = std::move(*synced);
    if (m_archiveRevision != revisionSent) {
        // Changed during the exchange (a merge, its undo, a generation chunk): the returned archive lacks that
        // change, so it is reconciled with the current one instead of replacing it. The notes the current archive
        // names count as live: it was kept in line with the notes of its own time, which may be newer than ours.
        QSet<QUuid> liveNoteIDs = validNoteIDs;
        for (const NoteRelationshipProfile& profile : std::as_const(m_archive.profiles))
            liveNoteIDs.insert(profile.noteID);
        for (const NoteRelationship& relationship : std::as_const(m_archive.relationships)) {
            liveNoteIDs.insert(relationship.firstNoteID);
            liveNoteIDs.insert(relationship.secondNoteID);
        }
        for (const NoteRelationshipArchivedSource& source : std::as_const(m_archive.archivedSources))
            liveNoteIDs.insert(source.noteID);
        result = m_archive.recomputeArchive(result, liveNoteIDs);
    }
    // Read before the move below gives the archive away.
    const bool hasRelationships = !result.relationships.isEmpty();
    assignArchive(std::move(result));
    saveRelationshipArchive();
    if (hasRelationships)
        setStatus(NoteRelationshipGenerationStatus::ready());
}

QList<NoteRelationshipInput> NoteRelationshipStore::makeArchivedSourceInputs() const
{
    QList<NoteRelationshipInput> inputs;
    inputs.reserve(m_archive.archivedSources.size());
    for (const NoteRelationshipArchivedSource& source : m_archive.archivedSources)
        inputs.append(makeNoteRelationshipInput(source));
    return inputs;
}

// Records the notes that went into `combined`. Plain notes get a shortened copy; a note that is
// itself a combination gets none, and its original sources are moved to the new container. Merging
// A with M, made of B and C, into N stores A and points B and C at N; M is not stored.
void NoteRelationshipStore::archiveMergedSources(const QList<NoteRecord>& sources, const NoteRecord& combined,
                                                 NoteStore* noteStore)
{
    const Date now = m_clock.now();
    // The texts are read now: the note store drops the sources once the merge is done.
    QList<NoteRelationshipArchivedSource> made;
    QList<QUuid> regrouped;
    for (const NoteRecord& note : sources) {
        if (!note.originalSources.isEmpty()) {
            for (const NoteOriginalSource& original : note.originalSources)
                regrouped.append(original.id);
            continue;
        }
        NoteRelationshipArchivedSource source;
        source.noteID = note.id;
        source.title = firstCharacters(note.title, kArchivedTitleLength);
        // Without a note store the entry is kept with empty content.
        source.content = noteStore ? firstCharacters(noteStore->plainText(note), kArchivedContentLength) : QString();
        source.tags = note.tags.mid(0, kArchivedTagCount);
        source.createdAt = note.createdAt;
        source.updatedAt = note.displayDate();
        source.containerNoteID = combined.id;
        source.archivedAt = now;
        made.append(std::move(source));
    }
    whenLoaded([this, made = std::move(made), regrouped = std::move(regrouped), containerID = combined.id, now] {
        NoteRelationshipArchive next = m_archive;
        QHash<QUuid, qsizetype> indexByID;
        for (qsizetype i = 0; i < next.archivedSources.size(); ++i)
            indexByID.insert(next.archivedSources[i].noteID, i); // A repeated id keeps its last entry.
        for (const QUuid& id : regrouped) {
            // An original source with no archive entry is passed over, since there is no text here
            // to make one from.
            if (auto found = indexByID.constFind(id); found != indexByID.cend()) {
                next.archivedSources[*found].containerNoteID = containerID;
                next.archivedSources[*found].archivedAt = now;
            }
        }
        for (const NoteRelationshipArchivedSource& source : made) {
            if (auto found = indexByID.constFind(source.noteID); found != indexByID.cend()) {
                next.archivedSources[*found] = source;
            } else {
                // Recorded in the index at once, so that the same note appearing again replaces
                // this entry instead of adding a second.
                indexByID.insert(source.noteID, next.archivedSources.size());
                next.archivedSources.append(source);
            }
            // A note archived again must not stay marked as deleted.
            next.archivedSourceDeletionDates.remove(source.noteID);
        }
        // One entry per note id, sorted by the canonical id text.
        QList<NoteRelationshipArchivedSource> kept;
        kept.reserve(indexByID.size());
        for (auto it = indexByID.cbegin(); it != indexByID.cend(); ++it)
            kept.append(next.archivedSources[it.value()]);
        // The hash is walked in no fixed order; sorting makes the saved list the same for the same
        // entries.
        std::sort(kept.begin(), kept.end(), archivedSourceOrder);
        next.archivedSources = std::move(kept);
        next.updatedAt = now;
        assignArchive(std::move(next));
        saveRelationshipArchive();
    });
}

// Undoes archiveMergedSources for one container. If N is split back into A and M, the entry for A
// is dropped and those for B and C return to M. Entries of other containers are left alone.
void NoteRelationshipStore::releaseArchivedSources(const QUuid& combinedNoteID, const QList<NoteRecord>& restored)
{
    QSet<QUuid> restoredPlain;
    QHash<QUuid, QUuid> rehome;
    for (const NoteRecord& note : restored) {
        if (note.originalSources.isEmpty()) {
            restoredPlain.insert(note.id);
            continue;
        }
        for (const NoteOriginalSource& original : note.originalSources)
            if (!rehome.contains(original.id)) // The first combined note listing a source takes it.
                rehome.insert(original.id, note.id);
    }
    const Date now = m_clock.now();
    whenLoaded([this, combinedNoteID, restoredPlain = std::move(restoredPlain), rehome = std::move(rehome), now] {
        NoteRelationshipArchive next = m_archive;
        QList<NoteRelationshipArchivedSource> kept;
        kept.reserve(next.archivedSources.size());
        for (const NoteRelationshipArchivedSource& source : std::as_const(next.archivedSources)) {
            if (source.containerNoteID != combinedNoteID) {
                kept.append(source);
            } else if (restoredPlain.contains(source.noteID)) {
                // The entry is dropped by not adding it to `kept`, and the date records that it
                // was removed.
                next.archivedSourceDeletionDates.insert(source.noteID, now);
            } else if (auto home = rehome.constFind(source.noteID); home != rehome.cend()) {
                NoteRelationshipArchivedSource moved = source;
                moved.containerNoteID = *home;
                moved.archivedAt = now;
                kept.append(std::move(moved));
            } else {
                // Belongs to the split container but matches no restored note, so its copy is kept
                // rather than lost.
                kept.append(source);
            }
        }
        next.archivedSources = std::move(kept);
        next.updatedAt = now;
        assignArchive(std::move(next));
        saveRelationshipArchive();
    });
}

// Lists the notes related to `noteID` in relationshipMatchOrder. The profile is optional, while a
// related note missing from `notes` is left out. The maps hold pointers into `notes` and
// m_archive, so both must stay unchanged during the call; the matches get copies.
QList<NoteRelationshipMatch> NoteRelationshipStore::findMatches(const QUuid& noteID, const QList<NoteRecord>& notes,
                                                                qsizetype limit) const
{
    QHash<QUuid, const NoteRecord*> notesByID;
    notesByID.reserve(notes.size());
    for (const NoteRecord& note : notes)
        notesByID.insert(note.id, &note);
    QHash<QUuid, const NoteRelationshipProfile*> profilesByID;
    profilesByID.reserve(m_archive.profiles.size());
    for (const NoteRelationshipProfile& profile : m_archive.profiles)
        profilesByID.insert(profile.noteID, &profile);

    QList<NoteRelationshipMatch> matches;
    for (const NoteRelationship& relationship : m_archive.relationships) {
        QUuid other;
        // A pair is stored once, so the note may stand on either side.
        if (relationship.firstNoteID == noteID)
            other = relationship.secondNoteID;
        else if (relationship.secondNoteID == noteID)
            other = relationship.firstNoteID;
        else
            continue;
        const NoteRecord* note = notesByID.value(other);
        if (!note)
            continue;
        const NoteRelationshipProfile* profile = profilesByID.value(other);
        matches.append({*note, profile ? std::optional(*profile) : std::nullopt, relationship});
    }
    // Stable, so that matches which compare equal keep their archive order.
    std::stable_sort(matches.begin(), matches.end(), relationshipMatchOrder);
    // Cut after sorting, so the first matches in order are the ones kept. A negative limit returns
    // them all, and 0 returns none.
    if (limit >= 0 && matches.size() > limit)
        matches.resize(limit);
    return matches;
}

namespace {

// Passes merge events from the note store on to the relationship store. It does not own that
// store: once the store is destroyed the QPointer is null and the calls do nothing.
class StoreRelationshipHooks final : public NoteRelationshipHooks {
public:
    explicit StoreRelationshipHooks(NoteRelationshipStore& store) : m_store(&store) {}
    void archiveMergedSources(const QList<NoteRecord>& sources, const NoteRecord& merged, NoteStore& noteStore) override
    {
        if (m_store)
            m_store->archiveMergedSources(sources, merged, &noteStore);
    }
    void releaseArchivedSources(const QUuid& containerID, const QList<NoteRecord>& restored) override
    {
        if (m_store)
            m_store->releaseArchivedSources(containerID, restored);
    }

private:
    QPointer<NoteRelationshipStore> m_store;
};

} // namespace

std::shared_ptr<NoteRelationshipHooks> makeNoteRelationshipHooks(NoteRelationshipStore& store)
{
    return std::make_shared<StoreRelationshipHooks>(store);
}

} // namespace pinwharf
