#pragma once

#include "ai/service/OpenAICompatibleAIService.h"

#include <qcorotask.h>

namespace pinwharf {

/// The road every AI operation sends its one request by: the system prompt, the user message, the reply-token
/// limit and whether a JSON object is asked for; the reply text or the error comes back.
class AIRequestGate {
public:
    virtual ~AIRequestGate() = default;
    [[nodiscard]] virtual QCoro::Task<AIResult<QString>> request(QString systemPrompt, QString userMessage,
                                                                 qint64 maxTokens, bool jsonAnswer) const = 0;
};

/// The real road: the service's own gate (credential check, audit line, reply-language directive, one send).
class ServiceRequestGate final : public AIRequestGate {
public:
    explicit ServiceRequestGate(OpenAICompatibleAIService service) : m_service(std::move(service)) {}
    [[nodiscard]] QCoro::Task<AIResult<QString>> request(QString systemPrompt, QString userMessage, qint64 maxTokens,
                                                         bool jsonAnswer) const override;

private:
    OpenAICompatibleAIService m_service;
};

} // namespace pinwharf
