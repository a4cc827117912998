/*
 * Connects the app model's service interfaces to the real stores. The adapter classes forward
 * calls to the AI settings, note, reminder, clipboard and memory stores, and the factories hide
 * them behind shared pointers to the interfaces. AppModelServices::production() then builds the
 * whole set in one pass, and also fills the note store's neighbours, so that both sides share the
 * same embedding store, reminder context and agent bridge. The adapters over the note, reminder
 * and memory stores hold them weakly, while those for the AI settings and the clipboard history
 * own what they wrap.
 */
#include "app/services/AppModelServices.h"

#include "agent/AgentAccessSyncBridge.h"
#include "agent/AgentNoteInboxProcessor.h"
#include "app/services/RelationshipEngineStoreAccess.h"
#include "ai/operations/AIOperations.h"
#include "ai/service/AISettingsStore.h"
#include "cloud/CloudSyncSeams.h"
#include "cloud/NoteCloudSyncDriver.h"
#include "capture/ClipboardHistoryService.h"
#include "memory/ContextHub.h"
#include "memory/PersonalMemoryStore.h"
#include "notes/onboarding/OnboardingNoteSeeder.h"
#include "relationships/store/CachedNoteEmbeddingStore.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "reminders/ReminderServiceContext.h"
#include "reminders/ReminderSubtaskStore.h"
#include "reminders/ReminderTimerStore.h"
#include "storage/DataDirectory.h"
#include "storage/NoteStore.h"
#include "storage/WebArticleImportTask.h"
#include "web/WebArticleServices.h"

#include <QtCore/QPointer>

namespace pinwharf {

namespace {

/// The AI requests of the app model over the operations of one service value.
class OperationsClient final : public AppAIClient {
public:
    // Takes over the service value and turns it into operations once, so a client keeps the
    // configuration it was built with; later settings reach only clients made afterwards.
    explicit OperationsClient(OpenAICompatibleAIService service) : m_operations(AIOperations::forService(std::move(service))) {}

    QCoro::Task<AIResult<PersonalMemoryAIResult>> extractPersonalMemory(QString notesText, QString preferences,
                                                                        QString memoryContext,
                                                                        bool includesPlayful) override
    {
        // Hands back the operations' own task; the strings were taken by value, so they can be
        // moved on without a copy.
        return m_operations.extractPersonalMemory(std::move(notesText), std::move(preferences),
                                                  std::move(memoryContext), includesPlayful);
    }

    QCoro::Task<AIResult<TagMergeProposal>> consolidateTags(QHash<QString, qint64> tagCounts) override
    {
        // The copy lives in the coroutine frame, so the request does not depend on this client
        // still existing when it resumes.
        const AIOperations operations = m_operations;
        QCoro::Task<AIResult<TagConsolidationResult>> request = operations.consolidateTags(std::move(tagCounts));
        auto result = co_await request;
        if (!result)
            co_return std::unexpected(result.error());
        co_return TagMergeProposal{result->shouldMerge, result->conclusion, result->aliasMap};
    }

private:
    AIOperations m_operations;
};

/// The app's AI settings store, seen through the app model's interface.
class AISettingsStoreAccess final : public AppAISettings {
public:
    AISettingsStoreAccess() : m_store(std::make_shared<AISettingsStore>())
    {
        // The three signals must have the same pointer type to stand in one list. Each is passed
        // on as the same signal, so a listener learns that the endpoint changed but not which part
        // of it.
        for (auto signal : {&AISettingsStore::baseURLChanged, &AISettingsStore::modelChanged,
                            &AISettingsStore::hasAPIKeyChanged})
            connect(m_store.get(), signal, this, &AppAISettings::endpointChanged);
        connect(m_store.get(), &AISettingsStore::usesOfficialAIChanged, this, &AppAISettings::serviceChoiceChanged);
    }

