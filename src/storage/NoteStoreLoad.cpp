// The note store's disk load, recovery mode and health state.
#include "storage/NoteStore.h"

#include "platform/LocalizedText.h"
#include "platform/FreedMemory.h"
#include "platform/Parallel.h"
#include "platform/StartupTiming.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteOrder.h"
#include "storage/NotePersistenceLog.h"
#include "storage/ReviewSnapshot.h"

#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

#include <algorithm>
#include <optional>
#include <utility>

namespace pinwharf {

void NoteStore::startDiskLoad()
{
    if (m_diskLoadRunning)
        return;
    m_diskLoadRunning = true;
    const quint64 generation = ++m_diskLoadGeneration;
    QPointer<NoteStore> self(this);
    auto loader = std::make_shared<NoteDiskLoader>(m_paths, m_clock);
    auto prepare = m_prepareDataDirectory;
    auto inbox = m_neighbours.sharedInbox;
    const QString dataFolder = m_dataFolder;
    const bool firstLoad = !m_diskLoadCompleted;
    QThreadPool::globalInstance()->start([self, generation, loader, prepare, inbox, dataFolder, firstLoad] {
        DiskLoadResult result =
            loader->readArchiveFromDisk(prepare, [&] {
                return inbox ? inbox->importPendingNotes(dataFolder) : SharedNoteInbox::ImportOutcome{};
            });
        // The first load also builds the review snapshot here, once the notes are handed over, instead of when
        // the rebuild the apply schedules comes due: that rebuild then publishes it as it is, on time.
        std::optional<QList<NoteRecord>> sources;
        if (firstLoad && result.notes && !result.notes->isEmpty()) {
            // In the order the apply puts them in (it then finds them sorted), so the snapshot lists them so too.
            sortIntoNoteOrder(*result.notes);
            sources = *result.notes;
        }
        // The file's bytes and each note's parse are freed by now, much of it in the decoding threads' heaps:
        // give those pages back instead of keeping the load's peak resident for the whole session.
        releaseFreedMemory();
        // The rebuild the apply left pending, and when it comes due; set on the GUI thread, read only there.
        struct Pending {
            std::optional<quint64> generation;
            double due = 0;
        };
        auto pending = std::make_shared<Pending>();
        postToGuiThread([self, generation, pending, result = std::move(result)]() mutable {
            if (!self || self->m_diskLoadGeneration != generation)
                return;
            self->applyDiskLoadResult(std::move(result));
            if (self->isReviewRebuildPending()) {
                pending->generation = self->m_reviewRebuildGeneration;
                pending->due = self->m_clock.monotonic() + reviewSnapshotDelaySeconds;
            }
        });
        if (!sources)
            return;
        // It overlaps the GUI thread's apply and first paints of the list: those go first.
        ReviewSnapshot snapshot;
        runAtUtilityPriority([&] {
            const StartupPhase building("review_snapshot_build");
            snapshot = ReviewSnapshot::build(*sources, {}, {}, [](const QByteArray& rtf) { return notebody::plainText(rtf); });
        });
        // What the snapshot was made from, to tell on the GUI thread whether the store still holds these notes.
        struct Source {
            QUuid id;
            QString title;
            PackedBytes body;
        };
        QList<Source> made;
        made.reserve(sources->size());
        for (const NoteRecord& note : std::as_const(*sources))
            made.push_back({note.id, note.title, note.richTextData});
        sources.reset();
        releaseFreedMemory();
        postToGuiThread([self, pending, made = std::move(made), snapshot = std::move(snapshot)]() mutable {
            // Only in place of the apply's own rebuild while it waits: a later change, or a build under way,
            // stands.
            if (!self || !pending->generation || self->m_reviewRebuildGeneration != *pending->generation
                || !self->m_reviewRebuildTimer.isActive())
                return;
            const QList<NoteRecord>& notes = self->m_notes;
            if (notes.size() != made.size())
                return;
            for (qsizetype i = 0; i < notes.size(); ++i) {
                const NoteRecord& note = notes.at(i);
                const Source& source = made.at(i);
                if (note.id != source.id || note.title != source.title || !(note.richTextData == source.body))
                    return; // the apply left some out or added some
            }
            const quint64 rebuild = *pending->generation;
            NoteStore* store = self.data();
            self->m_reviewRebuildTimer.cancel();
            self->m_reviewRebuildTimer = self->m_clock.schedule(
                std::max(0.0, pending->due - self->m_clock.monotonic()), store,
                [store, rebuild, snapshot = std::move(snapshot)]() mutable {
                    if (store->m_reviewRebuildGeneration != rebuild)
                        return;
                    store->publishReviewSnapshot(std::move(snapshot), rebuild);
                });
        });
    });
}

void NoteStore::applyDiskLoadResult(DiskLoadResult result)
{
    const StartupPhase phase("apply_loaded_notes");
    const bool wasLoaded = m_diskLoadCompleted;
    const bool wasTrusted = hasTrustedNotes();
    if (!wasLoaded)
        m_coordinator->setKnownNotesFileState(result.notesFileState);
    m_diskLoadCompleted = true;
    m_lastLoadedFileState = result.notesFileState;
    m_unreportedRejectedSharedNotes += result.rejectedSharedNotes;
    if (result.refusedShareFile)
        m_unreportedRefusedShareFile = result.refusedShareFile;
    m_shareInboxPostponed = result.shareInboxPostponed;

    if (result.archiveCorrupted) {
        // Only a load leaves recovery mode: a retry of an earlier failed save must not take it out again.
        m_persistenceRetryTimer.cancel();
        m_persistenceRetryAttempt = 0;
        m_localDataHealthState = DataHealthState::archiveCorrupted;
        refreshDataHealthState();
        setLocalPersistenceError(LocalizedText::withLocalizedArgs(
            QStringLiteral("本地随手记文件读取失败，原文件已保留：%@"),
            {result.archiveFailureReason.value_or(QStringLiteral("未知错误"))}));
        finishDiskLoad(result);
        Q_EMIT diskLoadApplied();
        return;
    }

    m_localDataHealthState = DataHealthState::healthy;
    refreshDataHealthState();
    if (result.didImportSharedNotes)
        m_hasUnreportedSharedNoteImport = true;

    // The file vanished under a running store: what memory holds is the only copy left, so keep it and
    // write it back rather than starting from an empty list.
    const bool fileVanished = wasLoaded && !result.notes && result.shouldCreateInitialNote
        && (!m_notes.isEmpty() || !m_trashItems.isEmpty() || !m_deletedNoteDates.isEmpty());
    const bool replaceFromFile = m_localRevision == 0 && !fileVanished;

    if (replaceFromFile) {
        QList<NoteTrashItem> trash = result.trashItems;
        sortIntoTrashOrder(trash);
        setTrashItems(std::move(trash));
        m_deletedNoteDates = result.deletedNoteDates;
    } else {
        QList<NoteTrashItem> trash = m_trashItems;
        QSet<QUuid> held;
        for (const NoteTrashItem& item : std::as_const(trash))
            held.insert(item.note.id);
        bool added = false;
        for (const NoteTrashItem& item : std::as_const(result.trashItems)) {
            if (!held.contains(item.note.id)) {
                held.insert(item.note.id);
                trash.push_back(item);
                added = true;
            }
        }
        if (added) {
            sortIntoTrashOrder(trash);
            setTrashItems(std::move(trash));
        }
        for (auto it = result.deletedNoteDates.constBegin(); it != result.deletedNoteDates.constEnd(); ++it) {
            const auto present = m_deletedNoteDates.constFind(it.key());
            if (present == m_deletedNoteDates.constEnd() || it.value() > *present)
                m_deletedNoteDates.insert(it.key(), it.value());
        }
    }

    if (fileVanished) {
        qCWarning(lcNotePersistence) << "event=notes_file_vanished kept_notes=" << m_notes.size();
        if (canMutateNotes())
            scheduleSave();
    } else if (result.notes && m_localRevision == 0) {
        bool hasInlineBytes = false;
        bool anyDeleted = false;
        for (const NoteRecord& note : std::as_const(*result.notes)) {
            for (const NoteAttachment& attachment : std::as_const(note.attachments))
                hasInlineBytes = hasInlineBytes || !attachment.data.isEmpty();
            anyDeleted = anyDeleted || isDeletedByRecord(note.id, note.syncUpdatedAt, m_deletedNoteDates);
        }
        QList<NoteRecord> notes;
        if (!anyDeleted) {
            // The usual load: every note stays, so the list is taken as it is rather than copied.
            for (const NoteRecord& note : std::as_const(*result.notes))
                m_deletedNoteDates.remove(note.id);
            notes = std::move(*result.notes);
        } else {
            notes.reserve(result.notes->size());
            for (NoteRecord& note : *result.notes) {
                if (isDeletedByRecord(note.id, note.syncUpdatedAt, m_deletedNoteDates))
                    continue;
                // Changed after its deletion (restored before the records were written): the note wins.
                m_deletedNoteDates.remove(note.id);
                notes.push_back(std::move(note));
            }
        }
        setNotes(std::move(notes));
        reindexNotes();
        QList<NoteRecord> sorted = m_notes;
        sortIntoNoteOrder(sorted);
        setNotes(std::move(sorted));
        reindexNotes();
        m_neighbours.tutorialSeeder->seedOnboardingNotes(*this);
        applySelectionRule();
        if (hasInlineBytes)
            scheduleLocalPersistence();
    } else if (result.notes) {
        QSet<QUuid> held;
        for (const NoteRecord& note : std::as_const(m_notes))
            held.insert(note.id);
        QList<NoteRecord> notes = m_notes;
        for (const NoteRecord& note : std::as_const(*result.notes)) {
            if (held.contains(note.id) || isDeletedByRecord(note.id, note.syncUpdatedAt, m_deletedNoteDates))
                continue;
            m_deletedNoteDates.remove(note.id);
            notes.push_back(note);
        }
        if (notes.size() != m_notes.size()) {
            setNotes(std::move(notes));
            reindexNotes();
            QList<NoteRecord> sorted = m_notes;
            sortIntoNoteOrder(sorted);
            setNotes(std::move(sorted));
            reindexNotes();
            applySelectionRule();
        }
    } else if (result.shouldCreateInitialNote) {
        setNotes({});
        reindexNotes();
        m_neighbours.tutorialSeeder->seedOnboardingNotes(*this);
        if (m_notes.isEmpty() && canMutateNotes()) {
            NoteRecord note;
            note.richTextData = notebody::richTextData(AttributedText());
            insertNote(note);
        }
    } else {
        setNotes({});
        reindexNotes();
        m_neighbours.tutorialSeeder->seedOnboardingNotes(*this);
        if (m_notes.isEmpty()) {
            setNotes({NoteRecord()});
            reindexNotes();
        }
        if (!m_selectedNoteID && !m_notes.isEmpty())
            setSelectedNoteID(m_notes.constFirst().id);
    }

    // The trash file still names notes "notes.json" holds again.
    if (result.droppedTrashCopiesOfLiveNotes && canMutateNotes())
        persistTrash();
    finishDiskLoad(result);
    Q_EMIT diskLoadApplied();
    if (!wasTrusted)
        Q_EMIT notesTrusted();
}

void NoteStore::applySelectionRule()
{
    if (m_pendingOpenNoteID && noteByID(*m_pendingOpenNoteID)) {
        setSelectedNoteID(m_pendingOpenNoteID);
        return;
    }
    if (!m_selectedNoteID)
        setSelectedNoteID(m_notes.isEmpty() ? std::nullopt : std::optional<QUuid>(m_notes.constFirst().id));
}

void NoteStore::finishDiskLoad(const DiskLoadResult& result)
{
    m_diskLoadRunning = false;
    if (m_needsSaveAfterDiskLoad) {
        m_needsSaveAfterDiskLoad = false;
        if (result.archiveCorrupted)
            resumePersistenceWaiters(m_localRevision, {});
        else
            scheduleLocalPersistence();
    }
    if (result.archiveCorrupted)
        return;
    if (m_dataHealthState != DataHealthState::archiveCorrupted) {
        m_neighbours.trashMaintenance->purgeExpiredTrash(*this, true, m_clock.now());
        m_neighbours.trashMaintenance->scheduleTrashExpiration(*this);
    }
    m_neighbours.articleImports->resumeArticleImports(*this);
    m_neighbours.agentWriteInbox->processAgentWriteInbox(*this);
    if (!m_didScheduleInitialContextExport) {
        m_didScheduleInitialContextExport = true;
        m_neighbours.contextExport->scheduleExport();
    }
}

void NoteStore::refreshDataHealthState()
{
    DataHealthState state = DataHealthState::healthy;
    if (m_localDataHealthState == DataHealthState::localWriteFailed)
        state = DataHealthState::localWriteFailed;
    else if (m_localDataHealthState == DataHealthState::archiveCorrupted)
        state = DataHealthState::archiveCorrupted;
    else if (m_cloudDataHealthState == DataHealthState::cloudSyncPartial)
        state = DataHealthState::cloudSyncPartial;
    else if (m_cloudDataHealthState == DataHealthState::cloudConflict)
        state = DataHealthState::cloudConflict;
    else if (m_localDataHealthState == DataHealthState::localWritePending)
        state = DataHealthState::localWritePending;
    m_dataHealthState = state;
    Q_EMIT dataHealthStateChanged();
}

void NoteStore::reloadIfNotesFileChanged(bool force)
{
    if (m_diskLoadRunning)
        return;
    if (force || m_shareInboxPostponed || m_localDataHealthState == DataHealthState::archiveCorrupted) {
        startDiskLoad();
        return;
    }
    const auto state = NoteArchivePersistenceCoordinator::fileState(m_paths.notes);
    if (!state) {
        startDiskLoad();
        return;
    }
    if (state == m_lastLoadedFileState || state == m_coordinator->knownNotesFileState()) {
        m_neighbours.agentWriteInbox->processAgentWriteInbox(*this);
        return;
    }
    startDiskLoad();
}

} // namespace pinwharf
