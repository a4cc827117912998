/*
 * Builds the AI operations from a request gate, a clock and a calendar, or from a bare service
 * that it wraps in a gate.
 */
#include "ai/operations/AIOperations.h"

namespace pinwharf {

// Without a calendar the current one is taken once, here, and kept.
AIOperations::AIOperations(std::shared_ptr<const AIRequestGate> gate, Clock* clock,
                           std::optional<ZonedCalendar> calendar)
    : m_gate(std::move(gate)), m_clock(clock), m_calendar(calendar ? *calendar : ZonedCalendar::current())
{
}

AIOperations AIOperations::forService(OpenAICompatibleAIService service)
{
    return AIOperations(std::make_shared<ServiceRequestGate>(std::move(service)));
}

} // namespace pinwharf