    std::shared_ptr<AISettingsStore> settingsStore() const override { return m_store; }
    QCoro::Task<void> readConfiguration() override
    {
        // An unreadable configuration leaves the stored settings in place; the store logs it.
        [[maybe_unused]] auto result = co_await m_store->readConfiguration();
    }
    bool isConfigured() const override { return m_store->isConfigured(); }
    bool usesOfficialAI() const override { return m_store->usesOfficialAI(); }
    QString baseURL() const override { return m_store->baseURL(); }
    QString model() const override { return m_store->model(); }
    QString currentModelName() const override { return m_store->currentModelName(); }
    QCoro::Task<AIResult<AppAIClientRef>> makeService(bool overnight) override
    {
        // Asks the store for a new service on each call, so the client gets the settings as they
        // are now. A failure is passed on unchanged and no client is made.
        auto service = co_await m_store->makeService(overnight);
        if (!service)
            co_return std::unexpected(service.error());
        co_return AppAIClientRef{std::make_shared<OperationsClient>(std::move(*service))};
    }
    QCoro::Task<AIResult<AIOperations>> makeOperations(bool overnight) override
    {
        // Follows the same path as makeService, but returns the operations themselves rather than
        // a client around them.
        auto service = co_await m_store->makeService(overnight);
        if (!service)
            co_return std::unexpected(service.error());
        co_return AIOperations::forService(std::move(*service));
    }

private:
    // Shared with the settings pages: one store publishes the values both see.
    std::shared_ptr<AISettingsStore> m_store;
};

/// The note store's own tag, trash and cloud sync operations.
class NoteStoreOperations final : public NoteStoreServices {
public:
    // QPointer becomes null when the store is destroyed, so this object may outlive it. Each
    // method checks the pointer and then answers with an empty result, zero or false, or finishes
    // its task at once.
    explicit NoteStoreOperations(NoteStore& store) : m_store(&store) {}

