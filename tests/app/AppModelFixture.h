/*
 * Builds an app model for tests over a real note store in a private folder, with fakes around it
 * and a clock that the test moves by hand. A test sets switches and scripted answers on the
 * fixture, calls `makeModel`, starts coroutines with `start` and drives them with `settle` and
 * `advance`. Most fakes append to one shared log, so the order of calls across services can be
 * checked, and several also keep the arguments they received. Gates hold chosen fake calls open,
 * so that a test can act in the middle of an operation.
 */
#pragma once

#include "app/AppModel.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

#include <atomic>
#include <memory>

namespace pinwharf::test {

/// The order in which fakes were called, as "service.operation" lines.
using CallLog = std::shared_ptr<QStringList>;

/// A point where a fake stops until the test opens it; reusable.
struct Gate {
    // Open by default, so a fake with a gate does not stop until the test asks for it. Setting
    // this to true affects later passes; it does not call back one that has gone through.
    bool closed = false;
    std::shared_ptr<AsyncEvent> event = std::make_shared<AsyncEvent>();
    QCoro::Task<void> pass()
    {
        if (!closed)
            co_return;
        // The local copy keeps the awaited event alive, since `open` swaps the member for a new
        // one while this coroutine is still waiting on the old.
        auto e = event;
        co_await *e;
    }
    /// `reclose`: the next pass stops again (also a pass that starts while the waiters resume).
    void open(bool reclose = false)
    {
        // The flag and the new event must both be in place before `set()`. A resumed waiter may
        // reach `pass` again; with `reclose` it then waits on the new event instead of running
        // through the one just set.
        closed = reclose;
        auto e = std::exchange(event, std::make_shared<AsyncEvent>());
        e->set();
    }
};

// Records the arguments of each request and answers with whatever the test has stored in
// `memoryResult` or `proposal`. `failure` applies to both calls, but just the memory extraction
// stops at the gate.
struct FakeAIClient : AppAIClient {
    CallLog log;
    std::optional<AIError> failure;
    PersonalMemoryAIResult memoryResult;
    TagMergeProposal proposal;
    Gate gate;
    struct MemoryRequest {
        QString notesText;
        QString preferences;
        QString context;
        bool includesPlayful = false;
    };
    std::vector<MemoryRequest> memoryRequests;
    std::vector<QHash<QString, qint64>> tagRequests;

    QCoro::Task<AIResult<PersonalMemoryAIResult>> extractPersonalMemory(QString notesText, QString preferences,
                                                                        QString context, bool playful) override
    {
        log->append(QStringLiteral("ai.extractPersonalMemory"));
        // Recorded before the gate, so a test can inspect the request while the call is held. The
        // failure and the result are read after it and may still be changed during the wait.
        memoryRequests.push_back({notesText, preferences, context, playful});
        co_await gate.pass();
        if (failure)
            co_return std::unexpected(*failure);
        co_return memoryResult;
    }
    QCoro::Task<AIResult<TagMergeProposal>> consolidateTags(QHash<QString, qint64> counts) override
    {
        log->append(QStringLiteral("ai.consolidateTags"));
        tagRequests.push_back(counts);
        if (failure)
            co_return std::unexpected(*failure);
        co_return proposal;
    }
};

// Stands for the AI configuration and for both ways of getting a service from it. `serviceFailure`
// makes both factories fail, and both add to `overnightFlags`, which therefore lists their calls
// in one sequence.
struct FakeAISettings : AppAISettings {
    CallLog log;
    bool configured = true;
    bool official = false;
    QString address = QStringLiteral("https://ai.example.test/v1");
    QString modelName = QStringLiteral("test-model");
    std::optional<AIError> serviceFailure;
    std::shared_ptr<FakeAIClient> client = std::make_shared<FakeAIClient>();
    /// What `makeOperations` builds; none answers `notConfigured`.
    std::function<AIOperations()> operations;
    std::vector<bool> overnightFlags;

    /// Closed: the keyring has not answered the configuration read yet.
    Gate readGate;
    // Counts reads that got past the gate, whereas the log line is written on entry. A logged read
    // with an unchanged count is one that is still waiting.
    int readsFinished = 0;

