// The note store's trash: trashing, restoring, expiry and the trash file.
#include "storage/NoteStore.h"

#include "platform/AppLanguage.h"
#include "storage/DataDirectory.h"
#include "storage/NoteOrder.h"
#include "storage/NotePersistenceLog.h"
#include "storage/NoteRecoveryFolder.h"
#include "storage/NoteTrashFile.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>

#include <algorithm>

namespace pinwharf {

namespace {

// Growing waits between retries of a failed trash write, picked by m_trashRetryAttempt, which
// starts again at 0 after a success.
const Backoff kTrashRetryBackoff({2, 4, 8, 16, 30});

} // namespace

void NoteTrashMaintenance::purgeExpiredTrash(NoteStore& store, bool persist, Date now)
{
    store.purgeExpiredTrash(persist, now);
}

void NoteTrashMaintenance::scheduleTrashExpiration(NoteStore& store) { store.scheduleTrashExpiration(); }

// Moves the notes into the trash and returns the ids actually moved; unknown ids are ignored. The
// trash write is queued before the save of the shortened note list is scheduled.
QSet<QUuid> NoteStore::trashNotes(const QSet<QUuid>& ids)
{
    if (!canMutateNotes())
        return {};
    QList<NoteRecord> collected;
    for (const NoteRecord& note : std::as_const(m_notes))
        if (ids.contains(note.id))
            collected.push_back(note);
    if (collected.isEmpty())
        return {};

    // One date for the whole batch, never earlier than the last sync update of any note in it.
    // With the clock at 100 and a note updated at 105, the deletion is dated 105, so it does not
    // look older than the edit.
    Date trashDate = m_clock.now();
    for (const NoteRecord& note : std::as_const(collected))
        trashDate = std::max(trashDate, Date(note.syncUpdatedAt));

    QSet<QUuid> moved;
    for (const NoteRecord& note : std::as_const(collected)) {
        moved.insert(note.id);
        // The note may have been restored and trashed again before its save finished. Without the
        // entry, the callback left by persistTrashOnceSaved does nothing.
        m_trashItemsAwaitingRestoreSave.remove(note.id);
    }
    addTrashItems(collected, trashDate);
    for (const QUuid& id : std::as_const(moved)) {
        dropTextCaches(id);
        m_deletedNoteDates.insert(id, trashDate);
    }

    QList<NoteRecord> remaining;
    remaining.reserve(m_notes.size() - collected.size());
    for (const NoteRecord& note : std::as_const(m_notes))
        if (!moved.contains(note.id))
            remaining.push_back(note);
    setNotes(std::move(remaining));
    reindexNotes();

    // Comes after setNotes, so the first remaining note is chosen from the new list; an emptied
    // list clears the selection.
    if (m_selectedNoteID && moved.contains(*m_selectedNoteID))
        setSelectedNoteID(m_notes.isEmpty() ? std::nullopt : std::optional<QUuid>(m_notes.constFirst().id));
    scheduleSave();
    return moved;
}

void NoteStore::addTrashItems(const QList<NoteRecord>& notes, Date trashDate)
{
    // No write is requested here, as persistTrash below writes the final list anyway.
    purgeExpiredTrash(false, m_clock.now());
    QSet<QUuid> ids;
    for (const NoteRecord& note : notes)
        ids.insert(note.id);
    QList<NoteTrashItem> items = m_trashItems;
    // An id appears once in the trash: an older item for the same note gives way to the new one.
    items.removeIf([&](const NoteTrashItem& item) { return ids.contains(item.note.id); });
    for (const NoteRecord& note : notes)
        items.push_back({note, trashDate});
    sortIntoTrashOrder(items);
    setTrashItems(std::move(items));
    persistTrash();
}

// Drops expired items and deletes their attachment files, but only files nothing else refers to.
// All paths in use must be collected before the first removal, since notes and trash items can
// share a file.
void NoteStore::purgeExpiredTrash(bool persist, Date now)
{
    const bool anyExpired =
        std::any_of(m_trashItems.cbegin(), m_trashItems.cend(), [&](const NoteTrashItem& i) { return i.isExpired(now); });
    if (!anyExpired)
        return;

    QSet<QString> inUse;
    for (const NoteRecord& note : std::as_const(m_notes)) {
        collectStoragePaths(note, inUse);
        // Inline bytes are moved to the id-named file at the next save: that name is taken too.
        for (const NoteAttachment& attachment : note.attachments)
            if (!attachment.data.isEmpty())
                inUse.insert(attachmentRelativePath(
                    attachment.id, attachmentFileExtension(attachment.filename, attachment.contentType)));
    }
    QSet<QString> candidates;
    QList<NoteTrashItem> kept;
    for (const NoteTrashItem& item : std::as_const(m_trashItems)) {
        if (item.isExpired(now)) {
            collectStoragePaths(item.note, candidates);
        } else {
            collectStoragePaths(item.note, inUse);
            kept.push_back(item);
        }
    }
    // These notes are in the trash file until their restore is saved, so their files have to
    // survive too.
    for (const NoteTrashItem& item : std::as_const(m_trashItemsAwaitingRestoreSave))
        collectStoragePaths(item.note, inUse);
    collectUndoableMergePaths(inUse);

    [[maybe_unused]] const QString folder = attachmentsDirectoryURL();
    for (const QString& path : std::as_const(candidates)) {
        if (inUse.contains(path))
            continue;
        if (const auto file = attachmentFileURL(path))
            QFile::remove(*file);
    }

    setTrashItems(std::move(kept));
    if (persist)
        persistTrash();
}

// Writes a snapshot of the trash on the queue and renews the expiry timer. Restored notes still
// waiting for their save are included, so the file can hold more items than m_trashItems. If the
// write fails, the same snapshot goes to the recovery folder.
void NoteStore::persistTrash()
{
    scheduleTrashExpiration();
    QList<NoteTrashItem> items = m_trashItems;
    if (!m_trashItemsAwaitingRestoreSave.isEmpty()) {
        QSet<QUuid> held;
        for (const NoteTrashItem& item : std::as_const(items))
            held.insert(item.note.id);
        // An id in both collections is written once, with the item from m_trashItems.
        for (const NoteTrashItem& item : std::as_const(m_trashItemsAwaitingRestoreSave))
            if (!held.contains(item.note.id))
                items.push_back(item);
        sortIntoTrashOrder(items);
    }
    const QString path = m_paths.trashNotes;
    const NoteRecoveryFolder recovery(m_paths.recoveryFolder());
    QPointer<NoteStore> self(this);
    m_queue.async([self, items = std::move(items), path, recovery] {
        std::optional<QString> error;
        if (auto written = writeTrashFile(items, path); !written) {
            error = written.error().message();
            writeTrashLatestUnsaved(recovery, items);
        }
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self, error] {
                    // Delivered through the event loop of the store, so the retry state and error
                    // message are changed on the store's own thread.
                    if (self)
                        self->handleTrashWriteResult(error);
                },
                Qt::QueuedConnection);
    });
}

