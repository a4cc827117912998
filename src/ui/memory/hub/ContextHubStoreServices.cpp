/*
 * Puts the memory tab's service interface on top of the application's shared stores. Reads and
 * edits go straight through to the personal memory store, the handoff store and the agent access
 * service, so this layer keeps no copy that could go stale. Changes in the stores come back as
 * signals for memory, collections and access, after which a listener reads the values again. What
 * is held here is the optional collection source handed to the factory.
 */
#include "ui/memory/hub/ContextHubServices.h"

#include "agent/AgentAccessService.h"
#include "capture/Pasteboard.h"
#include "collections/CollectionHandoffStore.h"
#include "memory/PersonalMemoryStore.h"
#include "platform/Clock.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "storage/NoteStore.h"
#include "ui/root/RootServices.h"
#include "ui/settings/AgentAccessSettingsPage.h"

namespace pinwharf {
namespace {

/// The shared stores behind the memory tab.
class StoreContextHubServices final : public ContextHubServices {
public:
    explicit StoreContextHubServices(std::shared_ptr<TopicCollectionSource> collections)
        : m_collections(std::move(collections))
    {
        PersonalMemoryStore& memory = PersonalMemoryStore::shared();
        // The list deduces one member pointer type, so a signal with other parameters would need
        // its own connect. All three end in memoryChanged, which does not tell a listener whether
        // the profile, the cloud status or the data health changed.
        for (auto signal : {&PersonalMemoryStore::profileChanged, &PersonalMemoryStore::cloudStatusChanged,
                            &PersonalMemoryStore::dataHealthChanged})
            connect(&memory, signal, this, &ContextHubServices::memoryChanged);
        // Qt calls direct receivers in the order they were connected, so a source passed in has to
        // be connected to the archive before this line runs.
        connect(&NoteRelationshipStore::shared(), &NoteRelationshipStore::archiveChanged, this,
                &ContextHubServices::collectionsChanged);
        connect(&AgentAccessService::shared(), &AgentAccessService::changed, this, &ContextHubServices::accessChanged);
    }

    QList<PersonalMemoryItem> activeMemoryItems() const override
    {
        return PersonalMemoryStore::shared().activeMemoryItems();
    }
    QString preferences() const override { return PersonalMemoryStore::shared().profile().preferences; }
    void updatePreferences(const QString& text) override { PersonalMemoryStore::shared().updatePreferences(text); }
    void deleteMemory(const QUuid& id) override { PersonalMemoryStore::shared().deleteMemory(id); }
    PersonalMemoryDataHealth dataHealth() const override { return PersonalMemoryStore::shared().dataHealth(); }
    QString cloudStatus() const override { return PersonalMemoryStore::shared().cloudStatus(); }

    QList<DailyTopicCollection> currentCollections() const override
    {
        // The window's source heard the change before this page did (it was connected first), so its list is
        // already current.
        if (m_collections)
            return m_collections->currentCollections();
        // Reached when the factory got a null source: the list is then made anew on each call.
        return DailyTopicCollection::makeCurrentCollections(0, true);
    }
    QString makeAgentPrompt(const DailyTopicCollection& collection, const QList<NoteRecord>& notes) const override
    {
        return collection.makeAgentPrompt(notes);
    }
    std::optional<ProjectHandoff> resolveLatestHandoff(const QString& collectionID,
                                                       const QList<NoteRecord>& notes) const override
    {
        return CollectionHandoffStore::shared().resolveLatestHandoff(collectionID, notes);
    }

    std::optional<AgentAccessStatus> accessStatus() const override { return AgentAccessService::shared().status(); }
    QCoro::Task<> refreshCloudLibraryAvailability() override
    {
        // Hands the service's task on without awaiting it, which is left to the caller.
        return AgentAccessService::shared().refreshCloudLibraryAvailability();
    }
    QWidget* makeAgentAccessSheetContent(QWidget* parent) override
    {
        return new AgentAccessSettingsPage(AgentAccessService::shared(), true, Pasteboard::general(), Clock::shared(),
                                           parent);
    }

private:
    std::shared_ptr<TopicCollectionSource> m_collections;
};

} // namespace

std::shared_ptr<ContextHubServices> makeStoreContextHubServices(std::shared_ptr<TopicCollectionSource> collections)
{
    return std::make_shared<StoreContextHubServices>(std::move(collections));
}

} // namespace pinwharf