    QCoro::Task<void> readConfiguration() override
    {
        log->append(QStringLiteral("ai.readConfiguration"));
        co_await readGate.pass();
        ++readsFinished;
    }
    bool isConfigured() const override { return configured; }
    bool usesOfficialAI() const override { return official; }
    QString baseURL() const override { return address; }
    QString model() const override { return modelName; }
    QString currentModelName() const override { return modelName; }
    QCoro::Task<AIResult<AIOperations>> makeOperations(bool overnight) override
    {
        log->append(QStringLiteral("ai.makeOperations"));
        overnightFlags.push_back(overnight);
        // A scripted failure wins over missing `operations`, so a test can tell a chosen error
        // from `notConfigured`.
        if (serviceFailure)
            co_return std::unexpected(*serviceFailure);
        if (!operations)
            co_return std::unexpected(AIError(AIServiceError::notConfigured));
        co_return operations();
    }
    QCoro::Task<AIResult<AppAIClientRef>> makeService(bool overnight) override
    {
        log->append(QStringLiteral("ai.makeService"));
        overnightFlags.push_back(overnight);
        if (serviceFailure)
            co_return std::unexpected(*serviceFailure);
        // Each service is built from the same `client`, so requests made through several services
        // collect in one place.
        co_return AppAIClientRef{client};
    }
};

// Answers from lists the test fills in and records merges and restores without touching the note
// store. It is bypassed when `realNoteServices` is set.
struct FakeNoteServices : NoteStoreServices {
    CallLog log;
    QList<AutomaticTagRequest> pendingRequests;
    QList<AutomaticTagRequest> missingRequests;
    QHash<QString, qint64> tagCounts;
    std::vector<TagMergeProposal> merges;
    bool restores = true;
    std::vector<QList<QUuid>> restoreRequests;

    QList<AutomaticTagRequest> pendingAutomaticTagRequests() override
    {
        log->append(QStringLiteral("notes.pendingAutomaticTagRequests"));
        return pendingRequests;
    }
    QList<AutomaticTagRequest> scheduleMissingTagRequests(Date) override
    {
        log->append(QStringLiteral("notes.scheduleMissingTagRequests"));
        return missingRequests;
    }
    QHash<QString, qint64> tagUsageCounts() override { return tagCounts; }
    int applyTagMerge(const TagMergeProposal& proposal) override
    {
        log->append(QStringLiteral("notes.applyTagMerge"));
        merges.push_back(proposal);
        return 0;
    }
    bool restoreFromTrash(const QList<QUuid>& ids) override
    {
        // Restores are kept here and not written to the log; look in `restoreRequests` for them.
        restoreRequests.push_back(ids);
        return restores;
    }
    QCoro::Task<void> syncWithCloud() override
    {
        log->append(QStringLiteral("notes.syncWithCloud"));
        co_return;
    }
};

// Replaces the model's AI flows, so that tests can check when a flow is started without running
// it. Tagging and backfill end at once; a derived pass can be held at `derivedGate`.
struct FakeWorkflows : AIWorkflows {
    CallLog log;
    Gate derivedGate;
    std::vector<bool> derivedPasses;
    /// Run inside each derived pass, before it waits at the gate.
    std::function<void()> duringDerivedPass;
    QList<NoteRecord> sourceNotes;
    QString notesText;
    QString signature = QStringLiteral("sig");
    std::vector<AutomaticTagRequest> taggingStarted;
    // Entry i belongs to `taggingStarted[i]`. Keeping the token lets a test examine it after the
    // call has returned.
    std::vector<CancellationToken> taggingTokens;
    std::vector<QList<AutomaticTagRequest>> backfills;