    QList<AutomaticTagRequest> pendingAutomaticTagRequests() override
    {
        return m_store ? m_store->pendingAutomaticTagRequests() : QList<AutomaticTagRequest>{};
    }
    QList<AutomaticTagRequest> scheduleMissingTagRequests(Date now) override
    {
        return m_store ? m_store->scheduleMissingTagRequests(now) : QList<AutomaticTagRequest>{};
    }
    QHash<QString, qint64> tagUsageCounts() override
    {
        return m_store ? m_store->tagUsageCounts() : QHash<QString, qint64>{};
    }
    int applyTagMerge(const TagMergeProposal& proposal) override
    {
        // The proposal holds an ordered map and the store is given a hash, so the pairs are copied
        // over. Alias keys are unique in the map, so no pair overwrites another.
        QHash<QString, QString> aliases;
        for (auto it = proposal.aliasMap.cbegin(); it != proposal.aliasMap.cend(); ++it)
            aliases.insert(it.key(), it.value());
        return m_store ? m_store->applyTagMerge(aliases) : 0;
    }
    bool restoreFromTrash(const QList<QUuid>& ids) override
    {
        // The list becomes a set, so an id given twice counts once. With the store gone the answer
        // is false, the same as when nothing came back.
        return m_store && m_store->restoreFromTrash(QSet<QUuid>(ids.begin(), ids.end()));
    }
    QCoro::Task<void> syncWithCloud() override
    {
        // The pointer is copied into the coroutine frame and checked there, and no member is read
        // after that; the rest of the sync does not need this object.
        QPointer<NoteStore> store = m_store;
        if (!store)
            co_return;
        QCoro::Task<void> syncing = store->syncWithCloud();
        co_await std::move(syncing);
    }

private:
    QPointer<NoteStore> m_store;
};

} // namespace

// Each operation checks only the store it uses: if the timer store is gone, timer loads and syncs
// finish without effect while the subtask ones still run.
std::shared_ptr<ReminderStores> makeReminderStores(ReminderTimerStore& timers, ReminderSubtaskStore& subtasks)
{
    /// The two stores themselves (held weakly: nothing happens once one is gone).
    class StoreAccess final : public ReminderStores {
    public:
        StoreAccess(ReminderTimerStore& timers, ReminderSubtaskStore& subtasks) : m_timers(&timers), m_subtasks(&subtasks) {}
        QCoro::Task<void> loadTimersFromDiskIfNeeded() override
        {
            // The local pointer is tested and used in one step. A destroyed store makes the
            // condition false, and the coroutine ends normally, so the caller cannot tell this
            // from a completed load.
            if (QPointer<ReminderTimerStore> timers = m_timers)
                co_await timers->loadFromDiskIfNeeded();
        }
        QCoro::Task<void> loadSubtasksFromDiskIfNeeded() override
        {
            if (QPointer<ReminderSubtaskStore> subtasks = m_subtasks)
                co_await subtasks->loadFromDiskIfNeeded();
        }
        QCoro::Task<void> syncTimersWithCloud() override
        {
            if (QPointer<ReminderTimerStore> timers = m_timers)
                co_await timers->syncWithCloud();
        }
        QCoro::Task<void> syncSubtasksWithCloud() override
        {
            if (QPointer<ReminderSubtaskStore> subtasks = m_subtasks)
                co_await subtasks->syncWithCloud();
        }
        // Gives out a plain pointer without ownership. It is null once the store is gone, so
        // callers must test it on each use instead of keeping it.
        ReminderTimerStore* timerStore() const override { return m_timers.data(); }
        ReminderSubtaskStore* subtaskStore() const override { return m_subtasks.data(); }

    private:
        QPointer<ReminderTimerStore> m_timers;
        QPointer<ReminderSubtaskStore> m_subtasks;
    };
    return std::make_shared<StoreAccess>(timers, subtasks);
}

std::shared_ptr<NoteStoreServices> makeNoteStoreServices(NoteStore& store)
{
    return std::make_shared<NoteStoreOperations>(store);
}

namespace {

/// The station's one history service, seen through the app model's interface.
class StationHistoryAccess final : public ClipboardHistoryAccess {
public:
    // Passes the service's signal on as the interface's own, so listeners need to know only the
    // interface. The service is a member and is destroyed with this object.
    StationHistoryAccess()
    {
        connect(&m_service, &ClipboardHistoryService::itemsChanged, this, &ClipboardHistoryAccess::itemsChanged);
    }
    using ClipboardHistoryAccess::remove;
    QList<ClipboardHistoryItem> items() const override { return m_service.items(); }
    QCoro::Task<bool> insert(ClipboardHistoryItem item) override { return m_service.insert(std::move(item)); }
    void remove(const QSet<QUuid>& ids) override { m_service.remove(ids); }
    void copyToPasteboard(const ClipboardHistoryItem& item) override
    {
        ClipboardHistoryService::copyToPasteboard(item);
    }
    // The pointer leads to a member, so it is valid only while this access object lives, and the
    // caller must not delete it.
    ClipboardHistoryService* service() override { return &m_service; }

private:
    ClipboardHistoryService m_service;
};

/// The memory store as the app model sees it (held weakly).
class PersonalMemoryStoreAccess final : public PersonalMemoryAccess {
public:
    // Follows the same weak rule as the note store adapter: without a store, reads give an empty
    // profile, false or an empty string, and writes do nothing.
    explicit PersonalMemoryStoreAccess(PersonalMemoryStore& store) : m_store(&store) {}

