/*
 * Adapts a NoteRelationshipStore to the RelatedNotesSource interface, passing queries to it and
 * its archiveChanged signal on to the inspector's side.
 */
#include "ui/notes/inspector/StoreRelatedNotesSource.h"

#include "relationships/store/NoteRelationshipStore.h"

#include <QtCore/QPointer>

namespace pinwharf {

namespace {

class StoreRelatedNotes final : public RelatedNotesSource {
public:
    explicit StoreRelatedNotes(NoteRelationshipStore& store) : m_store(&store)
    {
        connect(&store, &NoteRelationshipStore::archiveChanged, this, &RelatedNotesSource::archiveChanged);
    }

    QList<NoteRelationshipMatch> findMatches(const QUuid& noteID, const QList<NoteRecord>& notes,
                                             qsizetype limit) const override
    {
        // Once the store is gone this answers with no matches, like the default source.
        return m_store ? m_store->findMatches(noteID, notes, limit) : QList<NoteRelationshipMatch>();
    }

private:
    // Does not own the store; QPointer turns null when the store is destroyed, even if the shared
    // source lives longer.
    QPointer<NoteRelationshipStore> m_store;
};

} // namespace

std::shared_ptr<RelatedNotesSource> makeStoreRelatedNotesSource(NoteRelationshipStore& store)
{
    return std::make_shared<StoreRelatedNotes>(store);
}

} // namespace pinwharf