    QCoro::Task<void> refreshDerivedContent(AppModel&, bool cloud) override
    {
        log->append(cloud ? QStringLiteral("workflows.derived(cloud)") : QStringLiteral("workflows.derived"));
        // Added before the hook and the gate, so the size counts passes started, not passes
        // finished.
        derivedPasses.push_back(cloud);
        if (duringDerivedPass)
            duringDerivedPass();
        co_await derivedGate.pass();
    }
    std::optional<QUuid> nextArticleToOrganize(AppModel&, const QSet<QUuid>&) override { return std::nullopt; }
    QCoro::Task<void> runAutomaticTagging(AppModel&, AutomaticTagRequest request, QUuid, CancellationToken cancel) override
    {
        taggingStarted.push_back(request);
        taggingTokens.push_back(cancel);
        co_return;
    }
    QCoro::Task<void> runMissingTagBackfill(AppModel&, QUuid, QList<AutomaticTagRequest> requests,
                                            CancellationToken) override
    {
        backfills.push_back(requests);
        co_return;
    }
    QList<NoteRecord> insightSourceNotes(AppModel&) override
    {
        log->append(QStringLiteral("workflows.insightSourceNotes"));
        return sourceNotes;
    }
    QString insightNotesText(AppModel&, const QList<NoteRecord>&) override { return notesText; }
    QString memoryDigestSignature(const QList<NoteRecord>&) override { return signature; }
};

// The load and sync steps of timers and subtasks, reduced to log lines. They complete without
// suspending, so a caller awaiting them goes straight on.
struct FakeReminderStores : ReminderStores {
    CallLog log;
    QCoro::Task<void> loadTimersFromDiskIfNeeded() override
    {
        log->append(QStringLiteral("timers.load"));
        co_return;
    }
    QCoro::Task<void> loadSubtasksFromDiskIfNeeded() override
    {
        log->append(QStringLiteral("subtasks.load"));
        co_return;
    }
    QCoro::Task<void> syncTimersWithCloud() override
    {
        log->append(QStringLiteral("timers.syncWithCloud"));
        co_return;
    }
    QCoro::Task<void> syncSubtasksWithCloud() override
    {
        log->append(QStringLiteral("subtasks.syncWithCloud"));
        co_return;
    }
};

struct FakeNotifications : NotificationAccess {
    CallLog log;
    NotificationPermissionState state = NotificationPermissionState::allowed;
    Gate gate;
    QCoro::Task<NotificationPermissionState> permissionState() override
    {
        log->append(QStringLiteral("notifications.permissionState"));
        co_await gate.pass();
        // Read after the gate, so the permission may be changed while the question is pending.
        co_return state;
    }
};

struct FakeEventStore : EventStoreAccess {
    // Serves as an identity: a signal carrying another object's address comes from a foreign
    // store. Nothing is stored in it.
    QObject store;
    bool access = true;
    bool hasStore = true;
    std::optional<Date> lastWrite;
    const QObject* sharedEventStore() const override { return hasStore ? &store : nullptr; }
    bool hasFullReminderAccess() const override { return access; }
    std::optional<Date> lastEventStoreWriteDate() const override { return lastWrite; }
};

struct FakeReminderActions : ReminderActions {
    CallLog log;
    // Must be set before the first refresh, which dereferences it; the fixture's constructor does
    // so.
    Clock* clock = nullptr;
    std::vector<double> refreshTimes;
    /// What each forced refresh finds; an empty function leaves the lists as they are.
    std::function<void(AppModel&)> onRefresh;
    QCoro::Task<void> refreshNotificationSettings(AppModel&) override
    {
        log->append(QStringLiteral("model.refreshNotificationSettings"));
        co_return;
    }
    QCoro::Task<void> refreshReminders(AppModel& model, bool force) override
    {
        log->append(force ? QStringLiteral("model.refreshReminders(force)") : QStringLiteral("model.refreshReminders"));
        // The time is noted and `onRefresh` is run for forced and unforced refreshes alike; the
        // log line tells them apart.
        refreshTimes.push_back(clock->now().referenceSeconds());
        if (onRefresh)
            onRefresh(model);
        co_return;
    }
};

/// Records every reminder written and answers with ids "reminder-1", "reminder-2", … or a scripted failure.
struct FakeReminderWriter : ReminderWriter {
    struct Write {
        QString parentTitle;
        QList<ReminderStep> steps;
    };
    std::vector<Write> writes;
    std::optional<QString> failure;
    Gate gate;
    QCoro::Task<ReminderWriteResult> createReminders(QString parentTitle, QList<ReminderStep> steps) override
    {
        // Stored before the gate, so a held write is already visible to the test. The failure is
        // looked up after the gate.
        writes.push_back({parentTitle, steps});
        co_await gate.pass();
        if (failure)
            co_return std::unexpected(ReminderWriteError{*failure});
        QStringList ids;
        for (qsizetype i = 0; i < steps.size(); ++i)
            ids.append(QStringLiteral("reminder-%1").arg(writes.size() + i));
        co_return ids;
    }
};

// Keeps AI results and signatures in lists and leaves `storedProfile` alone, so a result passed to
// `applyAIResult` does not show up in `profile()`.
struct FakeMemory : PersonalMemoryAccess {
    CallLog log;
    PersonalMemoryProfile storedProfile;
    bool due = true;
    /// Run by `importAgentMemory` (lets a test act in the middle of a pass).
    std::function<void()> onImport;
    std::vector<PersonalMemoryAIResult> applied;
    std::vector<QString> signatures;

