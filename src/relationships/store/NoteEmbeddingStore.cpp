/*
 * Compares vectors and gives the base store its batch call, which awaits `embedText` for one
 * request after another, so a subclass that overrides only `embedText` also gets working batches.
 */
#include "relationships/store/NoteEmbeddingStore.h"

namespace pinwharf {

double embeddingSimilarity(const EmbeddingVector& a, const EmbeddingVector& b)
{
    // The cosine of unit vectors goes no lower than -1, so a pair that cannot be compared ranks
    // with the least similar.
    if (a.isEmpty() || a.size() != b.size())
        return -1.0;
    double sum = 0.0;
    const float* x = a.constData();
    const float* y = b.constData();
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += double(x[i]) * double(y[i]);
    return sum;
}

QCoro::Task<QList<std::optional<EmbeddingVector>>> NoteEmbeddingStore::embedTexts(QList<EmbeddingRequest> requests)
{
    QList<std::optional<EmbeddingVector>> vectors;
    vectors.reserve(requests.size());
    for (const EmbeddingRequest& request : requests) {
        QCoro::Task<std::optional<EmbeddingVector>> embedding = embedText(request.text, request.identifier);
        std::optional<EmbeddingVector> vector = co_await std::move(embedding);
        vectors.append(std::move(vector));
    }
    co_return vectors;
}

} // namespace pinwharf
