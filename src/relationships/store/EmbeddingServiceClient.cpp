/*
 * Turns the address of an OpenAI-compatible chat service into an embeddings address and asks that
 * address for vectors. EmbeddingService::fromChatService builds the value that requestEmbeddings
 * takes by copy, so the request keeps its own data while it waits. One POST carries all the texts,
 * and the reply is checked item by item and sorted back into text order by its index fields.
 * Nothing is scaled until the whole reply has passed, so one bad item fails the request.
 */
#include "relationships/store/EmbeddingServiceClient.h"

#include "ai/service/AILogging.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <cmath>

namespace pinwharf {

namespace {

constexpr QStringView kChatPathEnd = u"chat/completions";

// Called only for statuses outside 200 to 299, so a redirect such as 302 falls to the default
// along with 429 and 500.
EmbeddingFailure failureOfStatus(int status)
{
    switch (status) {
    case 401:
    case 403:
    case 404:
    case 405: return EmbeddingFailure::refused;
    case 400:
    case 413:
    case 422: return EmbeddingFailure::rejectedInput;
    default: return EmbeddingFailure::unavailable;
    }
}

// Divides by the Euclidean norm: [3, 4] has squares 25 and norm 5, giving [0.6, 0.8]. The sums
// stay in double and only the result is narrowed to float.
std::optional<EmbeddingVector> unitVector(const QJsonArray& numbers)
{
    QList<double> values;
    values.reserve(numbers.size());
    double squares = 0;
    for (const QJsonValue& number : numbers) {
        const double value = number.toDouble();
        values.append(value);
        squares += value * value;
    }
    const double norm = std::sqrt(squares);
    // Written as a negation so that NaN is turned away too. Finite numbers can still overflow when
    // squared: 1e200 gives an infinite sum.
    if (!(norm > 0) || !std::isfinite(norm))
        return std::nullopt;
    EmbeddingVector vector;
    vector.reserve(values.size());
    for (const double value : values)
        vector.append(float(value / norm));
    return vector;
}

} // namespace

std::optional<EmbeddingService> EmbeddingService::fromChatService(const OpenAICompatibleAIService& chat,
                                                                  const QString& model)
{
    const QString name = model.trimmed();
    if (chat.isPenrillOfficial || name.isEmpty() || chat.endpoint.scheme() != QStringLiteral("https"))
        return std::nullopt;
    QString path = chat.endpoint.path();
    // "/v1/chat/completions" loses its last 16 characters, leaving "/v1/", and becomes
    // "/v1/embeddings". A path with a trailing slash does not match and yields nothing.
    if (!path.endsWith(kChatPathEnd))
        return std::nullopt;
    path.chop(kChatPathEnd.size());
    QUrl endpoint = chat.endpoint.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    endpoint.setPath(path + QStringLiteral("embeddings"));
    return EmbeddingService{endpoint, chat.apiKey, name};
}

// The API key is left out, and user info is stripped from the origin, so no credential held in
// those places ends up in the identity.
QJsonObject EmbeddingService::identity() const
{
    return {{QStringLiteral("origin"), endpoint.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                                          | QUrl::RemoveUserInfo).toString()},
            {QStringLiteral("path"), endpoint.path()},
            {QStringLiteral("model"), model}};
}

QCoro::Task<std::expected<QList<std::optional<EmbeddingVector>>, EmbeddingFailure>>
requestEmbeddings(EmbeddingService service, QStringList texts)
{
    const QJsonObject body{{QStringLiteral("model"), service.model},
                           {QStringLiteral("input"), QJsonArray::fromStringList(texts)},
                           {QStringLiteral("encoding_format"), QStringLiteral("float")}};
    AIHttpRequest request{service.endpoint,
                          {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
                           {QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + service.apiKey.toUtf8()}},
                          QJsonDocument(body).toJson(QJsonDocument::Compact)};
    // Counts only: never a text, a vector or the key.
    qCInfo(lcAIEgress, "event=ai_embedding_request texts=%lld", qlonglong(texts.size()));
    QCoro::Task<std::expected<AIHttpResponse, AITransportError>> posting = AITransport::post(std::move(request));
    const std::expected<AIHttpResponse, AITransportError> response = co_await std::move(posting);
    if (!response)
        co_return std::unexpected(EmbeddingFailure::unavailable);
    if (response->status < 200 || response->status > 299)
        co_return std::unexpected(failureOfStatus(response->status));

    // A body that is not a JSON object with a "data" array gives an empty array here. The slots
    // then stay unset and the last loop reports `unavailable`, unless `texts` was empty too.
    const QJsonArray data = QJsonDocument::fromJson(response->body).object().value(QStringLiteral("data")).toArray();
    QList<std::optional<QJsonArray>> byIndex(texts.size());
    qsizetype length = -1;
    for (const QJsonValue& item : data) {
        const QJsonObject object = item.toObject();
        const QJsonValue index = object.value(QStringLiteral("index"));
        const QJsonValue embedding = object.value(QStringLiteral("embedding"));
        const double at = index.toDouble(-1);
        // The index must be a whole number within the list before it is cast: for two texts, 0 and
        // 1 pass while 2, -1 and 1.5 fail.
        if (!index.isDouble() || !embedding.isArray() || at < 0 || at >= double(texts.size()) || at != std::floor(at))
            co_return std::unexpected(EmbeddingFailure::unavailable);
        const QJsonArray numbers = embedding.toArray();
        // `length` is -1 until the first vector sets it; later vectors must match it.
        if (numbers.isEmpty() || (length >= 0 && numbers.size() != length))
            co_return std::unexpected(EmbeddingFailure::unavailable);
        for (const QJsonValue& number : numbers)
            if (!number.isDouble() || !std::isfinite(number.toDouble()))
                co_return std::unexpected(EmbeddingFailure::unavailable);
        length = numbers.size();
        // Items may arrive in any order. A repeated index overwrites the earlier numbers, and the
        // index it displaced is caught below as an unset slot.
        byIndex[qsizetype(at)] = numbers;
    }
    QList<std::optional<EmbeddingVector>> vectors;
    vectors.reserve(texts.size());
    for (const std::optional<QJsonArray>& numbers : byIndex) {
        if (!numbers)
            co_return std::unexpected(EmbeddingFailure::unavailable);
        // A vector that cannot be scaled leaves an empty entry in its place, so the positions of
        // the others still match `texts`.
        vectors.append(unitVector(*numbers));
    }
    co_return vectors;
}

} // namespace pinwharf
