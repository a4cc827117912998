/*
 * Answers agent access's questions about the cloud account by passing them to the sync service and
 * the note store, and turns the results into the plainer types of the interface. The service is
 * shared and the store is held weakly, so each use of the store checks first that it still exists.
 */
#include "agent/CloudAgentOwnerSource.h"

#include "cloud/CloudKitNoteSyncService.h"
#include "storage/NoteStore.h"

namespace pinwharf {

CloudAgentOwnerSource::CloudAgentOwnerSource(std::shared_ptr<CloudKitNoteSyncService> cloud, NoteStore* notes)
    : m_cloud(std::move(cloud)), m_notes(notes)
{
}

QCoro::Task<bool> CloudAgentOwnerSource::isAccountAvailable()
{
    // The copy lives in the coroutine frame and keeps the service alive while the call is
    // suspended, even if this object goes away.
    std::shared_ptr<CloudKitNoteSyncService> cloud = m_cloud;
    QCoro::Task<CloudSyncResult<bool>> checking = cloud->isAccountAvailable();
    const CloudSyncResult<bool> available = co_await std::move(checking);
    // A check that fails counts as no available account.
    co_return available.value_or(false);
}

QCoro::Task<std::expected<std::optional<AgentOwnerCredential>, AgentCloudOwnerSource::ReadFailure>>
CloudAgentOwnerSource::resolveAgentAccessOwner(std::optional<QString> candidate)
{
    std::shared_ptr<CloudKitNoteSyncService> cloud = m_cloud;
    QCoro::Task<CloudSyncResult<std::optional<AgentAccessOwner>>> resolving =
        cloud->resolveAgentAccessOwner(std::move(candidate));
    const CloudSyncResult<std::optional<AgentAccessOwner>> owner = co_await std::move(resolving);
    // Two outcomes stay apart: a failed read is a `ReadFailure`, while a read that finds no owner
    // is a success holding an empty optional.
    if (!owner)
        co_return std::unexpected(ReadFailure{});
    if (!*owner)
        co_return std::optional<AgentOwnerCredential>();
    co_return std::optional<AgentOwnerCredential>(AgentOwnerCredential{(*owner)->credential, (*owner)->account});
}

std::optional<DeletedNoteDates> CloudAgentOwnerSource::readSyncedDeletionDates(const QString& accountID)
{
    // A store that is gone reads like one without synced dates: the caller gets no value.
    if (!m_notes)
        return std::nullopt;
    return m_notes->readSyncedDeletionDates(accountID);
}

QCoro::Task<> CloudAgentOwnerSource::syncNotesWithCloud(std::optional<QString> accountID)
{
    QPointer<NoteStore> notes = m_notes;
    if (!notes)
        co_return;
    QCoro::Task<void> syncing = notes->syncWithCloud(std::move(accountID));
    co_await std::move(syncing);
}

} // namespace pinwharf
