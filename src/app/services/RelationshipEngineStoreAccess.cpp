/*
 * Adapts a NoteRelationshipStore to the RelationshipEngineAccess interface. The adapter holds the
 * store weakly and tests that pointer in each call, so once the store is destroyed, reads give
 * empty values and commands and coroutines end without doing anything. While the store lives,
 * calls go straight to it, and its archive signal is re-emitted as the adapter's own.
 */
#include "app/services/RelationshipEngineStoreAccess.h"

#include "relationships/store/NoteRelationshipStore.h"

#include <QtCore/QPointer>

namespace pinwharf {

namespace {

class StoreEngineAccess final : public RelationshipEngineAccess {
public:
    explicit StoreEngineAccess(NoteRelationshipStore& store) : m_store(&store)
    {
        // A signal-to-signal link: listeners connect to the adapter alone, and Qt drops the link
        // when either object is destroyed, so no explicit disconnect is needed.
        connect(&store, &NoteRelationshipStore::archiveChanged, this, &RelationshipEngineAccess::archiveChanged);
    }

    RelationshipArchiveView archive() const override
    {
        if (!m_store)
            return {};
        return {m_store->archive().profiles, m_store->archive().relationships};
    }
    // Falls back to 0 once the store is gone, matching the empty view that archive() gives then.
    qint64 archiveRevision() const override { return m_store ? m_store->archiveRevision() : 0; }
    bool isGenerating() const override { return m_store && m_store->isGenerating(); }
    void setWaitingForAI() override
    {
        if (m_store)
            m_store->setStatus(NoteRelationshipGenerationStatus::waitingForAI());
    }
    void refreshArchive(const QSet<QUuid>& liveNoteIDs) override
    {
        if (m_store)
            m_store->refreshArchive(liveNoteIDs);
    }
    QCoro::Task<void> syncRelationshipsWithNotes(QSet<QUuid> liveNoteIDs) override
    {
        // No suspension lies between this test and the call below. After the co_await neither
        // `this` nor the store is used again by this coroutine.
        QPointer<NoteRelationshipStore> store = m_store;
        if (!store)
            co_return;
        QCoro::Task<void> syncing = store->syncRelationshipsWithNotes(std::move(liveNoteIDs));
        co_await std::move(syncing);
    }
    QList<NoteRelationshipInput> makeArchivedSourceInputs() const override
    {
        return m_store ? m_store->makeArchivedSourceInputs() : QList<NoteRelationshipInput>();
    }
    QCoro::Task<void> generateRelationshipsIfNeeded(QList<NoteRelationshipInput> inputs, qsizetype liveCount,
                                                    QSet<QUuid> liveNoteIDs, AIOperations service) override
    {
        QPointer<NoteRelationshipStore> store = m_store;
        if (!store)
            co_return;
        // The parameters are held by value in this coroutine's frame and moved on, so the caller's
        // own lists need not outlive the wait.
        QCoro::Task<void> generating =
            store->generateRelationshipsIfNeeded(std::move(inputs), liveCount, std::move(liveNoteIDs), std::move(service));
        co_await std::move(generating);
    }
    QCoro::Task<void> refreshChangedProfiles(QList<NoteRelationshipInput> inputs, qsizetype liveCount,
                                             QSet<QUuid> liveNoteIDs, AIOperations service) override
    {
        QPointer<NoteRelationshipStore> store = m_store;
        if (!store)
            co_return;
        QCoro::Task<void> refreshing =
            store->refreshChangedProfiles(std::move(inputs), liveCount, std::move(liveNoteIDs), std::move(service));
        co_await std::move(refreshing);
    }
    void resetGenerationBackoff() override
    {
        if (m_store)
            m_store->resetGenerationBackoff();
    }

private:
    QPointer<NoteRelationshipStore> m_store;
};

} // namespace

// `store` must be alive during this call, because the constructor connects to it; afterwards it
// may be destroyed before the adapter.
std::shared_ptr<RelationshipEngineAccess> makeRelationshipEngineAccess(NoteRelationshipStore& store)
{
    return std::make_shared<StoreEngineAccess>(store);
}

} // namespace pinwharf