void NoteStore::handleTrashWriteResult(const std::optional<QString>& error)
{
    if (!error) {
        m_trashRetryTimer.cancel();
        m_trashRetryAttempt = 0;
        if (m_trashWriteFailure) {
            // Clears the visible error only if it is the one set by the trash. A different
            // persistence error that has replaced it stays.
            if (m_localPersistenceError == m_trashWriteFailure)
                setLocalPersistenceError(std::nullopt);
            m_trashWriteFailure.reset();
        }
        return;
    }
    qCCritical(lcNotePersistence).noquote() << "Saving trash failed:" << *error;
    // The notes are already gone from "notes.json": the failure must stay visible until a write succeeds.
    if (!m_trashWriteFailure)
        ++m_trashWriteFailureEpisode;
    m_trashWriteFailure = L(QStringLiteral("废纸篓保存失败，将自动重试。"));
    setLocalPersistenceError(m_trashWriteFailure);
    // One retry at a time. Further failures while the timer runs neither add a timer nor advance
    // the backoff.
    if (m_trashRetryTimer.isActive())
        return;
    const double delay = kTrashRetryBackoff.delayForAttempt(m_trashRetryAttempt);
    ++m_trashRetryAttempt;
    QPointer<NoteStore> self(this);
    // The retry calls persistTrash again and so writes the trash as it is by then, not the
    // snapshot that failed.
    m_trashRetryTimer = m_clock.schedule(delay, this, [self] {
        if (self)
            self->persistTrash();
    });
}