    PersonalMemoryProfile profile() const override { return storedProfile; }
    bool isInsightRefreshDue() const override { return due; }
    QString buildMinimalPersonalContext() override
    {
        log->append(QStringLiteral("memory.buildMinimalPersonalContext"));
        return QStringLiteral("上下文");
    }
    void applyAIResult(const PersonalMemoryAIResult& result) override { applied.push_back(result); }
    void recordDigestSignature(const QString& signature) override { signatures.push_back(signature); }
    void importAgentMemory() override
    {
        // Logged before the hook runs, so whatever the hook causes appears after this line.
        log->append(QStringLiteral("memory.importAgentMemory"));
        if (onImport)
            onImport();
    }
    QCoro::Task<void> syncWithCloud() override
    {
        log->append(QStringLiteral("memory.syncWithCloud"));
        co_return;
    }
};

struct FakeRelationships : RelationshipEngineAccess {
    CallLog log;
    // Filled by the test directly; refreshing or generating does not alter it.
    RelationshipArchiveView stored;
    void resetGenerationBackoff() override { log->append(QStringLiteral("relationships.resetGenerationBackoff")); }
    RelationshipArchiveView archive() const override { return stored; }
    void refreshArchive(const QSet<QUuid>& live) override
    {
        log->append(QStringLiteral("relationships.refreshArchive %1").arg(live.size()));
    }
    QCoro::Task<void> generateRelationshipsIfNeeded(QList<NoteRelationshipInput> inputs, qsizetype liveCount,
                                                    QSet<QUuid>, AIOperations) override
    {
        // Inputs come first, then the live count: 30 inputs out of 30 live notes give "30/30".
        log->append(QStringLiteral("relationships.generate %1/%2").arg(inputs.size()).arg(liveCount));
        co_return;
    }
};

struct FakeProfileSync : ProfileSyncAccess {
    CallLog log;
    QCoro::Task<void> syncNow() override
    {
        log->append(QStringLiteral("profile.syncNow"));
        co_return;
    }
};

struct FakeAgentAccess : AgentAccessBridge {
    CallLog log;
    bool active = true;
    bool isActive() const override { return active; }
    void syncDeviceNotes() override { log->append(QStringLiteral("agent.syncDeviceNotes")); }
};

/// Counts the loads that imported the share inbox; answers `imports` from the load thread, and `rejects`
/// to the next import only.
struct FakeShareInbox : SharedNoteInboxImporter {
    // Atomic because the import runs on the store's load thread while the test sets or reads these
    // values from its own.
    std::atomic<int> calls{0};
    std::atomic<bool> imports{false};
    std::atomic<int> rejects{0};
    SharedNoteInbox::ImportOutcome importPendingNotes(const QString&) override
    {
        ++calls;
        // `exchange` hands out the reject count and resets it in one step: with 2 set, the first
        // import reports 2 and the next 0. `imports` keeps its value.
        return {imports.load(), rejects.exchange(0)};
    }
};

/// An app model over a real note store in a private folder, fakes for every other service, and a manual clock.
class AppModelFixture : public ::testing::Test {
protected:
    AppModelFixture()
        : defaults(home.root() + QStringLiteral("/defaults.json"))
        , groupDefaults(home.root() + QStringLiteral("/group.json"))
    {
        // Installed before a store or model exists, so code that asks for the shared clock gets
        // the manual one from the start.
        Clock::setShared(&clock);
        // The fakes' log pointers are null until this loop fills them. All of them then point to
        // one list, so a test empties it with `log->clear()`; assigning a new list to `log` would
        // leave the fakes writing to the old one. The event store, reminder writer and share inbox
        // fakes keep no log.
        for (CallLog* slot : {&ai->log, &ai->client->log, &noteServices->log, &workflows->log, &reminderStores->log,
                              &notifications->log, &reminderActions->log, &memory->log, &relationships->log,
                              &profileSync->log, &agent->log})
            *slot = log;
        reminderActions->clock = &clock;
    }
    ~AppModelFixture() override
    {
        // The model goes first because it was given raw pointers to the store, clock, defaults and
        // toasts. Events it left queued are then run while the store still exists. The shared
        // clock is cleared last, before the member it refers to is destroyed.
        model.reset();
        QCoreApplication::processEvents();
        store.reset();
        Clock::setShared(nullptr);
    }

