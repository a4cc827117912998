#include "relationships/store/CachedNoteEmbeddingStore.h"

#include "ai/service/SensitiveContentPolicy.h"
#include "platform/FileSystem.h"
#include "platform/JsonPullReader.h"
#include "relationships/RelationshipSignatures.h"
#include "storage/DataDirectory.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QJsonDocument>
#include <QtCore/QPointer>

#include <QCoroFuture>

#include <charconv>

namespace pinwharf {

namespace {

// A fixed text: the probe sends nothing of the user's.
const QString kProbeText = QStringLiteral("probe");

struct EmbeddingCacheFile {
    QHash<QString, EmbeddingVector> cache;
    std::optional<QJsonObject> identity;
};

EmbeddingCacheFile readEmbeddingCacheFiles(const QString& cachePath, const QString& modelPath)
{
    EmbeddingCacheFile file;
    if (FileResult<QByteArray> bytes = readWholeFile(modelPath)) {
        const QJsonDocument document = QJsonDocument::fromJson(*bytes);
        if (document.isObject())
            file.identity = document.object();
    }
    FileResult<QByteArray> bytes = readWholeFile(cachePath);
    if (!bytes)
        return file;
    // Read in place: a document of 10,000 × 512 numbers would cost seconds and several times the file.
    // Anything unreadable, one bad entry included, empties the whole cache, as a strict decoder would.
    JsonPullReader in(*bytes);
    QHash<QString, EmbeddingVector> cache;
    QString key;
    QString member;
    if (!in.beginObject())
        return file;
    while (in.nextMember(&key)) {
        if (!key.contains(QStringLiteral("#v2"))) {
            if (!in.skipValue())
                return file;
            continue;
        }
        if (in.peek() != JsonPullReader::Kind::object)
            return file;
        (void)in.beginObject();
        std::optional<EmbeddingVector> vector; // the last "vector" counts, as in a document
        while (in.nextMember(&member)) {
            if (member != QLatin1String("vector")) {
                if (!in.skipValue())
                    return file;
                continue;
            }
            vector.reset();
            if (in.peek() != JsonPullReader::Kind::array) {
                if (!in.skipValue())
                    return file;
                continue;
            }
            EmbeddingVector values;
            values.reserve(cache.isEmpty() ? 0 : cache.cbegin()->size());
            if (!in.readFloatArray(&values))
                return file;
            vector = std::move(values);
        }
        if (in.failed() || !vector)
            return file;
        cache.insert(key, std::move(*vector));
    }
    if (!in.finish())
        return file;
    file.cache = std::move(cache);
    return file;
}

void appendJsonString(QByteArray& out, const QString& text)
{
    out.append('"');
    for (const char c : text.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\');
            out.append(c);
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(u));
            out.append(escaped);
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

/// Each float as the shortest text that reads back to the same float.
QByteArray encodeEmbeddingCache(const QHash<QString, EmbeddingVector>& cache)
{
    // The numbers are written into room made once: a float's shortest text is at most 15 bytes.
    constexpr qsizetype kMostFloatText = 16;
    QByteArray out;
    if (!cache.isEmpty())
        out.reserve(cache.size() * (96 + cache.cbegin()->size() * 11));
    out.append('{');
    bool first = true;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        if (!first)
            out.append(',');
        first = false;
        appendJsonString(out, it.key());
        out.append(":{\"vector\":[");
        const qsizetype start = out.size();
        out.resize(start + it->size() * kMostFloatText + 2);
        char* at = out.data() + start;
        char* const end = out.data() + out.size();
        for (qsizetype i = 0; i < it->size(); ++i) {
            if (i > 0)
                *at++ = ',';
            at = std::to_chars(at, end, (*it)[i]).ptr;
        }
        *at++ = ']';
        *at++ = '}';
        out.truncate(at - out.constData());
    }
    out.append('}');
    return out;
}

} // namespace

CachedNoteEmbeddingStore::CachedNoteEmbeddingStore(Environment environment, QObject* parent)
    : QObject(parent), m_clock(environment.clock ? *environment.clock : Clock::shared()),
      m_folder(environment.folder.isEmpty() ? legacyDataDirectoryURL() : environment.folder),
      m_serviceSource(std::move(environment.service)), m_save(m_clock, saveDelay, this),
      m_queue(QStringLiteral("Pinwharf.note-embeddings"), m_clock)
{
    const QStringList arguments =
        environment.launchArguments ? *environment.launchArguments : QCoreApplication::arguments();
    m_isDisabled = arguments.contains(QString::fromLatin1(disableArgument));
}

CachedNoteEmbeddingStore::~CachedNoteEmbeddingStore()
{
    // Nothing is written at exit: a save still waiting is dropped.
    m_save.cancel();
}

QString CachedNoteEmbeddingStore::cacheFilePath() const
{
    return QDir(m_folder).filePath(QString::fromLatin1(cacheFileName));
}

QString CachedNoteEmbeddingStore::makeCacheKey(const QString& identifier, const QString& trimmedText)
{
    return identifier + QStringLiteral("#v2-contextual#")
        + digestHexString(QCryptographicHash::hash(trimmedText.toUtf8(), QCryptographicHash::Sha256));
}

QCoro::Task<void> CachedNoteEmbeddingStore::loadCacheIfNeeded()
{
    if (m_didStartLoad) {
        co_await m_cacheLoaded;
        co_return;
    }
    m_didStartLoad = true;
    QPointer<CachedNoteEmbeddingStore> self(this);
    QFuture<EmbeddingCacheFile> reading =
        QtConcurrent::run([cachePath = cacheFilePath(), modelPath = QDir(m_folder).filePath(QString::fromLatin1(modelFileName))] {
            return readEmbeddingCacheFiles(cachePath, modelPath);
        });
    EmbeddingCacheFile file = co_await reading;
    if (!self)
        co_return;
    // Vectors added while the file was read win over its copies.
    for (auto it = m_cache.cbegin(); it != m_cache.cend(); ++it)
        file.cache.insert(it.key(), it.value());
    m_cache = std::move(file.cache);
    m_cacheIdentity = std::move(file.identity);
    m_cacheLoaded.set();
}

void CachedNoteEmbeddingStore::serviceChanged()
{
    ++m_serviceGeneration;
    m_service.reset();
    m_isLoaded = false;
    m_isRefused = false;
    m_unavailableUntil = kDistantPast;
}

void CachedNoteEmbeddingStore::noteFailure(EmbeddingFailure failure)
{
    m_isLoaded = false;
    if (failure == EmbeddingFailure::unavailable)
        m_unavailableUntil = m_clock.now() + outageWait;
    else
        m_isRefused = true;
}

QCoro::Task<void> CachedNoteEmbeddingStore::prepare()
{
    QPointer<CachedNoteEmbeddingStore> self(this);
    QCoro::Task<void> loading = loadCacheIfNeeded();
    co_await std::move(loading);
    if (!self || m_isLoaded || m_isPreparing || m_isDisabled || m_isRefused || m_clock.now() < m_unavailableUntil
        || !m_serviceSource)
        co_return;
    m_isPreparing = true;
    const quint64 generation = m_serviceGeneration;
    QCoro::Task<std::optional<EmbeddingService>> asking = m_serviceSource();
    std::optional<EmbeddingService> service = co_await std::move(asking);
    if (!self)
        co_return;
    if (!service || generation != m_serviceGeneration) {
        m_isPreparing = false;
        co_return;
    }
    QCoro::Task<std::expected<QList<std::optional<EmbeddingVector>>, EmbeddingFailure>> probing =
        requestEmbeddings(*service, {kProbeText});
    const auto probe = co_await std::move(probing);
    if (!self)
        co_return;
    m_isPreparing = false;
    if (generation != m_serviceGeneration)
        co_return;
    if (!probe) {
        // A probe of a fixed text refused as input means the model name is not one the service takes.
        noteFailure(probe.error() == EmbeddingFailure::rejectedInput ? EmbeddingFailure::refused : probe.error());
        co_return;
    }
    if (probe->isEmpty() || !probe->first()) {
        noteFailure(EmbeddingFailure::unavailable);
        co_return;
    }
    const QJsonObject identity = service->identity();
    if (m_cacheIdentity != identity) {
        // Vectors of another model must never meet these, even at equal length.
        m_cache.clear();
        m_cacheIdentity = identity;
        scheduleSave();
    }
    m_service = std::move(service);
    m_dimension = probe->first()->size();
    m_isLoaded = true;
}

QCoro::Task<std::optional<EmbeddingVector>> CachedNoteEmbeddingStore::embedText(QString text,
                                                                              std::optional<QString> identifier)
{
    QCoro::Task<QList<std::optional<EmbeddingVector>>> embedding =
        embedTexts({EmbeddingRequest{std::move(text), std::move(identifier)}});
    QList<std::optional<EmbeddingVector>> vectors = co_await std::move(embedding);
    co_return vectors.value(0);
}

QCoro::Task<QList<std::optional<EmbeddingVector>>> CachedNoteEmbeddingStore::embedTexts(QList<EmbeddingRequest> requests)
{
    QList<std::optional<EmbeddingVector>> results(requests.size());
    QStringList trimmed;
    trimmed.reserve(requests.size());
    bool anyText = false;
    for (const EmbeddingRequest& request : requests) {
        trimmed.append(request.text.trimmed());
        anyText = anyText || !trimmed.last().isEmpty();
    }
    if (!anyText)
        co_return results;
    QPointer<CachedNoteEmbeddingStore> self(this);
    if (!m_isLoaded) {
        QCoro::Task<void> preparing = prepare();
        co_await std::move(preparing);
        if (!self || !m_isLoaded)
            co_return results;
    }

    QList<qsizetype> misses;
    QStringList keys(requests.size());
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (trimmed[i].isEmpty())
            continue;
        if (requests[i].identifier) {
            keys[i] = makeCacheKey(*requests[i].identifier, trimmed[i]);
            if (auto hit = m_cache.constFind(keys[i]); hit != m_cache.cend()) {
                results[i] = *hit;
                continue;
            }
        }
        if (SensitiveContentPolicy::holdsCredential(QString(), trimmed[i]))
            continue;
        misses.append(i);
    }

