#pragma once

#include "platform/Json.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

// Request side: only ever encoded.

struct ChatRequestMessage {
    QString role;
    /// Always one plain text, encoded as a bare JSON string.
    QString content;
    [[nodiscard]] QJsonValue toJson() const;
};

struct DeepSeekThinking {
    QString type;
    [[nodiscard]] QJsonValue toJson() const;
};

struct ChatResponseFormat {
    QString type;
    [[nodiscard]] QJsonValue toJson() const;
};

/// Absent optionals are left out of the JSON entirely (never written as null).
struct ChatRequest {
    QString model;
    QList<ChatRequestMessage> messages;
    double temperature = 0.1;
    qint64 maxTokens = 0;
    std::optional<DeepSeekThinking> thinking;
    std::optional<ChatResponseFormat> responseFormat;
    [[nodiscard]] QJsonValue toJson() const;
};

// Answer side: only ever decoded. Unknown keys are ignored.

struct ChatResponseMessage {
    QString role;
    QString content;
    [[nodiscard]] static Decoded<ChatResponseMessage> fromJson(const QJsonValue& value, const QString& path);
};

struct ChatResponse {
    struct Choice {
        ChatResponseMessage message;
        /// Missing or null both mean none.
        std::optional<QString> finishReason;
        [[nodiscard]] static Decoded<Choice> fromJson(const QJsonValue& value, const QString& path);
    };
    QList<Choice> choices;
    [[nodiscard]] static Decoded<ChatResponse> fromJson(const QJsonValue& value, const QString& path);
};

} // namespace pinwharf
