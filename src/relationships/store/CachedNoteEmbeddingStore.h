#pragma once

#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "platform/Timing.h"
#include "relationships/store/EmbeddingServiceClient.h"
#include "relationships/store/NoteEmbeddingStore.h"

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

namespace pinwharf {

/// The embedding store of the app: vectors from the configured embedding service, cached in
/// "note-embeddings.json" under the caller's identifier, "#v2-contextual#" and the SHA-256 of the trimmed text.
/// Lives on the GUI thread; the cache file is read and written on a worker over copies, saves are debounced by
/// a second on the clock and nothing is written at exit.
///
/// The model counts as loaded once a probe with a fixed text succeeded (that fixes the vector length). A
/// refusal (401, 403, 404, 405) leaves it unloaded until `serviceChanged`; an outage (429, 5xx, transport)
/// for 300 s. A text holding credentials is never sent.
class CachedNoteEmbeddingStore final : public QObject, public NoteEmbeddingStore {
    Q_OBJECT
public:
    /// The service to use now, or none (no embedding model named, the official service, no key).
    using ServiceSource = std::function<QCoro::Task<std::optional<EmbeddingService>>()>;

    struct Environment {
        /// Default `Clock::shared()`.
        Clock* clock = nullptr;
        /// Default `legacyDataDirectoryURL()`.
        QString folder;
        /// Default the process's own.
        std::optional<QStringList> launchArguments;
        /// Default: never a service.
        ServiceSource service;
    };

    static constexpr char cacheFileName[] = "note-embeddings.json";
    static constexpr char modelFileName[] = "note-embeddings.model.json";
    static constexpr char disableArgument[] = "--disable-note-embeddings";
    static constexpr qsizetype maxTextsPerRequest = 32;
    static constexpr double outageWait = 300;
    static constexpr double saveDelay = 1;

    explicit CachedNoteEmbeddingStore(Environment environment, QObject* parent = nullptr);
    ~CachedNoteEmbeddingStore() override;

    QCoro::Task<void> prepare() override;
    bool hasContextualModel() const override { return m_isLoaded; }
    QCoro::Task<std::optional<EmbeddingVector>> embedText(QString text, std::optional<QString> identifier) override;
    QCoro::Task<QList<std::optional<EmbeddingVector>>> embedTexts(QList<EmbeddingRequest> requests) override;
    QCoro::Task<void> pruneCache(QSet<QUuid> noteIDs) override;
    QCoro::Task<void> pruneCacheToSignatures(QHash<QUuid, QStringList> signatures) override;

    /// The AI settings or the embedding model changed: forget the service, its refusal and its outage.
    void serviceChanged();

    [[nodiscard]] QString cacheFilePath() const;
    [[nodiscard]] static QString makeCacheKey(const QString& identifier, const QString& trimmedText);
    [[nodiscard]] qsizetype cacheSize() const { return m_cache.size(); }

private:
    QCoro::Task<void> loadCacheIfNeeded();
    /// Loads, drops the entries whose key `drops` names, and saves when any went.
    QCoro::Task<void> pruneCacheWhere(std::function<bool(QStringView key)> drops);
    /// One answer per text: batches of at most 32, a batch the service refuses as input sent one text at a time.
    QCoro::Task<QList<std::optional<EmbeddingVector>>> fetch(QStringList texts);
    void noteFailure(EmbeddingFailure failure);
    void scheduleSave();

    Clock& m_clock;
    QString m_folder;
    bool m_isDisabled = false;
    ServiceSource m_serviceSource;

    QHash<QString, EmbeddingVector> m_cache;
    std::optional<QJsonObject> m_cacheIdentity;
    bool m_didStartLoad = false;
    AsyncEvent m_cacheLoaded;

    std::optional<EmbeddingService> m_service;
    qsizetype m_dimension = 0;
    bool m_isLoaded = false;
    bool m_isPreparing = false;
    /// Counts settings changes: a probe that began before one is not trusted.
    quint64 m_serviceGeneration = 0;
    bool m_isRefused = false;
    Date m_unavailableUntil = kDistantPast;

    Debouncer m_save;
    /// Last member: its destructor runs the queued writes while the rest still exists.
    SerialQueue m_queue;
};

} // namespace pinwharf