    bool added = false;
    for (qsizetype offset = 0; offset < misses.size() && m_isLoaded; offset += maxTextsPerRequest) {
        const QList<qsizetype> batch = misses.mid(offset, maxTextsPerRequest);
        QStringList texts;
        for (const qsizetype i : batch)
            texts.append(trimmed[i]);
        QCoro::Task<QList<std::optional<EmbeddingVector>>> fetching = fetch(std::move(texts));
        QList<std::optional<EmbeddingVector>> vectors = co_await std::move(fetching);
        if (!self)
            co_return results;
        for (qsizetype j = 0; j < batch.size(); ++j) {
            std::optional<EmbeddingVector>& vector = vectors[j];
            if (!vector)
                continue;
            if (vector->size() != m_dimension) {
                m_isLoaded = false; // The service changed under us: probe again before trusting it.
                continue;
            }
            const qsizetype i = batch[j];
            if (!keys[i].isEmpty()) {
                m_cache.insert(keys[i], *vector);
                added = true;
            }
            results[i] = std::move(vector);
        }
    }
    if (added)
        scheduleSave();
    co_return results;
}

QCoro::Task<QList<std::optional<EmbeddingVector>>> CachedNoteEmbeddingStore::fetch(QStringList texts)
{
    QList<std::optional<EmbeddingVector>> none(texts.size());
    if (!m_service)
        co_return none;
    QPointer<CachedNoteEmbeddingStore> self(this);
    const EmbeddingService service = *m_service;
    const quint64 generation = m_serviceGeneration;
    QCoro::Task<std::expected<QList<std::optional<EmbeddingVector>>, EmbeddingFailure>> requesting =
        requestEmbeddings(service, texts);
    auto answer = co_await std::move(requesting);
    if (!self || generation != m_serviceGeneration)
        co_return none;
    if (answer)
        co_return std::move(*answer);
    if (answer.error() != EmbeddingFailure::rejectedInput) {
        noteFailure(answer.error());
        co_return none;
    }
    if (texts.size() == 1)
        co_return none; // This text alone is refused; the service stays.
    QList<std::optional<EmbeddingVector>> vectors(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QCoro::Task<std::expected<QList<std::optional<EmbeddingVector>>, EmbeddingFailure>> single =
            requestEmbeddings(service, {texts[i]});
        auto one = co_await std::move(single);
        if (!self || generation != m_serviceGeneration)
            co_return none;
        if (one) {
            vectors[i] = one->value(0);
        } else if (one.error() != EmbeddingFailure::rejectedInput) {
            noteFailure(one.error());
            break;
        }
    }
    co_return vectors;
}