    /// Opens the note store (waiting for its first load) and builds the model.
    AppModel& makeModel(bool waitForLoad = true)
    {
        NoteStore::Environment storeEnv;
        storeEnv.clock = &clock;
        storeEnv.dataFolder = home.root() + QStringLiteral("/Pinwharf");
        storeEnv.neighbours.sharedInbox = shareInbox;
        // Read once here, like the `real…` switches below, so a test has to set them before it
        // calls `makeModel`.
        if (failingWrites)
            storeEnv.notesFileWriter = [](const QString& path, const QByteArray&) -> FileResult<> {
                return fileFailure(FileError::make(FileError::Code::io, path, QStringLiteral("injected failure")));
            };
        // This destroys any previous store. A test that builds a second model must reset `model`
        // beforehand, or the old model would be left with a dangling pointer to the old store.
        store = std::make_unique<NoteStore>(std::move(storeEnv));
        // Passing false returns while the first load may still be running, for tests about that
        // phase.
        if (waitForLoad) {
            EXPECT_TRUE(waitUntil([&] { return store->isDiskLoadCompleted() && !store->isDiskLoadRunning(); }));
        }

        AppModel::Environment env;
        env.clock = &clock;
        env.noteStore = store.get();
        env.defaults = &defaults;
        // Evaluated at each call, so `groupAvailable` can also be switched after the model has
        // been built.
        env.groupDefaults = [this]() -> UserDefaults* { return groupAvailable ? &groupDefaults : nullptr; };
        env.toasts = &toasts;
        env.services.aiSettings = ai;
        // The real services work on the store created above, so this has to come after it.
        if (realNoteServices)
            env.services.noteServices = makeNoteStoreServices(*store);
        else
            env.services.noteServices = noteServices;
        env.services.workflows = realWorkflows ? std::make_shared<AIWorkflows>() : workflows;
        env.services.reminderWriter = reminderWriter;
        env.services.embeddings = embeddings;
        if (realReminderStores)
            env.services.reminderStores = realReminderStores;
        else
            env.services.reminderStores = reminderStores;
        if (realNotifications)
            env.services.notifications = realNotifications;
        else
            env.services.notifications = notifications;
        if (realEventStore)
            env.services.eventStore = realEventStore;
        else
            env.services.eventStore = eventStore;
        if (realReminderActions)
            env.services.reminderActions = realReminderActions;
        else
            env.services.reminderActions = reminderActions;
        // Overrides the fake writer assigned earlier, if the test supplied a real one.
        if (realReminderWriter)
            env.services.reminderWriter = realReminderWriter;
        env.services.reminderContext = reminderContext;
        env.services.personalMemory = memory;
        env.services.relationships = relationships;
        env.services.profileSync = profileSync;
        env.services.agentAccess = agent;
        model = std::make_unique<AppModel>(std::move(env));
        return *model;
    }

    /// Lets queued events (resumed coroutines, yields) and the note store's queue run.
    void settle()
    {
        // Work finished on the store's queue may post events, and handling those may queue more
        // work, so the two are alternated. Five rounds cover short chains; work on other threads
        // is not waited for and needs `waitUntil`.
        for (int i = 0; i < 5; ++i) {
            // There is no store before `makeModel` or after a test has reset it.
            if (store)
                store->localPersistenceQueue().sync([] {});
            QCoreApplication::processEvents();
        }
    }

