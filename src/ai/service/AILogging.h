#pragma once

#include "platform/Logging.h"

namespace pinwharf {

/// "ai-egress": the gate and the client. Hosts, statuses and sizes only; never prompts, replies or keys.
PINWHARF_DECLARE_LOGGING_CATEGORY(lcAIEgress)

} // namespace pinwharf
