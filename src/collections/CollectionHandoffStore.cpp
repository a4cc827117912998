/*
 * Picks the progress a collection shows from two sources: handoffs stored in the user defaults and
 * handoffs carried by notes. The stored bytes pass through `loadStoredHandoffs` and
 * `decodeStoredHandoffs` into a hash keyed by collection id, which `shared` hands to the one store
 * it builds. `resolveLatestHandoff` then looks up that hash and changes nothing.
 */
#include "collections/CollectionHandoffStore.h"

#include "platform/UserDefaults.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace pinwharf {

QHash<QString, ProjectHandoff> decodeStoredHandoffs(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // A top-level array parses without error, so the object test is needed too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject object = document.object();
    QHash<QString, ProjectHandoff> records;
    records.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        Decoded<ProjectHandoff> handoff = ProjectHandoff::fromJson(it.value(), it.key());
        if (!handoff)
            return {};
        records.insert(it.key(), std::move(*handoff));
    }
    return records;
}

QHash<QString, ProjectHandoff> loadStoredHandoffs(const UserDefaults& defaults)
{
    const std::optional<QByteArray> data = defaults.dataValue(QString::fromLatin1(kCollectionHandoffsKey));
    return data ? decodeStoredHandoffs(*data) : QHash<QString, ProjectHandoff>();
}

const CollectionHandoffStore& CollectionHandoffStore::shared()
{
    // Concurrent first calls wait for a single load, as C++ initialises a local static once.
    static const CollectionHandoffStore store(loadStoredHandoffs(UserDefaults::standard()));
    return store;
}

std::optional<ProjectHandoff> CollectionHandoffStore::resolveLatestHandoff(const QString& collectionID,
                                                                           const QList<NoteRecord>& notes) const
{
    std::optional<ProjectHandoff> fromNotes;
    for (const NoteRecord& note : notes) {
        std::optional<ProjectHandoff> handoff = note.resolveProjectHandoff(collectionID);
        // The strict `>` keeps the earlier note on a tie: dates 10, 20, 20 leave the second note's
        // handoff.
        if (handoff && (!fromNotes || Date(handoff->updatedAt) > Date(fromNotes->updatedAt)))
            fromNotes = std::move(handoff);
    }
    const auto stored = m_records.constFind(collectionID);
    // A stored handoff without content must not hide a note's progress, however new its date.
    if (stored == m_records.cend() || !stored->hasContent())
        return fromNotes;
    if (!fromNotes)
        return *stored;
    return Date(fromNotes->updatedAt) >= Date(stored->updatedAt) ? fromNotes : std::optional(*stored);
}

} // namespace pinwharf