    /// Advances virtual time in steps, settling after each.
    void advance(double seconds, double step = 0.25)
    {
        // The small margin absorbs rounding: ten additions of 0.05 come to slightly less than 0.5
        // and would otherwise cause an eleventh, tiny step.
        for (double done = 0; done < seconds - 1e-9; done += step) {
            // The last step is shortened to land on the requested time: 0.9 s in steps of 0.25
            // makes three full steps and one of 0.15. Resumed code sees the time at the end of a
            // step, so `step` limits how precisely a test can measure a delay.
            clock.advance(std::min(step, seconds - done));
            settle();
        }
    }

    /// Starts a coroutine and tells when it has finished.
    static std::shared_ptr<bool> start(QCoro::Task<void> task)
    {
        auto finished = std::make_shared<bool>(false);
        // The task and the flag are parameters, not captures: the coroutine frame keeps its
        // parameters, while captures would vanish with the temporary lambda. The body runs at once
        // up to its first suspension, so the flag may already be true on return.
        detach([](QCoro::Task<void> t, std::shared_ptr<bool> f) -> QCoro::Task<void> {
            co_await std::move(t);
            *f = true;
        }(std::move(task), finished));
        return finished;
    }

    // Compares whole entries, so "workflows.derived" does not count "workflows.derived(cloud)".
    [[nodiscard]] int countInLog(const QString& entry) const { return int(log->count(entry)); }

    // Declared before the defaults, whose file paths are taken from its root during construction.
    // Members are destroyed in reverse order, so the folder outlives them.
    IsolatedHome home;
    // 2024-01-01 14:00 at UTC+8.
    ManualClock clock{Date::fromUnixSeconds(1704088800)};
    UserDefaults defaults;
    UserDefaults groupDefaults;
    bool groupAvailable = true;
    bool failingWrites = false;
    /// Runs the app model's own AI flows instead of `workflows`.
    bool realWorkflows = false;
    /// The note store's own tag scheduling instead of `noteServices`.
    bool realNoteServices = false;
    /// The real reminder wiring, used in place of the fakes when set.
    std::shared_ptr<ReminderStores> realReminderStores;
    std::shared_ptr<EventStoreAccess> realEventStore;
    std::shared_ptr<ReminderActions> realReminderActions;
    std::shared_ptr<ReminderWriter> realReminderWriter;
    std::shared_ptr<ReminderServiceContext> reminderContext;
    /// The notification service over a layer of the test's, used in place of `notifications` when set.
    std::shared_ptr<NotificationAccess> realNotifications;
    StatusToastCenter toasts{clock};
    CallLog log = std::make_shared<QStringList>();
    std::shared_ptr<FakeAISettings> ai = std::make_shared<FakeAISettings>();
    std::shared_ptr<FakeNoteServices> noteServices = std::make_shared<FakeNoteServices>();
    std::shared_ptr<FakeWorkflows> workflows = std::make_shared<FakeWorkflows>();
    std::shared_ptr<FakeReminderStores> reminderStores = std::make_shared<FakeReminderStores>();
    std::shared_ptr<FakeNotifications> notifications = std::make_shared<FakeNotifications>();
    std::shared_ptr<FakeEventStore> eventStore = std::make_shared<FakeEventStore>();
    std::shared_ptr<FakeReminderActions> reminderActions = std::make_shared<FakeReminderActions>();
    std::shared_ptr<FakeReminderWriter> reminderWriter = std::make_shared<FakeReminderWriter>();
    // The real class, not a fake.
    std::shared_ptr<NoteEmbeddingStore> embeddings = std::make_shared<NoteEmbeddingStore>();
    std::shared_ptr<FakeMemory> memory = std::make_shared<FakeMemory>();
    std::shared_ptr<FakeRelationships> relationships = std::make_shared<FakeRelationships>();
    std::shared_ptr<FakeProfileSync> profileSync = std::make_shared<FakeProfileSync>();
    std::shared_ptr<FakeAgentAccess> agent = std::make_shared<FakeAgentAccess>();
    std::shared_ptr<FakeShareInbox> shareInbox = std::make_shared<FakeShareInbox>();
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<AppModel> model;
};

} // namespace pinwharf::test
