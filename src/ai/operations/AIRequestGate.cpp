#include "ai/operations/AIRequestGate.h"

namespace pinwharf {

QCoro::Task<AIResult<QString>> ServiceRequestGate::request(QString systemPrompt, QString userMessage,
                                                           qint64 maxTokens, bool jsonAnswer) const
{
    // The service copies itself into the request's frame, so this gate may go away while it runs.
    return m_service.authorizeExternalAIRequest(std::move(systemPrompt), std::move(userMessage), maxTokens,
                                                jsonAnswer);
}

} // namespace pinwharf
