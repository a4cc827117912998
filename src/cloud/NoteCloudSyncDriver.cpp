#include "cloud/NoteCloudSyncDriver.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Owned.h"
#include "platform/Placeholders.h"
#include "platform/Timing.h"
#include "platform/UserDefaults.h"
#include "storage/NoteBodyText.h"
#include "storage/NoteOrder.h"
#include "storage/NoteStore.h"
#include "storage/NoteTrashItem.h"

#include <QtCore/QPointer>

#include <algorithm>
#include <utility>

namespace pinwharf {

namespace {

bool noteSyncEnabled() { return notebody::readBoolDefault(NoteCloudSyncDriver::enabledKey, true); }

/// Puts the notes that stayed out of the exchange back beside its result, in the note order, unless the result
/// holds the note already or a deletion there reaches it.
void restoreWithheldNotes(NoteCloudSnapshot& snapshot, const QList<NoteRecord>& withheld)
{
    if (withheld.isEmpty())
        return;
    QSet<QUuid> present;
    present.reserve(snapshot.notes.size());
    for (const NoteRecord& note : std::as_const(snapshot.notes))
        present.insert(note.id);
    for (const NoteRecord& note : withheld) {
        const auto deleted = snapshot.deletions.constFind(note.id);
        const bool reachedByDeletion =
            deleted != snapshot.deletions.cend() && deleted.value() >= Date(note.syncUpdatedAt);
        if (!present.contains(note.id) && !reachedByDeletion)
            snapshot.notes.append(note);
    }
    sortIntoNoteOrder(snapshot.notes);
}

} // namespace

NoteCloudSyncDriver::NoteCloudSyncDriver(std::shared_ptr<CloudKitNoteSyncService> service) : m_service(std::move(service)) {}

QCoro::Task<void> NoteCloudSyncDriver::syncWithCloud(NoteStore& target, std::optional<QString> account)
{
    QPointer<NoteStore> store(&target);
    // Holds the driver for the whole sync, whoever else lets it go.
    std::shared_ptr<NoteCloudSyncDriver> self = shared_from_this();
    if (store->dataHealthState() == DataHealthState::archiveCorrupted) {
        store->setCloudStatus(LocalizedText(QStringLiteral("本地数据需要先恢复")));
        co_return;
    }
    if (!noteSyncEnabled()) {
        store->setCloudStatus(LocalizedText(QStringLiteral("已关闭")));
        m_needsAnotherCloudSync = false;
        co_return;
    }
    store->cancelScheduledCloudSync();
    if (store->isDiskLoadRunning()) {
        QCoro::Task<bool> loading = waitForSignal(store.data(), &NoteStore::diskLoadApplied);
        co_await std::move(loading);
        if (!store)
            co_return;
    }
    // The load just applied may have found the notes file unreadable: no sync of notes that are not the file's.
    if (!store->hasTrustedNotes()) {
        if (store->dataHealthState() == DataHealthState::archiveCorrupted)
            store->setCloudStatus(LocalizedText(QStringLiteral("本地数据需要先恢复")));
        co_return;
    }
    if (m_isCloudSyncing) {
        if (!account)
            m_needsAnotherCloudSync = true;
        co_return;
    }
    m_isCloudSyncing = true;
    m_agentAccessCloudRevision.reset();
    store->setCloudStatus(LocalizedText(QStringLiteral("正在同步")));
    const qint64 revision = store->localRevision();
    // Every computer makes its own blank note on first start: untouched, it stays on its computer, or each one
    // that joins the account would add another to all of them. A note the server has had is no such note, even
    // when emptied again: the service sends those.
    // Usually none is withheld: the store's list is then handed on shared rather than copied note by note, which
    // took the GUI thread tens of milliseconds after a load of 10,000 notes (an edit during the sync copies it
    // once instead).
    QList<NoteRecord> exchanged = store->notes();
    QList<NoteRecord> withheld;
    const auto firstWithheld = std::find_if(exchanged.cbegin(), exchanged.cend(),
                                            [&store](const NoteRecord& note) { return store->isPristineNewNote(note); });
    if (firstWithheld != exchanged.cend()) {
        const QList<NoteRecord> all = std::exchange(exchanged, {});
        exchanged.reserve(all.size());
        for (const NoteRecord& note : all)
            (store->isPristineNewNote(note) ? withheld : exchanged).append(note);
    }

    QCoro::Task<CloudSyncResult<NoteCloudSnapshot>> syncing =
        m_service->syncNotes(std::move(exchanged), withheld, store->deletedNoteDates(), account);
    CloudSyncResult<NoteCloudSnapshot> result = co_await std::move(syncing);
    m_isCloudSyncing = false;
    if (!store) {
        m_needsAnotherCloudSync = false;
        co_return;
    }
    if (!result) {
        applyFailure(*store, result.error());
    } else if (!noteSyncEnabled()) {
        store->setCloudStatus(LocalizedText(QStringLiteral("已关闭")));
    } else if (store->localRevision() != revision) {
        // The notes changed meanwhile: this result is stale, the follow-up sync sees the change. What it
        // downloaded stays unseen, so that an edit made meanwhile is not taken for one made after it.
        if (!account)
            m_needsAnotherCloudSync = true;
        for (const QUuid& id : std::as_const(result->conflictCopyIDs))
            m_untoldConflictCopyIDs.insert(id);
    } else {
        restoreWithheldNotes(*result, withheld);
        applyResult(*store, *result);
        m_service->confirmNoteVersions(result->versionsToConfirm);
        tellConflictCopies(*store, result->conflictCopyIDs);
    }
    if (std::exchange(m_needsAnotherCloudSync, false))
        detach(store->syncWithCloud());
}

void NoteCloudSyncDriver::applyResult(NoteStore& store, const NoteCloudSnapshot& snapshot)
{
    // The service returns the notes already in the note order.
    const QList<NoteRecord>& merged = snapshot.notes;
    const bool notesUnchanged = store.notes() == merged;
    const bool deletionsUnchanged = store.deletedNoteDates() == snapshot.deletions;
    QSet<QUuid> live;
    live.reserve(merged.size());
    for (const NoteRecord& note : merged)
        live.insert(note.id);
    const Date now = store.clock().now();

    QList<NoteTrashItem> newTrash;
    QSet<QUuid> newTrashIDs;
    for (const NoteRecord& note : store.notes()) {
        if (live.contains(note.id))
            continue;
        const auto deleted = snapshot.deletions.constFind(note.id);
        if (deleted == snapshot.deletions.cend() || deleted.value() < Date(note.syncUpdatedAt))
            continue;
        if (snapshot.unconfirmedEditIDs.contains(note.id)) {
            // An edit the server never saw: keep it restorable whatever the deletion's age.
            newTrash.push_back({note, now});
        } else {
            const auto known = store.deletedNoteDates().constFind(note.id);
            if (known != store.deletedNoteDates().cend() && known.value() == deleted.value())
                continue;
            if (!(deleted.value() + NoteTrashItem::retentionSeconds > now))
                continue;
            newTrash.push_back({note, deleted.value()});
        }
        newTrashIDs.insert(note.id);
    }

    if (!notesUnchanged) {
        store.setNotes(merged);
        store.reindexNotes();
    }
    const bool trashRevived = std::ranges::any_of(store.trashItems(),
                                                  [&](const NoteTrashItem& item) { return live.contains(item.id()); });
    if (trashRevived || !newTrash.isEmpty()) {
        QList<NoteTrashItem> trash;
        for (const NoteTrashItem& item : store.trashItems())
            if (!live.contains(item.id()) && !newTrashIDs.contains(item.id()))
                trash.push_back(item);
        trash += newTrash;
        sortIntoTrashOrder(trash);
        store.setTrashItems(std::move(trash));
        store.persistTrash();
    }
    store.setDeletedNoteDates(snapshot.deletions);

    const std::optional<QUuid> pending = store.pendingOpenNoteID();
    const std::optional<QUuid> selected = store.selectedNoteID();
    const std::optional<QUuid> first = store.notes().isEmpty() ? std::nullopt : std::optional(store.notes().front().id);
    if (pending && store.findNote(*pending))
        store.setSelectedNoteID(pending);
    else if (selected && !store.findNote(*selected))
        store.setSelectedNoteID(first);
    else if (!selected && first)
        store.setSelectedNoteID(first);

    if (!notesUnchanged || !deletionsUnchanged)
        store.scheduleLocalPersistence();
    store.resumeArticleImports();

    const qint64 leftOver = snapshot.decodeIssues.size() + snapshot.recordFailures.size();
    if (leftOver > 0) {
        m_agentAccessCloudRevision.reset();
        store.setCloudDataHealthState(DataHealthState::cloudSyncPartial);
        store.setCloudStatus(LocalizedText::counted(QStringLiteral("部分同步完成，%lld 条记录待重试"), leftOver));
        return;
    }
    store.setCloudStatus(LocalizedText(QStringLiteral("已同步")));
    store.setCloudDataHealthState(DataHealthState::healthy);
    m_agentAccessCloudRevision = store.notesRevision();
    m_agentAccessCloudAccountID = snapshot.agentAccountID;
    store.neighbours().agentAccess->syncCloudNotes();
}

void NoteCloudSyncDriver::tellConflictCopies(NoteStore& store, const QList<QUuid>& made)
{
    for (const QUuid& id : made)
        m_untoldConflictCopyIDs.insert(id);
    QList<QUuid> kept;
    for (const NoteRecord& note : store.notes())
        if (m_untoldConflictCopyIDs.contains(note.id))
            kept.push_back(note.id);
    // A copy of a set-aside sync that this result does not hold never reached the server: nothing to tell.
    m_untoldConflictCopyIDs.clear();
    if (!kept.isEmpty())
        Q_EMIT store.cloudConflictCopiesKept(kept);
}

void NoteCloudSyncDriver::applyFailure(NoteStore& store, const CloudKitNoteSyncError& error)
{
    m_agentAccessCloudRevision.reset();
    if (error.cloudCode() == CloudError::Code::serverRecordChanged) {
        store.setCloudDataHealthState(DataHealthState::cloudConflict);
        store.setCloudStatus(LocalizedText(QStringLiteral("云端版本冲突，请稍后重试")));
        return;
    }
    store.setCloudStatus(noteSyncEnabled() ? error.errorText() : LocalizedText(QStringLiteral("已关闭")));
}

void NoteCloudSyncDriver::setCloudSyncEnabled(NoteStore& store, bool enabled)
{
    m_agentAccessCloudRevision.reset();
    UserDefaults::standard().setValue(enabledKey, enabled);
    m_needsAnotherCloudSync = false;
    store.cancelScheduledCloudSync();
    store.setCloudStatus(LocalizedText(enabled ? QStringLiteral("等待同步") : QStringLiteral("已关闭")));
    if (enabled) {
        // Asked for by the user: a login refused before is tried again.
        CloudKitNoteSyncService::beginSyncPass();
        detach(store.syncWithCloud());
    }
}

std::optional<DeletedNoteDates> NoteCloudSyncDriver::readSyncedDeletionDates(const NoteStore& store,
                                                                             const std::optional<QString>& account) const
{
    if (!noteSyncEnabled() || !m_agentAccessCloudAccountID)
        return std::nullopt;
    if (account && *account != *m_agentAccessCloudAccountID)
        return std::nullopt;
    if (m_agentAccessCloudRevision != store.notesRevision())
        return std::nullopt;
    return store.deletedNoteDates();
}

} // namespace pinwharf