    PersonalMemoryProfile profile() const override { return m_store ? m_store->profile() : PersonalMemoryProfile(); }
    bool isInsightRefreshDue() const override { return m_store && m_store->isInsightRefreshDue(); }
    QString buildMinimalPersonalContext() override { return m_store ? m_store->buildMinimalPersonalContext() : QString(); }
    void applyAIResult(const PersonalMemoryAIResult& result) override
    {
        if (m_store)
            m_store->applyAIResult(result);
    }
    void recordDigestSignature(const QString& signature) override
    {
        if (m_store)
            m_store->recordDigestSignature(signature);
    }
    void importAgentMemory() override
    {
        if (m_store) {
            // The interface returns nothing, so the number of changes ends here.
            [[maybe_unused]] const int changed = m_store->importAgentMemory();
        }
    }
    QCoro::Task<void> syncWithCloud() override
    {
        // As in the note sync, the frame keeps its own weak pointer and a missing store ends the
        // task quietly.
        QPointer<PersonalMemoryStore> store = m_store;
        if (!store)
            co_return;
        QCoro::Task<void> syncing = store->syncWithCloud();
        co_await std::move(syncing);
    }

private:
    QPointer<PersonalMemoryStore> m_store;
};

} // namespace

std::shared_ptr<PersonalMemoryAccess> makePersonalMemoryAccess(PersonalMemoryStore& store)
{
    return std::make_shared<PersonalMemoryStoreAccess>(store);
}

namespace {

/// The embedding service of the custom AI service, when the user named an embedding model for it.
QCoro::Task<std::optional<EmbeddingService>> configuredEmbeddingService(std::weak_ptr<AISettingsStore> settings)
{
    // The lock keeps the settings store alive until this coroutine ends, across the await below.
    // No service results when the store is gone, the official AI is chosen or the embedding model
    // name is empty.
    std::shared_ptr<AISettingsStore> store = settings.lock();
    if (!store || store->usesOfficialAI() || store->embeddingModel().isEmpty())
        co_return std::nullopt;
    // Read before the await, so a model name edited while the service is being made does not get
    // into this result; it counts from the next call.
    const QString model = store->embeddingModel();
    QCoro::Task<AIResult<OpenAICompatibleAIService>> making = store->makeCustomService();
    AIResult<OpenAICompatibleAIService> service = co_await std::move(making);
    // The reason for the failure is dropped here: the caller sees the same empty result as for an
    // AI without an embedding model.
    if (!service)
        co_return std::nullopt;
    co_return EmbeddingService::fromChatService(*service, model);
}

std::shared_ptr<CachedNoteEmbeddingStore> makeEmbeddingStore(const std::shared_ptr<AISettingsStore>& settings)
{
    CachedNoteEmbeddingStore::Environment environment;
    std::weak_ptr<AISettingsStore> weak = settings;
    // Runs whenever the embedding store asks for a service, so current settings are used. The weak
    // pointer keeps this callback from prolonging the life of the settings store, and it is passed
    // by value, so the coroutine has its own copy and does not rely on the lambda.
    environment.service = [weak] { return configuredEmbeddingService(weak); };
    auto embeddings = std::make_shared<CachedNoteEmbeddingStore>(std::move(environment));
    // Either change tells the embedding store that its service is different. The connection owns
    // neither object, and Qt removes it when one of them is destroyed.
    for (auto signal : {&AISettingsStore::changed, &AISettingsStore::embeddingModelChanged})
        QObject::connect(settings.get(), signal, embeddings.get(), &CachedNoteEmbeddingStore::serviceChanged);
    return embeddings;
}

} // namespace

namespace {

// Gives the timer, subtask, memory and relationship stores their cloud side. It calls shared() on
// the first three, so what those stores need at creation must be set before this runs.
void wireDocumentCloudSync(NoteRelationshipStore& relationships)
{
    // Each store talks to the cloud through a service (and a connection) of its own.
    ReminderTimerStore::shared().setCloud(std::make_shared<CloudReminderArchives>(CloudKitNoteSyncService::makeForApp()));
    ReminderSubtaskStore::shared().setCloud(
        std::make_shared<CloudReminderArchives>(CloudKitNoteSyncService::makeForApp()));
    PersonalMemoryStore::shared().setCloud(std::make_shared<CloudPersonalMemorySync>(CloudKitNoteSyncService::makeForApp()));
    relationships.setCloudSync(std::make_shared<CloudRelationshipSync>(CloudKitNoteSyncService::makeForApp()));
}

} // namespace

// The order of the steps matters. The AI settings come first because the embedding store reads
// them, the context export is set before the memory and relationship stores are first asked for,
// and the agent bridge is in place before the relationship store. Move a step only after checking
// what the later ones take from it.
AppModelServices AppModelServices::production()
{
    AppModelServices services;
    auto aiSettings = std::make_shared<AISettingsStoreAccess>();
    services.aiSettings = aiSettings;
    // One embedding store for the AI flows and the relationship generation.
    std::shared_ptr<CachedNoteEmbeddingStore> embeddings = makeEmbeddingStore(aiSettings->settingsStore());
    services.embeddings = embeddings;
    NoteStore& store = NoteStore::shared();
    // Before the memory and relationship stores are made: they take the note store's export scheduler.
    store.neighbours().contextExport = ContextHub::sharedExportScheduler();
    // The store's first load is applied in a later turn of the event loop, so the seeding and the article
    // imports it starts find these.
    store.neighbours().tutorialSeeder = std::make_shared<OnboardingNoteSeeder>();
    std::shared_ptr<WebArticleParser> articleParser = makeAppWebArticleParser();
    // Assigning here replaces whatever importer the store held until now.
    store.neighbours().articleImports = std::make_shared<WebArticleImportTask>(std::move(articleParser));
    services.noteServices = makeNoteStoreServices(store);
    services.reminderStores = makeReminderStores(ReminderTimerStore::shared(), ReminderSubtaskStore::shared());
    // Its store is created on first need, not here.
    services.reminderContext = ReminderServiceContext::makeForApp();
    // The event store, the writer and the notifications all receive the one context made above.
    // Separate contexts would split the state they share, such as the marker for the app's own
    // writes.
    services.eventStore = makeEventStoreAccess(services.reminderContext);
    services.reminderWriter = makeReminderWriter(services.reminderContext);
    services.notifications = makeDesktopNotificationAccess(appDataDirectoryURL(), services.reminderContext);
    // One agent-access bridge for the note store, the relationship store (made below) and the app model.
    store.neighbours().agentAccess = AgentAccessSyncBridge::makeForApp();
    // Copies the pointer just assigned, so the app model and the note store use the same bridge;
    // it has to follow that assignment.
    services.agentAccess = store.neighbours().agentAccess;
    services.clipboardHistory = std::make_shared<StationHistoryAccess>();
    services.personalMemory = makePersonalMemoryAccess(PersonalMemoryStore::shared());
    NoteRelationshipStore& relationships = NoteRelationshipStore::shared();
    // The generation gets the same embedding store that the AI flows received through the
    // services, so a vector cached for one can serve the other.
    relationships.setEmbeddingStore(embeddings);
    services.relationships = makeRelationshipEngineAccess(relationships);
    // The note store reaches the relationship store through these hooks, and the app model through
    // the access object above; both act on the same shared store.
    store.neighbours().relationships = makeNoteRelationshipHooks(relationships);
    wireDocumentCloudSync(relationships);
    // Agent tools' note requests, with the topic collections of the shared relationship archive.
    store.neighbours().agentWriteInbox = std::make_shared<AgentNoteInboxProcessor>(
        []() -> const NoteRelationshipArchive& { return NoteRelationshipStore::shared().archive(); });
    // Notes get a sync service of their own too, next to the four made in wireDocumentCloudSync.
    store.neighbours().cloudSync = std::make_shared<NoteCloudSyncDriver>(CloudKitNoteSyncService::makeForApp());
    // The workflows, reminder actions and profile sync were not assigned, so they keep the
    // struct's defaults; for the profile sync that means syncNow() finishes without doing
    // anything.
    return services;
}

} // namespace pinwharf
