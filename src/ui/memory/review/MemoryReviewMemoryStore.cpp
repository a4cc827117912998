/*
 * Adapts PersonalMemoryStore to the interface the memory review uses, passing each call straight
 * on. The store is held by reference and must outlive the adapter's last call.
 */
#include "ui/memory/review/MemoryReviewMemoryStore.h"

#include "memory/PersonalMemoryStore.h"

namespace pinwharf {

PersonalMemoryReviewStore::PersonalMemoryReviewStore(PersonalMemoryStore& store, QObject* parent)
    : MemoryReviewMemoryStore(parent), m_store(store)
{
    // Signal to signal: the store's change is emitted again as the interface's own, so listeners
    // need not know the concrete store.
    connect(&store, &PersonalMemoryStore::profileChanged, this, &MemoryReviewMemoryStore::profileChanged);
}

const PersonalMemoryProfile& PersonalMemoryReviewStore::profile() const
{
    return m_store.profile();
}

QList<PersonalMemoryItem> PersonalMemoryReviewStore::activeMemoryItems() const
{
    return m_store.activeMemoryItems();
}

void PersonalMemoryReviewStore::storeReviewSummary(const QString& text, const QString& key,
                                                   const QString& contentSignature,
                                                   const std::optional<QList<MemoryReviewCitationSnapshot>>& citations)
{
    m_store.storeReviewSummary(text, key, contentSignature, citations);
}

} // namespace pinwharf
