/*
 * Turns the chat-completions request structs into JSON and the service's answer back into structs.
 * The encoders spell out the wire keys because some differ from the C++ names, such as max_tokens
 * for maxTokens. The decoders share one order: open a reader on the value, leave at once with its
 * error if that fails, read the fields, then return what finish makes of the struct.
 */
#include "ai/service/ChatWire.h"

namespace pinwharf {

QJsonValue ChatRequestMessage::toJson() const
{
    return JsonWriter().put(QStringLiteral("role"), role).put(QStringLiteral("content"), content).object();
}

QJsonValue DeepSeekThinking::toJson() const
{
    return JsonWriter().put(QStringLiteral("type"), type).object();
}

QJsonValue ChatResponseFormat::toJson() const
{
    return JsonWriter().put(QStringLiteral("type"), type).object();
}

QJsonValue ChatRequest::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("model"), model)
        .put(QStringLiteral("messages"), messages)
        .put(QStringLiteral("temperature"), temperature)
        .put(QStringLiteral("max_tokens"), maxTokens)
        .put(QStringLiteral("thinking"), thinking)
        .put(QStringLiteral("response_format"), responseFormat)
        .object();
}

Decoded<ChatResponseMessage> ChatResponseMessage::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    ChatResponseMessage m;
    reader->required(u"role", m.role);
    reader->required(u"content", m.content);
    return reader->finish(std::move(m));
}

Decoded<ChatResponse::Choice> ChatResponse::Choice::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    Choice c;
    reader->required(u"message", c.message);
    // A choice without a finish reason still decodes, so handleChatResponse tests that one is
    // present before comparing it.
    reader->optional(u"finish_reason", c.finishReason);
    return reader->finish(std::move(c));
}

Decoded<ChatResponse> ChatResponse::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    ChatResponse r;
    // Nothing here tests for an empty list; handleChatResponse does that before it takes the first
    // choice.
    reader->required(u"choices", r.choices);
    return reader->finish(std::move(r));
}

} // namespace pinwharf
