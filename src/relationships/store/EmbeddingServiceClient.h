#pragma once

#include "ai/service/OpenAICompatibleAIService.h"
#include "relationships/store/NoteEmbeddingStore.h"

#include <QtCore/QJsonObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <expected>
#include <optional>

namespace pinwharf {

/// Where text vectors come from: the "/embeddings" route of the OpenAI-compatible service the user configured,
/// with the embedding model they named.
struct EmbeddingService {
    QUrl endpoint;
    QString apiKey;
    QString model;

    /// The chat service's address with its final "chat/completions" turned into "embeddings" (same origin, so
    /// https), its key, and `model`. None for the official service, a blank model or another address shape.
    [[nodiscard]] static std::optional<EmbeddingService> fromChatService(const OpenAICompatibleAIService& chat,
                                                                         const QString& model);
    /// Origin, path and model: vectors of two services never share a cache.
    [[nodiscard]] QJsonObject identity() const;
};

enum class EmbeddingFailure {
    /// 401, 403, 404, 405: not until the settings change.
    refused,
    /// 429, 5xx, a transport failure or an unreadable answer: not for a while.
    unavailable,
    /// 400, 413, 422: the service would not take these texts.
    rejectedInput,
};

/// One request for `texts`; each answer unit length, or none when its norm is zero or not finite. An answer
/// that does not hold one finite, non-empty vector of one length per text is `unavailable`.
[[nodiscard]] QCoro::Task<std::expected<QList<std::optional<EmbeddingVector>>, EmbeddingFailure>>
requestEmbeddings(EmbeddingService service, QStringList texts);

} // namespace pinwharf
