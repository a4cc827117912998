/*
 * Queues a library for the agent-access sync and asks the service to start, while the active flag
 * is answered from the defaults alone, so only the two sync calls invoke the service source.
 */
#include "agent/AgentAccessSyncBridge.h"

#include "agent/AgentAccessService.h"
#include "platform/UserDefaults.h"
#include "storage/RichTextSupport.h"

namespace pinwharf {

AgentAccessSyncBridge::AgentAccessSyncBridge(UserDefaults& defaults, ServiceSource service)
    : m_defaults(defaults), m_service(std::move(service))
{
}

std::shared_ptr<AgentAccessSyncBridge> AgentAccessSyncBridge::makeForApp()
{
    return std::make_shared<AgentAccessSyncBridge>(UserDefaults::standard(),
                                                   []() -> AgentAccessService& { return AgentAccessService::shared(); });
}

bool AgentAccessSyncBridge::isActive() const
{
    return readBoolDefault(m_defaults, AgentAccessService::kActiveKey, false);
}

void AgentAccessSyncBridge::syncDeviceNotes()
{
    AgentAccessService& service = m_service();
    // Inserted before the start call, so a sync that begins at once already finds the library
    // pending.
    service.pendingSync.insert(AgentLibrary::device);
    service.startSyncIfNeeded();
}

void AgentAccessSyncBridge::syncCloudNotes()
{
    AgentAccessService& service = m_service();
    service.pendingSync.insert(AgentLibrary::iCloud);
    service.startSyncIfNeeded();
}

} // namespace pinwharf
