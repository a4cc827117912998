// The note store's save path: scheduling, completion, retries, waiters and the review snapshot.
#include "storage/NoteStore.h"

#include "platform/AppLanguage.h"
#include "platform/FreedMemory.h"
#include "platform/Owned.h"
#include "platform/StartupTiming.h"
#include "storage/AgentInboxJournal.h"
#include "storage/AgentWriteContract.h"
#include "storage/DataDirectory.h"
#include "storage/NoteBodyText.h"
#include "storage/NotePersistenceLog.h"
#include "storage/NoteRecoveryFolder.h"
#include "storage/ReviewSnapshot.h"
#include "storage/RichTextSupport.h"
#include "platform/UserDefaults.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFile>
#include <QtCore/QFutureWatcher>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

namespace pinwharf {

namespace {

const Backoff kRetryBackoff({2, 4, 8, 16, 30});

} // namespace

void NoteStore::scheduleLocalPersistence()
{
    if (m_diskLoadRunning) {
        m_needsSaveAfterDiskLoad = true;
        return;
    }
    NoteArchivePersistenceCoordinator::Request request{m_notes, m_deletedNoteDates, m_pendingAttachmentDeletionPaths,
                                                       m_localRevision};
    QPointer<NoteStore> self(this);
    m_coordinator->schedule(std::move(request), [self](const NoteArchivePersistenceCoordinator::Result& result) {
        if (self)
            self->handlePersistenceResult(result);
    });
}

void NoteStore::flushPendingWrites()
{
    m_coordinator->writePendingRequestNow();
}

void NoteStore::scheduleCloudSync()
{
    if (!notebody::readBoolDefault(QStringLiteral("Pinwharf.sync.notes.enabled"), true))
        return;
    QPointer<NoteStore> self(this);
    m_cloudSyncDebouncer->trigger([self] {
        if (self)
            detach(self->syncWithCloud());
    });
}

QCoro::Task<void> NoteCloudSync::syncWithCloud(NoteStore&, std::optional<QString>) { co_return; }

void NoteCloudSync::setCloudSyncEnabled(NoteStore& store, bool enabled)
{
    UserDefaults::standard().setValue(QStringLiteral("Pinwharf.sync.notes.enabled"), enabled);
    store.setCloudStatus(LocalizedText(enabled ? QStringLiteral("等待同步") : QStringLiteral("已关闭")));
}

QCoro::Task<void> NoteStore::syncWithCloud(std::optional<QString> account)
{
    // The neighbour stays alive for the whole sync even if it is replaced meanwhile.
    std::shared_ptr<NoteCloudSync> cloud = m_neighbours.cloudSync;
    QCoro::Task<void> syncing = cloud->syncWithCloud(*this, std::move(account));
    co_await std::move(syncing);
}

void NoteStore::setCloudSyncEnabled(bool enabled) { m_neighbours.cloudSync->setCloudSyncEnabled(*this, enabled); }

std::optional<DeletedNoteDates> NoteStore::readSyncedDeletionDates(const std::optional<QString>& account) const
{
    return m_neighbours.cloudSync->readSyncedDeletionDates(*this, account);
}

void NoteStore::cancelScheduledCloudSync() { m_cloudSyncDebouncer->cancel(); }

void NoteStore::resumeArticleImports() { m_neighbours.articleImports->resumeArticleImports(*this); }

void NoteStore::handlePersistenceResult(const NoteArchivePersistenceCoordinator::Result& result)
{
    const qint64 revision = result.request.revision;
    if (result.error) {
        if (revision == m_localRevision)
            resumePersistenceWaiters(revision, {});
        qCCritical(lcNotePersistence).noquote()
            << QStringLiteral("Saving notes failed (revision: %1, domain: %2, code: %3): %4")
                   .arg(revision)
                   .arg(result.error->domain)
                   .arg(result.error->code)
                   .arg(result.error->description);
        handleSaveFailure(result.error->description, revision);
        return;
    }

    QSet<QUuid> written;
    written.reserve(result.persistedNotes.size());
    for (const NoteRecord& note : result.persistedNotes)
        written.insert(note.id);
    resumePersistenceWaiters(revision, written);
    if (revision != m_localRevision)
        return;

    confirmAgentWrites(written);
    m_persistenceRetryTimer.cancel();
    m_persistenceRetryAttempt = 0;
    // A trash write that still fails keeps its message up.
    setLocalPersistenceError(m_trashWriteFailure);
    m_localDataHealthState = DataHealthState::healthy;
    refreshDataHealthState();
    // A cloud result replaces the notes without a new revision and queues its own write; this older
    // snapshot must not take them back. That write moves the bytes again and carries the outside notes.
    const bool notesReplacedMeanwhile = m_notes != result.request.notes;
    if (result.shouldUpdateInMemory && !notesReplacedMeanwhile) {
        setNotes(result.persistedNotes);
        reindexNotes();
    }
    m_neighbours.contextExport->scheduleExport();
    if (m_neighbours.agentAccess->isActive())
        m_neighbours.agentAccess->syncDeviceNotes();
    if (notesReplacedMeanwhile)
        return;
    m_coordinator->acknowledgeExternalNotes(written);
    deleteUnusedAttachmentFiles(result);
}

void NoteStore::confirmAgentWrites(const QSet<QUuid>& written)
{
    QList<QUuid> confirmed;
    for (auto it = m_pendingAgentWriteTargets.constBegin(); it != m_pendingAgentWriteTargets.constEnd(); ++it) {
        const bool deletion = m_pendingAgentWriteOperations.value(it.key()) == QStringLiteral("delete");
        if (deletion != written.contains(it.value()))
            confirmed.push_back(it.key());
    }
    if (confirmed.isEmpty())
        return;
    // Answers before the removal: a kill in between leaves an answered request, which the next pass only
    // removes, rather than a removed request that never got its answer.
    const QSet<QUuid> confirmedIDs(confirmed.cbegin(), confirmed.cend());
    QList<AgentOperationStatus> answers;
    const Date now = m_clock.now();
    for (const QUuid& requestID : std::as_const(confirmed)) {
        AgentOperationStatus status;
        status.requestID = requestID;
        status.operation = m_pendingAgentWriteOperations.value(requestID, QStringLiteral("noteWrite"));
        status.status = AgentOperationStatusKind::applied;
        status.noteID = m_pendingAgentWriteTargets.value(requestID);
        status.message = QStringLiteral("已写入文珞随手记");
        status.updatedAt = now;
        if (const auto audit = m_pendingAgentWriteAudits.constFind(requestID); audit != m_pendingAgentWriteAudits.constEnd())
            status.audit = *audit;
        answers.push_back(status);
        m_pendingAgentWriteTargets.remove(requestID);
        m_pendingAgentWriteOperations.remove(requestID);
        m_pendingAgentWriteAudits.remove(requestID);
    }
    SharedNoteInbox::recordAgentOperationStatuses(m_dataFolder, answers);
    if (SharedNoteInbox::removeNoteWriteRequestsCoordinated(m_dataFolder, confirmedIDs)) {
        [[maybe_unused]] auto dropped = AgentInboxJournal::drop(m_dataFolder, confirmedIDs);
    }
}

void NoteStore::deleteUnusedAttachmentFiles(const NoteArchivePersistenceCoordinator::Result& result)
{
    deleteUnusedAttachmentFiles(result.request.attachmentPathsToDelete, result.persistedNotes);
}

void NoteStore::deleteUnusedAttachmentFiles(QSet<QString> paths, const QList<NoteRecord>& savedNotes)
{
    if (paths.isEmpty())
        return;
    // Trashed notes and the sources of a merge that can still be undone share files with live ones; a file
    // any of them names stays.
    QSet<QString> inUse;
    for (const NoteRecord& note : savedNotes)
        collectStoragePaths(note, inUse);
    for (const NoteTrashItem& item : std::as_const(m_trashItems))
        collectStoragePaths(item.note, inUse);
    collectUndoableMergePaths(inUse);
    for (const QString& path : std::as_const(paths)) {
        if (inUse.contains(path))
            continue;
        if (const auto file = attachmentFileURL(path))
            QFile::remove(*file);
        m_pendingAttachmentDeletionPaths.remove(path);
    }
}

QCoro::Task<bool> NoteStore::waitForNotePersistence(QUuid noteID)
{
    QCoro::Task<bool> waiting = waitForNotePersistence(noteID, CancellationToken());
    co_return co_await std::move(waiting);
}

QCoro::Task<bool> NoteStore::waitForNotePersistence(QUuid noteID, CancellationToken token)
{
    auto persisted = std::make_shared<bool>(false);
    // Armed at once, while the store is sure to be there.
    QCoro::Task<bool> waiting =
        waitUnlessCancelled(std::move(token), [this, noteID, persisted](QObject*, std::function<void()> wake) {
            whenNotePersisted(noteID, [persisted, wake = std::move(wake)](bool ok) {
                *persisted = ok;
                wake();
            });
            return std::function<void()>();
        });
    const bool answered = co_await std::move(waiting);
    co_return answered && *persisted;
}

void NoteStore::whenNotePersisted(const QUuid& noteID, std::function<void(bool)> done)
{
    m_persistenceWaiters.push_back({m_localRevision, noteID, std::move(done)});
}

void NoteStore::resumePersistenceWaiters(qint64 revision, const QSet<QUuid>& written)
{
    std::vector<Waiter> due;
    std::vector<Waiter> rest;
    for (Waiter& waiter : m_persistenceWaiters)
        (waiter.revision <= revision ? due : rest).push_back(std::move(waiter));
    m_persistenceWaiters = std::move(rest);
    for (Waiter& waiter : due)
        waiter.resume(written.contains(waiter.noteID));
}

void NoteStore::handleSaveFailure(const QString& message, qint64 revision)
{
    if (revision != m_localRevision)
        return;
    // A save still under way when recovery mode began: its failure keeps the state and the message of the
    // file that cannot be read, and nothing is retried until a load has read the file. The edit it carried
    // lives only in memory now, so it is copied aside all the same.
    if (m_localDataHealthState == DataHealthState::archiveCorrupted) {
        writeUnsavedSnapshot();
        return;
    }
    QString text = L(QStringLiteral("保存失败，将自动重试：%@"));
    text.replace(QStringLiteral("%@"), message);
    setLocalPersistenceError(text);
    m_localDataHealthState = DataHealthState::localWriteFailed;
    refreshDataHealthState();
    writeUnsavedSnapshot();

    m_persistenceRetryTimer.cancel();
    const double delay = kRetryBackoff.delayForAttempt(m_persistenceRetryAttempt);
    ++m_persistenceRetryAttempt;
    QPointer<NoteStore> self(this);
    m_persistenceRetryTimer = m_clock.schedule(delay, this, [self, revision] {
        if (self && self->m_localRevision == revision)
            self->scheduleLocalPersistence();
    });
}

void NoteStore::writeUnsavedSnapshot()
{
    const NoteRecoveryFolder recovery(m_paths.recoveryFolder());
    m_queue.async([recovery, notes = m_notes] { recovery.writeLatestUnsaved(notes); });
}

void NoteStore::publishReviewSnapshot(ReviewSnapshot snapshot, quint64 generation)
{
    const StartupPhase phase("review_snapshot_publish");
    m_reviewableNoteIDs = std::move(snapshot.reviewableNoteIDs);
    m_reviewPlainTextByNoteID = std::move(snapshot.plainTextByNoteID);
    m_reviewRichTextDataByNoteID = std::move(snapshot.richTextDataByNoteID);
    ++m_reviewSnapshotVersion;
    m_publishedReviewRebuildGeneration = generation;
    Q_EMIT reviewSnapshotChanged();
}

void NoteStore::scheduleReviewSnapshotRebuild()
{
    QHash<QUuid, QString> seedTexts = m_reviewPlainTextByNoteID;
    QHash<QUuid, PackedBytes> seedData = m_reviewRichTextDataByNoteID;
    // Texts the GUI thread decoded since the last snapshot; merged into the seeds on the worker, so the
    // seed tables are not copied here.
    QList<std::pair<QUuid, PlainCacheEntry>> freshTexts;
    for (auto it = m_plainTextCache.constBegin(); it != m_plainTextCache.constEnd(); ++it) {
        const auto index = m_notesByID.constFind(it.key());
        if (index == m_notesByID.constEnd() || m_notes.at(*index).richTextData != it->data)
            continue;
        const auto seeded = seedData.constFind(it.key());
        const auto seededText = seedTexts.constFind(it.key());
        if (seeded != seedData.constEnd() && *seeded == it->data && seededText != seedTexts.constEnd()
            && (seededText->constData() == it->text.constData() || *seededText == it->text))
            continue;
        freshTexts.push_back({it.key(), *it});
    }
    const quint64 generation = ++m_reviewRebuildGeneration;
    m_reviewRebuildTimer.cancel();
    QPointer<NoteStore> self(this);
    m_reviewRebuildTimer = m_clock.schedule(
        reviewSnapshotDelaySeconds, this,
        [self, generation, seedTexts = std::move(seedTexts), seedData = std::move(seedData),
         freshTexts = std::move(freshTexts)] {
            if (!self || self->m_reviewRebuildGeneration != generation)
                return;
            // Taken now, not when scheduled: every change of the notes schedules anew, so they are the same
            // notes, and a waiting (or cancelled) timer holding a share of them would make the next edit copy
            // every note.
            const QList<NoteRecord> notes = self->m_notes;
            // The worker only builds. The result comes back through a watcher owned by the store on this thread,
            // so nothing off this thread touches the store or a pointer to it, and a store gone meanwhile
            // takes the watcher with it.
            NoteStore* store = self.data();
            auto* watcher = new QFutureWatcher<ReviewSnapshot>(store);
            QObject::connect(watcher, &QFutureWatcherBase::finished, store, [store, watcher, generation] {
                watcher->deleteLater();
                // A cancelled future finishes without a result to take.
                if (store->m_reviewRebuildGeneration != generation || watcher->future().resultCount() == 0)
                    return;
                store->publishReviewSnapshot(watcher->future().takeResult(), generation);
            });
            watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
                                                 [notes, seedTexts, seedData, freshTexts]() mutable {
                const StartupPhase building("review_snapshot_build");
                for (const auto& [id, entry] : freshTexts) {
                    seedTexts.insert(id, entry.text);
                    seedData.insert(id, entry.data);
                }
                // Mostly unseeded (the first build after a load): every body is decoded, on several threads.
                const bool decodesMost = seedData.size() * 2 < notes.size();
                ReviewSnapshot snapshot = ReviewSnapshot::build(
                    notes, seedTexts, seedData, [](const QByteArray& rtf) { return notebody::plainText(rtf); });
                // Their heaps keep what those decodes freed unless it is given back.
                if (decodesMost)
                    releaseFreedMemory();
                return snapshot;
            }));
        });
}

} // namespace pinwharf
