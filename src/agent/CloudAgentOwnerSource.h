#pragma once

#include "agent/AgentCloudOwner.h"

#include <memory>

namespace pinwharf {

class CloudKitNoteSyncService;

/// Agent access over the user's cloud database: the account check and the account's owner record.
class CloudAgentOwnerSource final : public AgentCloudOwnerSource {
public:
    explicit CloudAgentOwnerSource(std::shared_ptr<CloudKitNoteSyncService> cloud);

    QCoro::Task<bool> isAccountAvailable() override;
    QCoro::Task<std::expected<std::optional<AgentOwnerCredential>, ReadFailure>>
    resolveAgentAccessOwner(std::optional<QString> candidate) override;

private:
    std::shared_ptr<CloudKitNoteSyncService> m_cloud;
};

} // namespace pinwharf
