/*
 * Builds chat-completions requests, puts them through a credential check and turns the answer into
 * reply text or an error. A request entering at authorizeExternalAIRequest runs through gate,
 * which audits it and adds the language directive, then through sendChatCompletion and send, which
 * post it with AITransport and hand the answer to handleChatResponse. The content check sits in
 * gate alone, so it covers only requests that enter there. Each coroutine holds its own copy of
 * the service value. The text helpers at the end tidy replies after they arrive.
 */
#include "ai/service/OpenAICompatibleAIService.h"

#include "ai/service/AILogging.h"
#include "ai/service/SensitiveContentPolicy.h"
#include "model/AgentProvenance.h"
#include "platform/Characters.h"
#include "platform/Clock.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QStringDecoder>
#include <QtCore/QUuid>

namespace pinwharf {

namespace {

const QString deepSeekAPIHost = QStringLiteral("api.deepseek.com");
const QString deepSeekDomainSuffix = QStringLiteral(".deepseek.com");

// The leading dot of the suffix keeps look-alike and bare domains out: "eu.deepseek.com" matches,
// "mydeepseek.com" and "deepseek.com" do not. An empty host, as from a relative URL, is never a
// match.
bool isDeepSeekHost(const QString& host)
{
    const QString lowered = host.toLower();
    return !lowered.isEmpty() && (lowered == deepSeekAPIHost || lowered.endsWith(deepSeekDomainSuffix));
}

/// Strict: a body that is not valid UTF-8 gives the empty text.
QString strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// Parameters are taken by value because the coroutine frame must own them across the co_await;
// references could dangle once the caller's expression ends. Only a transport failure becomes an
// error here, while HTTP error statuses go on to handleChatResponse.
QCoro::Task<AIResult<QString>> send(OpenAICompatibleAIService service, QString systemPrompt, QString userPrompt,
                                    qint64 maxTokens, bool jsonAnswer, QString model)
{
    const QString host = service.endpoint.host();
    qCInfo(lcAIEgress, "Sending AI request host=%s image=%d", qUtf8Printable(host.isEmpty() ? QStringLiteral("unknown") : host), 0);
    AIHttpRequest request = service.makeHttpRequest(systemPrompt, userPrompt, maxTokens, jsonAnswer, model);
    QCoro::Task<std::expected<AIHttpResponse, AITransportError>> exchange = AITransport::post(std::move(request));
    const auto response = co_await exchange;
    if (!response)
        co_return std::unexpected(AIError(response.error()));
    co_return OpenAICompatibleAIService::handleChatResponse(*response, service.isPenrillOfficial);
}

QCoro::Task<AIResult<QString>> gate(OpenAICompatibleAIService service, QString systemPrompt, QString userMessage,
                                    qint64 maxTokens, bool jsonAnswer)
{
    const QUuid operationID = QUuid::createUuid();
    const QString operationText = operationID.toString(QUuid::WithoutBraces).toUpper();
    AgentAuthorizationContext context;
    context.authorizationSource = AgentAuthorizationSource::penrillAI;
    context.actor = QStringLiteral("kelvo-app");
    context.agent = QStringLiteral("kelvo-ai-router");
    context.sessionID = operationText;
    context.project = QStringLiteral("personal-context");
    context.scope = QStringLiteral("user-private");
    context.operationID = operationID;
    context.explicitUserInstruction = false;
    context.userInstruction = firstCharacters(systemPrompt, 160);
    // Only the user content is checked, and only credentials stop a request here.
    const bool holdsCredential =
        SensitiveContentPolicy::detectCategories(userMessage).contains(SensitiveContentPolicy::Category::credential);
    // The audit decides: without one the coroutine ends before any HTTP request is built, and its
    // authorization supplies the values of the log line below.
    const auto audit = makeExternalAIRequestAudit(context, holdsCredential, Clock::shared().now());
    if (!audit) {
        qCInfo(lcAIEgress, "AI request blocked by sensitive-content policy");
        co_return std::unexpected(AIError(AIServiceError::sensitiveContentBlocked));
    }
    qCInfo(lcAIEgress,
           "event=ai_external_request_authorized operationID=%s authorizationSource=%s scope=%s "
           "explicitInstruction=%d",
           qUtf8Printable(audit->authorization.operationID.toString(QUuid::WithoutBraces).toUpper()),
           qUtf8Printable(enumToRaw(audit->authorization.authorizationSource)),
           qUtf8Printable(audit->authorization.scope), int(audit->authorization.explicitUserInstruction));

    const QString extendedSystemPrompt =
        systemPrompt + QStringLiteral("\n\n") + replyLanguageDirective(AppLanguage::current().resolved());
    QCoro::Task<AIResult<QString>> sending =
        service.sendChatCompletion(extendedSystemPrompt, userMessage, maxTokens, jsonAnswer, service.model);
    AIResult<QString> reply = co_await sending;
    co_return reply;
}

} // namespace

bool OpenAICompatibleAIService::isDeepSeekEndpoint(const QString& address)
{
    // Without a scheme, "api.deepseek.com" parses as a path and the host stays empty, so the
    // result is false.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    return isDeepSeekHost(url.host());
}

ChatRequest OpenAICompatibleAIService::makeChatRequest(const QString& systemPrompt, const QString& userPrompt,
                                                       qint64 maxTokens, bool jsonAnswer,
                                                       const QString& requestModel) const
{
    // Judged by the endpoint's host, not by the model name or the official flag, so a custom
    // service pointed at DeepSeek gets the same fields.
    const bool deepSeek = isDeepSeekHost(endpoint.host());
    ChatRequest request;
    request.model = requestModel;
    request.messages = {{QStringLiteral("system"), systemPrompt}, {QStringLiteral("user"), userPrompt}};
    request.temperature = 0.1;
    request.maxTokens = maxTokens;
    if (deepSeek)
        request.thinking = DeepSeekThinking{QStringLiteral("disabled")};
    // Other custom services get no response_format even when JSON is wanted, so for them the
    // prompt alone has to ask for it.
    if (jsonAnswer && (deepSeek || isPenrillOfficial))
        request.responseFormat = ChatResponseFormat{QStringLiteral("json_object")};
    return request;
}

AIHttpRequest OpenAICompatibleAIService::makeHttpRequest(const QString& systemPrompt, const QString& userPrompt,
                                                         qint64 maxTokens, bool jsonAnswer,
                                                         const QString& requestModel) const
{
    AIHttpRequest request;
    request.url = endpoint;
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    if (isPenrillOfficial) {
        if (overnight)
            request.headers.append(qMakePair(QByteArray("X-Penrill-AI-Schedule"), QByteArray("overnight")));
    } else {
        request.headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer ") + apiKey.toUtf8()));
    }
    request.body = encodeJson(makeChatRequest(systemPrompt, userPrompt, maxTokens, jsonAnswer, requestModel));
    return request;
}

QCoro::Task<AIResult<QString>> OpenAICompatibleAIService::sendChatCompletion(QString systemPrompt, QString userPrompt,
                                                                             qint64 maxTokens, bool jsonAnswer,
                                                                             QString requestModel) const
{
    // Not a coroutine itself: the value is copied into the frame, so a temporary service is safe.
    return send(*this, std::move(systemPrompt), std::move(userPrompt), maxTokens, jsonAnswer,
                std::move(requestModel));
}

// The checks run from the outside in: status, JSON shape, choices, finish reason, then text. The
// status comes first because an error body need not have the shape of a chat response. A 3xx
// handed back by the transport is outside 200–299 too, so a 302 ends as makeRequestFailed with
// that status.
AIResult<QString> OpenAICompatibleAIService::handleChatResponse(const AIHttpResponse& response,
                                                                bool isPenrillOfficial)
{
    if (response.status < 200 || response.status > 299) {
        if (isPenrillOfficial && response.status == 429)
            return std::unexpected(AIError(AIServiceError::officialAILimitReached));
        if (isPenrillOfficial && (response.status == 401 || response.status == 403))
            return std::unexpected(AIError(AIServiceError::officialAIAccessDenied));
        return std::unexpected(AIError(AIServiceError::makeRequestFailed(response.status, strictUtf8(response.body))));
    }
    auto decoded = decodeJson<ChatResponse>(response.body);
    if (!decoded) {
        return std::unexpected(
            AIError(AITransportError(AITransportError::undecodableResponse, 0, decoded.error().describe())));
    }
    if (decoded->choices.isEmpty())
        return std::unexpected(AIError(AIServiceError::invalidResponse));
    const ChatResponse::Choice& first = decoded->choices.first();
    // Tested before the empty check, so a reply cut off with no text, finish_reason "length" and
    // content "", reports outputTruncated and not emptyResponse.
    if (first.finishReason && *first.finishReason == u"length")
        return std::unexpected(AIError(AIServiceError::outputTruncated));
    if (first.message.content.trimmed().isEmpty())
        return std::unexpected(AIError(AIServiceError::emptyResponse));
    return first.message.content;
}

QCoro::Task<AIResult<QString>> OpenAICompatibleAIService::authorizeExternalAIRequest(QString systemPrompt,
                                                                                     QString userMessage,
                                                                                     qint64 maxTokens,
                                                                                     bool jsonAnswer) const
{
    return gate(*this, std::move(systemPrompt), std::move(userMessage), maxTokens, jsonAnswer);
}

// The order of removal matters: taking "```" first would leave the word json in front of the data.
// For "```json\n{"a":1}\n```" the fences go, the second trim takes the line breaks left behind,
// and {"a":1} remains. An empty reply gives empty bytes, not nullopt.
std::optional<QByteArray> OpenAICompatibleAIService::cleanedJSONReply(const QString& reply)
{
    QString text = reply.trimmed();
    text.remove(QStringLiteral("```json"));
    text.remove(QStringLiteral("```"));
    text = text.trimmed();
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    QByteArray data = encoder.encode(text);
    // A lone surrogate has no UTF-8 form; nullopt lets decodeJSONReply report it as
    // invalidResponse, apart from JSON errors.
    if (encoder.hasError())
        return std::nullopt;
    return data;
}

QString replyLanguageDirective(AppLanguage language)
{
    switch (language.resolved().value()) {
    case AppLanguage::traditionalChinese: return QStringLiteral("請使用繁體中文回答。");
    case AppLanguage::english: return QStringLiteral("Respond in English.");
    case AppLanguage::japanese: return QStringLiteral("日本語で回答してください。");
    case AppLanguage::korean: return QStringLiteral("한국어로 답변해 주세요.");
    case AppLanguage::system:
    case AppLanguage::simplifiedChinese: break;
    }
    return QStringLiteral("请使用简体中文回答。");
}

// Inline marks go first so that a marker behind them reaches the first column: "**# Plan**"
// becomes "# Plan", then "Plan". No line is dropped; one holding only "##" becomes empty, so the
// line breaks stay as they were.
QString plainTextFromMarkdown(const QString& reply)
{
    QString text = reply;
    text.remove(QStringLiteral("**"));
    text.remove(QStringLiteral("__"));
    text.remove(u'`');
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        qsizetype hashes = 0;
        while (hashes < line.size() && line.at(hashes) == u'#')
            ++hashes;
        // For "### Plan" hashes is 3 and start ends at 4, so four characters go. No space is
        // required after the marks: "#tag" becomes "tag".
        if (hashes > 0) {
            qsizetype start = hashes;
            while (start < line.size() && line.at(start) == u' ')
                ++start;
            line.remove(0, start);
        }
        // Runs after the heading step, so "# - item" ends as "· item"; an indented "  - item" is
        // left alone.
        if (line.startsWith(QStringLiteral("- ")))
            line.replace(0, 2, QStringLiteral("· "));
    }
    return lines.join(u'\n');
}

} // namespace pinwharf
