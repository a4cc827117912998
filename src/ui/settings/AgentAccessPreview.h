#pragma once

#include "agent/AgentAccessService.h"

#include <memory>

namespace pinwharf {

/// A service for pictures of the agent-access page: its own defaults in a temporary folder, a device owner in
/// memory, and a server stand-in that answers every status read with two grants, a note count and a sync date.
/// Nothing leaves the process.
[[nodiscard]] std::unique_ptr<AgentAccessService> makeAgentAccessPreview(Clock& clock);

} // namespace pinwharf
