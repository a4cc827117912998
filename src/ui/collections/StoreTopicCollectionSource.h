#pragma once

#include "ui/root/RootServices.h"

#include <QtCore/QPointer>

#include <optional>

namespace pinwharf {

class NoteRelationshipStore;
class NoteStore;

/// The current collections of the note store and the relationship store. A change of either marks the list
/// stale; it is rebuilt when next read, and `collectionsChanged` follows once per turn of the event loop
/// however many changes came in it.
class StoreTopicCollectionSource final : public TopicCollectionSource {
    Q_OBJECT
public:
    StoreTopicCollectionSource(NoteStore& notes, NoteRelationshipStore& relationships, QObject* parent = nullptr);

    [[nodiscard]] QList<DailyTopicCollection> currentCollections() const override;

private:
    void invalidate();

    QPointer<NoteStore> m_notes;
    QPointer<NoteRelationshipStore> m_relationships;
    mutable std::optional<QList<DailyTopicCollection>> m_cache;
    bool m_notifyPending = false;
};

} // namespace pinwharf
