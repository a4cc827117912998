#pragma once

#include "cloud/CloudKitNoteSyncService.h"
#include "storage/NoteStoreNeighbours.h"

#include <memory>

namespace pinwharf {

/// The note store's side of the note sync: starts at most one sync at a time, hands copies of the notes to the
/// service, applies the merged result to the notes, deletion dates, trash and selection, and reports the outcome in
/// the store's status line and cloud health. Runs on the GUI thread.
class NoteCloudSyncDriver final : public NoteCloudSync, public std::enable_shared_from_this<NoteCloudSyncDriver> {
public:
    static inline const QString enabledKey = QStringLiteral("Pinwharf.sync.notes.enabled");

    explicit NoteCloudSyncDriver(std::shared_ptr<CloudKitNoteSyncService> service);

    QCoro::Task<void> syncWithCloud(NoteStore& store, std::optional<QString> account) override;
    void setCloudSyncEnabled(NoteStore& store, bool enabled) override;
    [[nodiscard]] std::optional<DeletedNoteDates> readSyncedDeletionDates(const NoteStore& store,
                                                                         const std::optional<QString>& account) const override;

    [[nodiscard]] bool isCloudSyncing() const { return m_isCloudSyncing; }
    [[nodiscard]] bool needsAnotherCloudSync() const { return m_needsAnotherCloudSync; }
    [[nodiscard]] std::optional<qint64> agentAccessCloudRevision() const { return m_agentAccessCloudRevision; }
    [[nodiscard]] const std::optional<QString>& agentAccessCloudAccountID() const { return m_agentAccessCloudAccountID; }
    [[nodiscard]] CloudKitNoteSyncService& service() const { return *m_service; }

    /// The last step of a successful sync: adopts the merged notes, deletions and trash, fixes the selection and
    /// reports the outcome. The snapshot's notes come in the note order.
    void applyResult(NoteStore& store, const NoteCloudSnapshot& snapshot);

private:
    void applyFailure(NoteStore& store, const CloudKitNoteSyncError& error);
    /// Tells of the copies `made` by this sync, and of those of set-aside syncs now among the notes.
    void tellConflictCopies(NoteStore& store, const QList<QUuid>& made);

    std::shared_ptr<CloudKitNoteSyncService> m_service;
    bool m_isCloudSyncing = false;
    bool m_needsAnotherCloudSync = false;
    std::optional<qint64> m_agentAccessCloudRevision;
    std::optional<QString> m_agentAccessCloudAccountID;
    /// Copies made by syncs whose result was set aside: they come back with the next applied one, told then.
    QSet<QUuid> m_untoldConflictCopyIDs;
};

} // namespace pinwharf
