#include "agent/CloudAgentOwnerSource.h"

#include "cloud/CloudKitNoteSyncService.h"

namespace pinwharf {

CloudAgentOwnerSource::CloudAgentOwnerSource(std::shared_ptr<CloudKitNoteSyncService> cloud) : m_cloud(std::move(cloud)) {}

QCoro::Task<bool> CloudAgentOwnerSource::isAccountAvailable()
{
    std::shared_ptr<CloudKitNoteSyncService> cloud = m_cloud;
    QCoro::Task<CloudSyncResult<bool>> checking = cloud->isAccountAvailable();
    const CloudSyncResult<bool> available = co_await std::move(checking);
    co_return available.value_or(false);
}

QCoro::Task<std::expected<std::optional<AgentOwnerCredential>, AgentCloudOwnerSource::ReadFailure>>
CloudAgentOwnerSource::resolveAgentAccessOwner(std::optional<QString> candidate)
{
    std::shared_ptr<CloudKitNoteSyncService> cloud = m_cloud;
    QCoro::Task<CloudSyncResult<std::optional<AgentAccessOwner>>> resolving =
        cloud->resolveAgentAccessOwner(std::move(candidate));
    const CloudSyncResult<std::optional<AgentAccessOwner>> owner = co_await std::move(resolving);
    if (!owner)
        co_return std::unexpected(ReadFailure{});
    if (!*owner)
        co_return std::optional<AgentOwnerCredential>();
    co_return std::optional<AgentOwnerCredential>(AgentOwnerCredential{(*owner)->credential, (*owner)->account});
}

} // namespace pinwharf