// Keeps a single timer, aimed at the earliest expiry, and cancels the previous one, so it can be
// called after any change to the trash.
void NoteStore::scheduleTrashExpiration()
{
    m_trashExpirationTimer.cancel();
    if (m_trashItems.isEmpty())
        return;
    Date earliest = m_trashItems.first().expiresAt();
    for (const NoteTrashItem& item : std::as_const(m_trashItems))
        earliest = std::min(earliest, item.expiresAt());
    // Overdue items fire at once: expiry 90 with the clock at 100 gives 0, not -10.
    const double delay = std::max(0.0, earliest - m_clock.now());
    QPointer<NoteStore> self(this);
    m_trashExpirationTimer = m_clock.schedule(delay, this, [self, earliest] {
        // The purge deletes files judging by the notes in memory, so it must not run before
        // loading has finished or on a corrupted archive. No new timer is set on this path.
        if (!self || !self->m_diskLoadCompleted || self->m_dataHealthState == DataHealthState::archiveCorrupted)
            return;
        // Fired for `earliest`: never purge with a clock reading that rounds just short of it.
        self->purgeExpiredTrash(true, std::max(self->m_clock.now(), earliest));
        self->scheduleTrashExpiration();
    });
}

// Purging comes first, so an item that has just expired cannot be restored. Returns false when
// nothing qualifies, including when a live note already has the id.
bool NoteStore::restoreFromTrash(const QSet<QUuid>& ids)
{
    if (!canMutateNotes())
        return false;
    const Date now = m_clock.now();
    purgeExpiredTrash(true, now);

    QList<NoteTrashItem> restorable;
    for (const NoteTrashItem& item : std::as_const(m_trashItems))
        if (ids.contains(item.note.id) && !noteByID(item.note.id))
            restorable.push_back(item);
    if (restorable.isEmpty())
        return false;

    QList<NoteRecord> restored;
    QSet<QUuid> restoredIDs;
    for (const NoteTrashItem& item : std::as_const(restorable)) {
        NoteRecord note = item.note;
        // Takes the later of the two known deletion dates: recorded 120 and item 110 give 120. The
        // recorded date must be read before it is removed below.
        const Date deletion = std::max(m_deletedNoteDates.value(note.id, item.deletedAt), item.deletedAt);
        note.markChangedKeepingDisplayDate(now, deletion);
        m_deletedNoteDates.remove(note.id);
        restoredIDs.insert(note.id);
        // Until "notes.json" holds the note, the trash file keeps it.
        m_trashItemsAwaitingRestoreSave.insert(note.id, item);
        restored.push_back(std::move(note));
    }

    QList<NoteRecord> notes = restored + m_notes;
    setNotes(std::move(notes));
    reindexNotes();
    QList<NoteRecord> sorted = m_notes;
    sortIntoNoteOrder(sorted);
    setNotes(std::move(sorted));
    reindexNotes();
    // Selects the first restored note in trash order, which need not be the first in the sorted
    // list.
    setSelectedNoteID(restored.first().id);

    QList<NoteTrashItem> items = m_trashItems;
    items.removeIf([&](const NoteTrashItem& item) { return ids.contains(item.note.id); });
    setTrashItems(std::move(items));
    // Runs after the awaiting entries were added, so this write still contains the restored notes.
    // They leave the file only once persistTrashOnceSaved sees their save succeed; until then they
    // are never absent from both files.
    persistTrash();
    scheduleSave();
    persistTrashOnceSaved(restoredIDs);
    return true;
}

// Registers a callback per note, so one failed save does not hold back the others. Success drops
// the entry and rewrites the trash file; failure registers again while the note exists.
void NoteStore::persistTrashOnceSaved(const QSet<QUuid>& restoredIDs)
{
    QPointer<NoteStore> self(this);
    for (const QUuid& id : restoredIDs) {
        whenNotePersisted(id, [self, id](bool saved) {
            if (!self || !self->m_trashItemsAwaitingRestoreSave.contains(id))
                return;
            if (saved) {
                self->m_trashItemsAwaitingRestoreSave.remove(id);
                self->persistTrash();
            } else if (self->noteByID(id)) {
                // The save failed or was dropped; wait for the retry.
                self->persistTrashOnceSaved({id});
            } else {
                // The note is no longer in the store, so there is no save left to wait for. The
                // entry goes without a new trash write.
                self->m_trashItemsAwaitingRestoreSave.remove(id);
            }
        });
    }
}

} // namespace pinwharf
