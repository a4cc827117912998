#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <qcorotask.h>

#include <optional>

namespace pinwharf {

/// A text vector: unit length when it comes from an embedding store.
using EmbeddingVector = QList<float>;

/// The dot product in double precision, accumulated in index order (the cosine for unit vectors); −1 when
/// either vector is empty or their lengths differ.
[[nodiscard]] double embeddingSimilarity(const EmbeddingVector& a, const EmbeddingVector& b);

/// One text to embed, cached under `identifier` when it has one.
struct EmbeddingRequest {
    QString text;
    std::optional<QString> identifier;
};

/// Text embeddings. This base has no model: every caller falls back to its keyword or topic rules.
class NoteEmbeddingStore {
public:
    virtual ~NoteEmbeddingStore() = default;
    /// Loads the cache and, unless switched off, the model. Never fails.
    [[nodiscard]] virtual QCoro::Task<void> prepare() { co_return; }
    /// Whether a model is loaded (asked after `prepare`).
    [[nodiscard]] virtual bool hasContextualModel() const { return false; }
    /// A unit vector, or nothing. With an identifier the vector is cached under it.
    [[nodiscard]] virtual QCoro::Task<std::optional<EmbeddingVector>> embedText(QString /*text*/,
                                                                               std::optional<QString> /*identifier*/)
    {
        co_return std::nullopt;
    }
    /// One answer per request, in order, each exactly what `embedText` would give. This base asks one at a time.
    [[nodiscard]] virtual QCoro::Task<QList<std::optional<EmbeddingVector>>> embedTexts(QList<EmbeddingRequest> requests);
    /// Keeps only the entries whose key, up to its first "#", names a note of `noteIDs`.
    [[nodiscard]] virtual QCoro::Task<void> pruneCache(QSet<QUuid> /*noteIDs*/) { co_return; }
    /// As `pruneCache`, and an entry of a kept note stays only when the piece of its key after the first "#"
    /// is one of that note's `signatures`.
    [[nodiscard]] virtual QCoro::Task<void> pruneCacheToSignatures(QHash<QUuid, QStringList> /*signatures*/) { co_return; }
};

} // namespace pinwharf
