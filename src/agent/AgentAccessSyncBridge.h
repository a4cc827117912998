#pragma once

#include "storage/NoteStoreNeighbours.h"

#include <functional>
#include <memory>

namespace pinwharf {

class AgentAccessService;
class UserDefaults;

/// How the note store and the relationship store reach the agent-access sync: the active flag is read from the
/// defaults, so asking it never makes the service; a queued library starts the sync when nothing runs.
class AgentAccessSyncBridge final : public AgentAccessBridge {
public:
    using ServiceSource = std::function<AgentAccessService&()>;

    AgentAccessSyncBridge(UserDefaults& defaults, ServiceSource service);
    /// Over the standard defaults and `AgentAccessService::shared()`.
    [[nodiscard]] static std::shared_ptr<AgentAccessSyncBridge> makeForApp();

    bool isActive() const override;
    void syncDeviceNotes() override;
    void syncCloudNotes() override;

private:
    UserDefaults& m_defaults;
    ServiceSource m_service;
};

} // namespace pinwharf
