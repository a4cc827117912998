#pragma once

#include "ai/service/AIServiceError.h"
#include "ai/service/AITransport.h"
#include "ai/service/ChatWire.h"
#include "platform/AppLanguage.h"
#include "platform/Json.h"

#include <QtCore/QStringEncoder>
#include <QtCore/QUrl>

#include <qcorotask.h>

#include <optional>

namespace pinwharf {

/// The one client of a chat-completions service, custom or official. A plain value built afresh for every
/// piece of work (see AISettingsStore::makeService); it keeps nothing between requests and never retries.
struct OpenAICompatibleAIService {
    /// Complete chat-completions URL requests are posted to.
    QUrl endpoint;
    QString model;
    /// Sent as a bearer token to a custom service only.
    QString apiKey;
    bool isPenrillOfficial = false;
    /// Official service only: the request is made in the overnight hours.
    bool overnight = false;

    static constexpr const char* officialModel = "deepseek-flash";

    /// True when the address, as typed, points at DeepSeek's own API ("api.deepseek.com" or any subdomain of
    /// "deepseek.com", but not the bare domain). Example: " https://API.DeepSeek.com/v1 " → true.
    [[nodiscard]] static bool isDeepSeekEndpoint(const QString& address);

    /// The body of one request. DeepSeek hosts always get `thinking` disabled; `response_format` json_object
    /// goes only to DeepSeek hosts and the official service when a JSON answer is asked for.
    [[nodiscard]] ChatRequest makeChatRequest(const QString& systemPrompt, const QString& userPrompt,
                                              qint64 maxTokens, bool jsonAnswer, const QString& model) const;
    /// The complete HTTP request, headers included: Authorization for a custom service, the schedule header
    /// for the official one when overnight.
    [[nodiscard]] AIHttpRequest makeHttpRequest(const QString& systemPrompt, const QString& userPrompt,
                                                qint64 maxTokens, bool jsonAnswer, const QString& model) const;

    /// Sends one request and yields the first choice's content exactly as received (untrimmed).
    [[nodiscard]] QCoro::Task<AIResult<QString>> sendChatCompletion(QString systemPrompt, QString userPrompt,
                                                                     qint64 maxTokens, bool jsonAnswer,
                                                                     QString model) const;

    /// Turns an HTTP answer into the reply text or the error.
    [[nodiscard]] static AIResult<QString> handleChatResponse(const AIHttpResponse& response, bool isPenrillOfficial);

    /// The gate every AI request passes: refuses a user message holding credentials (nothing is sent), logs
    /// an audit line, appends "\n\n" and the reply-language directive to the system prompt and sends once.
    [[nodiscard]] QCoro::Task<AIResult<QString>> authorizeExternalAIRequest(QString systemPrompt, QString userMessage,
                                                                             qint64 maxTokens, bool jsonAnswer) const;

    /// Strips white space and every "```json" / "```", then decodes strictly into `T`.
    /// Fails with `invalidResponse` when the text has no UTF-8 form, `invalidJSON` for any decoding failure.
    template <class T>
    [[nodiscard]] static AIResult<T> decodeJSONReply(const QString& reply);

    friend bool operator==(const OpenAICompatibleAIService&, const OpenAICompatibleAIService&) = default;

private:
    [[nodiscard]] static std::optional<QByteArray> cleanedJSONReply(const QString& reply);
};

/// The instruction appended to every system prompt for `language` (resolved, never `system`).
/// Example: english → "Respond in English."
[[nodiscard]] QString replyLanguageDirective(AppLanguage language);

/// Turns a free-text markdown reply into plain note text: drops "**", "__" and "`", heading marks in the first
/// column (with the spaces after them) and turns a leading "- " into "· ".
/// Example: "## 标题\n- **要点**" → "标题\n· 要点".
[[nodiscard]] QString plainTextFromMarkdown(const QString& reply);

template <class T>
AIResult<T> OpenAICompatibleAIService::decodeJSONReply(const QString& reply)
{
    const std::optional<QByteArray> data = cleanedJSONReply(reply);
    if (!data)
        return std::unexpected(AIError(AIServiceError::invalidResponse));
    auto decoded = decodeJson<T>(*data);
    if (!decoded)
        return std::unexpected(AIError(AIServiceError::invalidJSON));
    return std::move(*decoded);
}

} // namespace pinwharf