namespace {

/// A cache key reads "NOTE-ID#signature#…": the id's text (the whole key without a "#"), and the signature
/// (null without a "#").
struct EmbeddingCacheKeyParts {
    std::optional<QUuid> noteID;
    QStringView signature;
};

EmbeddingCacheKeyParts embeddingCacheKeyParts(QStringView key)
{
    const qsizetype first = key.indexOf(u'#');
    if (first < 0)
        return {parseUuid(key), {}};
    const qsizetype second = key.indexOf(u'#', first + 1);
    return {parseUuid(key.first(first)), key.mid(first + 1, second < 0 ? -1 : second - first - 1)};
}

} // namespace

QCoro::Task<void> CachedNoteEmbeddingStore::pruneCacheWhere(std::function<bool(QStringView key)> drops)
{
    QPointer<CachedNoteEmbeddingStore> self(this);
    QCoro::Task<void> loading = loadCacheIfNeeded();
    co_await std::move(loading);
    if (!self)
        co_return;
    const qsizetype before = m_cache.size();
    m_cache.removeIf([&](const QHash<QString, EmbeddingVector>::iterator& it) { return drops(it.key()); });
    if (m_cache.size() != before)
        scheduleSave();
}

QCoro::Task<void> CachedNoteEmbeddingStore::pruneCache(QSet<QUuid> noteIDs)
{
    return pruneCacheWhere([noteIDs = std::move(noteIDs)](QStringView key) {
        const std::optional<QUuid> id = embeddingCacheKeyParts(key).noteID;
        return !id || !noteIDs.contains(*id);
    });
}

QCoro::Task<void> CachedNoteEmbeddingStore::pruneCacheToSignatures(QHash<QUuid, QStringList> signatures)
{
    return pruneCacheWhere([signatures = std::move(signatures)](QStringView key) {
        const EmbeddingCacheKeyParts parts = embeddingCacheKeyParts(key);
        if (!parts.noteID || parts.signature.isNull())
            return true;
        const auto kept = signatures.constFind(*parts.noteID);
        return kept == signatures.cend() || !kept->contains(parts.signature.toString());
    });
}

void CachedNoteEmbeddingStore::scheduleSave()
{
    m_save.trigger([this] {
        m_queue.async([cache = m_cache, identity = m_cacheIdentity, folder = m_folder, cachePath = cacheFilePath()] {
            if (!makePrivateDirectories(folder))
                return;
            // The cache first: a crash in between leaves an older identity, which only empties the cache.
            if (!writeFileAtomically(cachePath, encodeEmbeddingCache(cache)))
                return;
            if (identity)
                (void)writeFileAtomically(QDir(folder).filePath(QString::fromLatin1(modelFileName)),
                                          QJsonDocument(*identity).toJson(QJsonDocument::Compact));
        });
    });
}

} // namespace pinwharf
