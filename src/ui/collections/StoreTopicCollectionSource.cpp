/*
 * Caches the collections computed from two stores and announces changes to them. A store signal
 * drops the cache immediately but queues the announcement, so a reader is never handed a list from
 * before the change, and a burst of changes costs one signal.
 */
#include "ui/collections/StoreTopicCollectionSource.h"

#include "relationships/store/NoteRelationshipStore.h"
#include "storage/NoteStore.h"

namespace pinwharf {

StoreTopicCollectionSource::StoreTopicCollectionSource(NoteStore& notes, NoteRelationshipStore& relationships,
                                                       QObject* parent)
    : TopicCollectionSource(parent)
    , m_notes(&notes)
    , m_relationships(&relationships)
{
    connect(&notes, &NoteStore::notesChanged, this, &StoreTopicCollectionSource::invalidate);
    connect(&relationships, &NoteRelationshipStore::archiveChanged, this, &StoreTopicCollectionSource::invalidate);
}

QList<DailyTopicCollection> StoreTopicCollectionSource::currentCollections() const
{
    // The guarded pointers turn null when a store is destroyed; the list is then empty even if a
    // cached one exists.
    if (!m_notes || !m_relationships)
        return {};
    // An unset cache means stale, while an empty list is a valid cached result and is not computed
    // again.
    if (!m_cache)
        m_cache = DailyTopicCollection::makeCurrentCollections(*m_notes, *m_relationships, 0, true);
    return *m_cache;
}

void StoreTopicCollectionSource::invalidate()
{
    m_cache.reset();
    if (m_notifyPending)
        return;
    m_notifyPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so a change made by a receiver gets an announcement of
            // its own.
            m_notifyPending = false;
            Q_EMIT collectionsChanged();
        },
        Qt::QueuedConnection);
}

} // namespace pinwharf
