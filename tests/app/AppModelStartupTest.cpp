#include "AppModelFixture.h"

#include "platform/AppLanguage.h"
#include "platform/Owned.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QSignalSpy>

namespace pinwharf::test {
namespace {

// This flag in the group defaults says that the share inbox holds new notes. An activation that
// can reach the container takes it down again when it reloads.
const QString kShareDirty = QStringLiteral("Pinwharf.shareInboxDirty");

class AppModelStartupTest : public AppModelFixture {
protected:
    /// Every toast shown from now on, in order; a repeated message counts each time.
    QStringList& recordToasts()
    {
        // Call this once per test, since a second call would connect again and record each toast
        // twice. Toasts shown before the call are missing from the list.
        QObject::connect(&toasts, &StatusToastCenter::toastChanged, [this] {
            // The signal also comes when a toast is taken away; there is no message then and
            // nothing to record.
            if (auto message = toasts.currentMessage())
                m_toastsShown.append(*message);
        });
        // Returned by reference so the caller's list keeps growing; a copy would stay as it was at
        // the moment of the call.
        return m_toastsShown;
    }

private:
    QStringList m_toastsShown;
};

TEST_F(AppModelStartupTest, BootstrapRunsItsStepsInOrderOnceForConcurrentCallers)
{
    AppModel& appModel = makeModel();
    // Both callers start before the event loop turns. The second has to join the running
    // bootstrap, and the log below holds each step once.
    auto first = start(appModel.bootstrapOnce());
    auto second = start(appModel.bootstrapOnce());
    EXPECT_TRUE(appModel.isBootstrapRunning());
    ASSERT_TRUE(waitUntil([&] { return *first && *second; }));
    settle();

    const QStringList expected{
        QStringLiteral("ai.readConfiguration"),
        QStringLiteral("profile.syncNow"),
        QStringLiteral("timers.load"),
        QStringLiteral("subtasks.load"),
        QStringLiteral("notifications.permissionState"),
        QStringLiteral("model.refreshNotificationSettings"),
        QStringLiteral("notes.syncWithCloud"),
        QStringLiteral("agent.syncDeviceNotes"),
        QStringLiteral("memory.importAgentMemory"),
        QStringLiteral("timers.syncWithCloud"),
        QStringLiteral("subtasks.syncWithCloud"),
        QStringLiteral("memory.syncWithCloud"),
        // The insight pass: custom service, due, but nothing to analyse.
        QStringLiteral("workflows.insightSourceNotes"),
        QStringLiteral("notes.pendingAutomaticTagRequests"),
        QStringLiteral("notes.scheduleMissingTagRequests"),
        // Started as tasks of their own during the bootstrap, running after it.
        QStringLiteral("workflows.derived(cloud)"),
    };
    // Comparing the whole log catches a step that is missing, repeated, added or moved.
    EXPECT_EQ(*log, expected);
    EXPECT_EQ(appModel.restNotificationPermissionState(), NotificationPermissionState::allowed);
    EXPECT_TRUE(appModel.didBootstrap());
    EXPECT_FALSE(appModel.isBootstrapRunning());
    EXPECT_TRUE(appModel.isPersonalMemorySchedulerRunning());

    // Once the bootstrap is done, a further call finishes without running a single step.
    log->clear();
    auto again = start(appModel.bootstrapOnce());
    settle();
    EXPECT_TRUE(*again);
    EXPECT_TRUE(log->isEmpty());
}

// A keyring that takes its time (an unlock prompt, a hung daemon) holds up none of the steps that do not need the
// AI configuration, neither at start-up nor when the window becomes active again; the start-up's AI steps, which
// would find no key yet, run once the keyring has answered.
TEST_F(AppModelStartupTest, StartUpAndActivationGoOnWhileTheKeyringHasNotAnswered)
{
    // The closed gate keeps each reading of the configuration waiting until the test opens it,
    // which stands for a slow keyring.
    ai->readGate.closed = true;
    AppModel& appModel = makeModel();
    auto bootstrap = start(appModel.bootstrapOnce());
    ASSERT_TRUE(waitUntil([&] { return *bootstrap; }));
    for (const char* step : {"profile.syncNow", "timers.load", "notifications.permissionState", "notes.syncWithCloud",
                             "timers.syncWithCloud", "memory.syncWithCloud"})
        EXPECT_TRUE(log->contains(QString::fromLatin1(step))) << step;
    EXPECT_TRUE(appModel.isPersonalMemorySchedulerRunning());
    const QString insights = QStringLiteral("workflows.insightSourceNotes");
    const QString tagging = QStringLiteral("notes.pendingAutomaticTagRequests");
    EXPECT_FALSE(log->contains(insights));
    EXPECT_TRUE(appModel.areLateStartUpStepsPending());

    auto activation = start(appModel.refreshOnActivation());
    ASSERT_TRUE(waitUntil([&] { return *activation; }));
    // The bootstrap and the activation have each begun a reading, and none has finished, yet both
    // tasks have ended. Neither of them waits for the keyring.
    EXPECT_EQ(countInLog(QStringLiteral("ai.readConfiguration")), 2);
    EXPECT_EQ(ai->readsFinished, 0);

    // Cleared before the gate opens, so the counts below cover just what the keyring's answer sets
    // off.
    log->clear();
    ai->readGate.open();
    settle();
    EXPECT_EQ(ai->readsFinished, 2);
    EXPECT_FALSE(appModel.areLateStartUpStepsPending());
    // Two readings finish, but the late steps run once: they are owed by the start-up and not by
    // each reading.
    EXPECT_EQ(countInLog(insights), 1);
    EXPECT_EQ(countInLog(tagging), 1);
    EXPECT_EQ(countInLog(QStringLiteral("workflows.derived(cloud)")), 1);
}

// The desktop's notification service may answer after the window (and its model) is gone.
TEST_F(AppModelStartupTest, BootstrapEndsQuietlyWhenTheModelGoesWhileAStepWaits)
{
    notifications->gate.closed = true;
    AppModel& appModel = makeModel();
    auto done = start(appModel.bootstrapOnce());
    // Waiting for the log entry makes sure that the bootstrap is held inside this step before the
    // model is destroyed; earlier, the test would cover a different case.
    ASSERT_TRUE(waitUntil([&] { return log->contains(QStringLiteral("notifications.permissionState")); }));
    model.reset();
    // From here on, an entry could come just from a bootstrap that went on after its model was
    // gone.
    log->clear();
    notifications->gate.open();
    settle();
    EXPECT_TRUE(log->isEmpty()) << log->join(u',').toStdString();
}

// The window may close before the start-up's first turn of the event loop.
TEST_F(AppModelStartupTest, BootstrapEndsWithTheModelEvenBeforeItsFirstStep)
{
    AppModel& appModel = makeModel();
    // Other tasks may be alive already, so the test compares with this count and not with zero.
    const int tasks = liveOwnedTasks();
    auto done = start(appModel.bootstrapOnce());
    // No event loop turn lies between the start and this line, so the bootstrap has not run a step
    // yet. Its caller must still be released, and its task must not stay alive.
    model.reset();
    settle();
    EXPECT_TRUE(*done);
    EXPECT_TRUE(log->isEmpty()) << log->join(u',').toStdString();
    EXPECT_EQ(liveOwnedTasks(), tasks);
}

// A note saved into a collection is tagged later; the window (and its model) may be closed first.
TEST_F(AppModelStartupTest, ACollectionNotesTaggingEndsWithTheModel)
{
    AppModel& appModel = makeModel();
    // Lets the work that comes with making a model finish first, so that the two counts below are
    // a stable base.
    settle();
    const int timers = clock.pendingCount();
    const int tasks = liveOwnedTasks();
    appModel.tagCollectionNoteLater(QUuid::createUuid());
    // The waiting task accounts for one more live task and one more timer on the clock; both have
    // to go when the model goes.
    EXPECT_EQ(liveOwnedTasks(), tasks + 1);
    ASSERT_EQ(clock.pendingCount(), timers + 1);
    model.reset();
    EXPECT_EQ(liveOwnedTasks(), tasks);
    // Less than before is fine, because timers of the model itself may disappear along with the
    // task's.
    EXPECT_LE(clock.pendingCount(), timers) << "the task's sleep is left on the clock";
    // Nothing is left to wake when the delay is over.
    advance(AppModel::collectionNoteTaggingDelay + 1, 5);
}

TEST_F(AppModelStartupTest, WithAnUnreadableNotesFileTheUserIsToldAndNothingDerivedRuns)
{
    // Folder and file must be in place before makeModel(), since that is when the notes are
    // loaded.
    ASSERT_TRUE(makePrivateDirectories(home.root() + u"/Pinwharf"_qs));
    writeFile(home.root() + u"/Pinwharf/notes.json"_qs, "not json");
    // Recording has to begin before the model is made: the message about the unreadable file is
    // shown during makeModel().
    QStringList& toastsShown = recordToasts();
    AppModel& appModel = makeModel();
    // The load was applied before the model was made.
    ASSERT_EQ(toastsShown.size(), 1);
    EXPECT_TRUE(toastsShown.first().startsWith(u"本地随手记文件读取失败，原文件已保留："_qs));
    auto bootstrap = start(appModel.bootstrapOnce());
    ASSERT_TRUE(waitUntil([&] { return *bootstrap; }));
    // Five seconds are more than the three after which a note change refreshes derived content, so
    // a pass started by mistake would be in the log.
    advance(5);

    // No agent memory import, insight pass or derived-content pass.
    const QStringList expected{
        QStringLiteral("ai.readConfiguration"),
        QStringLiteral("profile.syncNow"),
        QStringLiteral("timers.load"),
        QStringLiteral("subtasks.load"),
        QStringLiteral("notifications.permissionState"),
        QStringLiteral("model.refreshNotificationSettings"),
        QStringLiteral("notes.syncWithCloud"),
        QStringLiteral("agent.syncDeviceNotes"),
        QStringLiteral("timers.syncWithCloud"),
        QStringLiteral("subtasks.syncWithCloud"),
        QStringLiteral("memory.syncWithCloud"),
        QStringLiteral("notes.pendingAutomaticTagRequests"),
        QStringLiteral("notes.scheduleMissingTagRequests"),
    };
    // Compared with the full bootstrap, the memory import, the insight notes and the derived pass
    // are missing. The syncs and the tagging steps still run.
    EXPECT_EQ(*log, expected);
}

TEST_F(AppModelStartupTest, BootstrapSkipsInactiveAgentAccess)
{
    agent->active = false;
    AppModel& appModel = makeModel();
    auto done = start(appModel.bootstrapOnce());
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(countInLog(QStringLiteral("agent.syncDeviceNotes")), 0);
}

TEST_F(AppModelStartupTest, BootstrapWaitsForTheNoteLoadBeforeTheNoteSync)
{
    // The model is made while the notes may still be loading. The bootstrap then has to wait for
    // the load itself, or the sync would work on a list that is not there yet.
    AppModel& appModel = makeModel(/*waitForLoad=*/false);
    auto done = start(appModel.bootstrapOnce());
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_TRUE(store->isDiskLoadCompleted());
    EXPECT_TRUE(log->contains(QStringLiteral("notes.syncWithCloud")));
}

// An activation during the bootstrap waits for it to end. Without the flag there is nothing left
// to do, as the bootstrap has just done it all; with the flag a pass of its own follows.
TEST_F(AppModelStartupTest, ActivationDuringBootstrapWaitsAndRunsOnlyForTheShareFlag)
{
    for (bool flagged : {false, true}) {
        SCOPED_TRACE(flagged);
        model.reset();
        log->clear();
        groupDefaults.removeValue(kShareDirty);
        AppModel& appModel = makeModel();
        // Making the model may already have read the share inbox, so the calls are counted from
        // here.
        const int loadsBefore = shareInbox->calls;
        auto bootstrap = start(appModel.bootstrapOnce());
        if (flagged)
            groupDefaults.setValue(kShareDirty, true);
        auto activation = start(appModel.refreshOnActivation());
        ASSERT_TRUE(waitUntil([&] { return *bootstrap && *activation; }));
        settle();
        // One reading belongs to the bootstrap; the second, with the flag raised, belongs to the
        // activation's own pass.
        EXPECT_EQ(countInLog(QStringLiteral("ai.readConfiguration")), flagged ? 2 : 1);
        // Only the flagged activation forces a reload of the notes file (and with it the share inbox).
        EXPECT_EQ(shareInbox->calls - loadsBefore, flagged ? 1 : 0);
        EXPECT_FALSE(groupDefaults.contains(kShareDirty));
    }
}

TEST_F(AppModelStartupTest, ShareFlagRaisedDuringAPassMakesAnotherForcedPassWithItsOwnToast)
{
    AppModel& appModel = makeModel();
    auto bootstrap = start(appModel.bootstrapOnce());
    ASSERT_TRUE(waitUntil([&] { return *bootstrap; }));
    settle();

    // Recording starts after the bootstrap, so the list holds just the toasts of the activation.
    QStringList& toastsShown = recordToasts();
    shareInbox->imports = true;
    groupDefaults.setValue(kShareDirty, true);
    int imports = 0;
    // The hook raises the flag again during the first import alone. Raising it in every import
    // would ask for another pass each time, and the activation would not end.
    memory->onImport = [&] {
        // The extension saves more notes while the first pass runs.
        if (++imports == 1)
            groupDefaults.setValue(kShareDirty, true);
    };
    const int loadsBefore = shareInbox->calls;
    log->clear();
    auto activation = start(appModel.refreshOnActivation());
    ASSERT_TRUE(waitUntil([&] { return *activation; }));

    // The flag raised during the first pass is not lost: two reloads, two derived passes and two
    // equal toasts come from one activation, and the flag is down at the end.
    EXPECT_EQ(shareInbox->calls - loadsBefore, 2);
    EXPECT_EQ(countInLog(QStringLiteral("workflows.derived(cloud)")), 2);
    EXPECT_EQ(toastsShown, QStringList(2, QStringLiteral("已载入从分享面板保存的随手记。")));
    EXPECT_FALSE(groupDefaults.contains(kShareDirty));
}

TEST_F(AppModelStartupTest, AnImportThatSetNotesAsideSaysSoOnce)
{
    AppModel& appModel = makeModel();
    auto bootstrap = start(appModel.bootstrapOnce());
    ASSERT_TRUE(waitUntil([&] { return *bootstrap; }));
    settle();

    QStringList& toastsShown = recordToasts();
    shareInbox->imports = true;
    shareInbox->rejects = 2;
    // Two flagged activations give two toasts in all: the notice about the notes set aside comes
    // first, and the next activation shows the ordinary one instead of repeating it.
    for (int activation = 0; activation < 2; ++activation) {
        groupDefaults.setValue(kShareDirty, true);
        auto done = start(appModel.refreshOnActivation());
        ASSERT_TRUE(waitUntil([&] { return *done; }));
    }
    EXPECT_EQ(toastsShown, (QStringList{QStringLiteral("有 2 条分享的随手记无法读取，已另存到 share-inbox-rejected.json。"),
                                        QStringLiteral("已载入从分享面板保存的随手记。")}));
}

TEST_F(AppModelStartupTest, ConflictCopiesACloudSyncKeptAreToldInTheAppLanguage)
{
    // The model turns the store's signal into a toast, so it has to exist before the signal is
    // sent.
    makeModel();
    QStringList& toastsShown = recordToasts();
    const QUuid copy = QUuid::createUuid();
    Q_EMIT store->cloudConflictCopiesKept({copy});
    // The language is changed between two signals while the model stays the same, so the text must
    // be chosen when the toast is shown. The second signal carries two copies and gets the plural
    // wording.
    AppLanguage::save(QStringLiteral("en"));
    Q_EMIT store->cloudConflictCopiesKept({copy, QUuid::createUuid()});
    // Puts the saved language back, since other tests compare toasts with Chinese text.
    AppLanguage::save(QStringLiteral("zh-Hans"));
    EXPECT_EQ(toastsShown,
              (QStringList{QStringLiteral("另一台电脑也改过同一条随手记，两边的修改都已保留，另一版本另存为冲突副本。"),
                           QStringLiteral("2 notes were changed on another computer too; the other versions are kept "
                                          "as copies.")}));
}

// Without the shared container there is no inbox to read. The raised flag forces no reload, and it
// stays up so that it is not lost for a time when the container can be reached.
TEST_F(AppModelStartupTest, ActivationWithoutContainerNeverForcesAReload)
{
    groupAvailable = false;
    AppModel& appModel = makeModel();
    auto bootstrap = start(appModel.bootstrapOnce());
    ASSERT_TRUE(waitUntil([&] { return *bootstrap; }));
    // Let the first save land, so the notes file looks unchanged to the activation.
    advance(1.0, 0.05);
    groupDefaults.setValue(kShareDirty, true);
    const int loadsBefore = shareInbox->calls;
    auto activation = start(appModel.refreshOnActivation());
    ASSERT_TRUE(waitUntil([&] { return *activation; }));
    EXPECT_EQ(shareInbox->calls, loadsBefore);
    EXPECT_TRUE(groupDefaults.contains(kShareDirty));
}

TEST_F(AppModelStartupTest, TwoQuickActivationsShareOnePass)
{
    AppModel& appModel = makeModel();
    auto bootstrap = start(appModel.bootstrapOnce());
    ASSERT_TRUE(waitUntil([&] { return *bootstrap; }));
    settle();
    // Holds the pass at its derived content, so the second activation is sure to arrive while the
    // first is still running.
    workflows->derivedGate.closed = true;
    log->clear();
    auto first = start(appModel.refreshOnActivation());
    auto second = start(appModel.refreshOnActivation());
    settle();
    EXPECT_FALSE(*first);
    EXPECT_FALSE(*second);
    workflows->derivedGate.open();
    ASSERT_TRUE(waitUntil([&] { return *first && *second; }));
    // One reading of the configuration for two activations: the second has joined the first one's
    // pass, and both end with it.
    EXPECT_EQ(countInLog(QStringLiteral("ai.readConfiguration")), 1);
}

TEST_F(AppModelStartupTest, ActivationGeneratesInsightsOnlyWithTheOfficialService)
{
    for (bool official : {false, true}) {
        SCOPED_TRACE(official);
        // The model of the previous round has to go before the service choice and the clock are
        // changed beneath it.
        model.reset();
        ai->official = official;
        // 23:00 at UTC+8: overnight, so the official gate lets an automatic pass through.
        clock.setNow(Date::fromUnixSeconds(1704121200));
        AppModel& appModel = makeModel();
        auto bootstrap = start(appModel.bootstrapOnce());
        ASSERT_TRUE(waitUntil([&] { return *bootstrap; }));
        settle();
        // The bootstrap runs insight steps of its own, so its entries are removed and the count
        // below is that of the activation.
        log->clear();
        auto activation = start(appModel.refreshOnActivation());
        ASSERT_TRUE(waitUntil([&] { return *activation; }));
        EXPECT_EQ(countInLog(QStringLiteral("workflows.insightSourceNotes")), official ? 1 : 0);
    }
}

TEST_F(AppModelStartupTest, ResumeDropsTasksWhoseRequestIsGone)
{
    AppModel& appModel = makeModel();
    const AutomaticTagRequest a{.noteID = QUuid::createUuid(), .contentSignature = QStringLiteral("a"), .dueDate = Date(10)};
    const AutomaticTagRequest b{.noteID = QUuid::createUuid(), .contentSignature = QStringLiteral("b"), .dueDate = Date(20)};
    noteServices->pendingRequests = {a, b};
    appModel.resumeAutomaticTagging();
    // Tokens are kept in the order of the starts, so index 0 belongs to the task of a and index 1
    // to that of b.
    ASSERT_EQ(workflows->taggingStarted.size(), 2u);
    // A copy of b's first token; it still tells the state of that task after the task has been
    // replaced.
    const CancellationToken firstOfB = workflows->taggingTokens[1];

    noteServices->pendingRequests = {b};
    appModel.resumeAutomaticTagging();
    EXPECT_TRUE(workflows->taggingTokens[0].isCancelled());
    // b's task is replaced by a new one.
    EXPECT_TRUE(firstOfB.isCancelled());
    // The newest token belongs to the replacement for b, the one tagging task that is left.
    EXPECT_FALSE(workflows->taggingTokens.back().isCancelled());
    EXPECT_EQ(appModel.automaticTaggingNoteIDs(), QList<QUuid>{b.noteID});
    EXPECT_FALSE(appModel.automaticTagTaskToken(a.noteID).has_value());
}

TEST_F(AppModelStartupTest, MissingTagBackfillNeedsConfiguredAIAndQueuedRequests)
{
    AppModel& appModel = makeModel();
    const AutomaticTagRequest request{.noteID = QUuid::createUuid(), .contentSignature = QStringLiteral("x"), .dueDate = Date(10)};
    noteServices->missingRequests = {request};
    // A request is waiting, but without a configured AI nobody could answer it, so no backfill
    // begins.
    ai->configured = false;
    appModel.scheduleMissingTagBackfill();
    EXPECT_TRUE(workflows->backfills.empty());

    ai->configured = true;
    appModel.scheduleMissingTagBackfill();
    ASSERT_EQ(workflows->backfills.size(), 1u);
    EXPECT_EQ(workflows->backfills[0], QList<AutomaticTagRequest>{request});
    const auto firstToken = appModel.missingTagBackfillToken();
    ASSERT_TRUE(firstToken);

    // With the queue empty, scheduling again also gives up the earlier backfill's token and does
    // not leave the old one in place.
    noteServices->missingRequests.clear();
    appModel.scheduleMissingTagBackfill();
    EXPECT_FALSE(appModel.missingTagBackfillToken().has_value());
}

TEST_F(AppModelStartupTest, NotificationTogglesComeFromTheStandardDefaults)
{
    // Stored before the model is made, because the toggles are checked without any later step that
    // could read them.
    defaults.setValue(QStringLiteral("Pinwharf.hourlyRestReminderEnabled"), true);
    defaults.setValue(QStringLiteral("Pinwharf.dailyReviewReminderEnabled"), QStringLiteral("yes"));
    defaults.setValue(QStringLiteral("Pinwharf.weeklyReviewReminderEnabled"), true);
    AppModel& appModel = makeModel();
    EXPECT_TRUE(appModel.restRemindersEnabled());
    EXPECT_EQ(appModel.restReminderMessage(), QStringLiteral("已开启，每隔 1 小时提醒一次"));
    // A stored value that is not a Boolean counts as off.
    EXPECT_FALSE(appModel.dailyReviewReminderEnabled());
    EXPECT_EQ(appModel.dailyReviewReminderMessage(), QStringLiteral("已关闭"));
    EXPECT_TRUE(appModel.weeklyReviewReminderEnabled());
    EXPECT_FALSE(appModel.monthlyReviewReminderEnabled());
    EXPECT_EQ(appModel.personalMemoryMessage(), QStringLiteral("尚未生成洞察"));
    // No bootstrap has run here, and that is the step which asks for the permission; until then
    // the state is unknown.
    EXPECT_EQ(appModel.restNotificationPermissionState(), NotificationPermissionState::unknown);
}

TEST_F(AppModelStartupTest, NoteChangesRefreshDerivedContentThreeSecondsAfterTheLast)
{
    AppModel& appModel = makeModel();
    (void)appModel;
    settle();
    // Passes caused by making the model are removed, so the vector counts just those that the new
    // notes bring about.
    workflows->derivedPasses.clear();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(store->createNote(QStringLiteral("标题"), QStringLiteral("内容")));
        advance(1.0);
    }
    // Last change at t=2; due at t=5.
    advance(1.75);
    // The time is t=4.75. Three seconds after the first note were over at t=3, so each change must
    // have started the wait anew.
    EXPECT_TRUE(workflows->derivedPasses.empty());
    advance(0.5);
    // At t=5.25 there is one pass for all three notes.
    EXPECT_EQ(workflows->derivedPasses, std::vector<bool>{false});
}

// A repeated error has the same text as the one before. It must be shown again all the same, so
// the user learns that the retry failed too.
TEST_F(AppModelStartupTest, SaveErrorIsShownEveryTimeItIsPublished)
{
    // Set before the model and the note, so the first save already meets the failure.
    failingWrites = true;
    makeModel();
    QStringList& shown = recordToasts();
    ASSERT_TRUE(store->createNote(QStringLiteral("标题"), QStringLiteral("内容")));
    // The first write fails, and its retry 2 s later fails with the same message.
    advance(3.0, 0.05);
    ASSERT_GE(shown.size(), 2);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("保存失败，将自动重试：")));
    EXPECT_EQ(shown[1], shown[0]);
    ASSERT_TRUE(store->localPersistenceError());
    EXPECT_EQ(shown[0], *store->localPersistenceError());
}

TEST_F(AppModelStartupTest, AFailingTrashWriteIsShownOncePerFailure)
{
    makeModel();
    QStringList& shown = recordToasts();
    const auto first = store->createNote(QStringLiteral("一"), QStringLiteral("一"));
    const auto second = store->createNote(QStringLiteral("二"), QStringLiteral("二"));
    const auto kept = store->createNote(QStringLiteral("留"), QStringLiteral("留"));
    ASSERT_TRUE(first && second && kept);
    // Lets the save of the three notes land first, so that the failures below come from the trash
    // file alone.
    advance(1.0, 0.05);
    const QString trashFile = store->paths().trashNotes;
    // A folder where the file belongs: every trash write fails.
    const auto breakTrashFile = [&] {
        // An existing file is removed first, as no folder can be made under a name that is taken.
        // The result is false if either step fails.
        return (!QFile::exists(trashFile) || QFile::remove(trashFile)) && QDir().mkpath(trashFile);
    };
    ASSERT_TRUE(breakTrashFile());

    ASSERT_EQ(store->trashNotes({*first}).size(), 1);
    advance(0.5, 0.05);
    ASSERT_TRUE(store->trashWriteFailure());
    // Kept as the text to count in the recorded toasts; the second failure further down gives the
    // same message.
    const QString failure = *store->trashWriteFailure();
    // Three saved edits, and the trash retries after 2 and 4 s, all while the trash write keeps failing.
    for (bool pinned : {true, false, true}) {
        store->setPinned(pinned, *kept);
        advance(2.5, 0.05);
    }
    EXPECT_EQ(store->localPersistenceError(), failure) << "the message stays up for the pages";
    // One toast in spite of several failed writes: what counts is the stretch of failures and not
    // the single attempt.
    EXPECT_EQ(shown.count(failure), 1) << shown.join(u'|').toStdString();

    ASSERT_TRUE(QDir(trashFile).removeRecursively());
    // Long enough for a further retry of the trash write, which now finds the path free and ends
    // the failure.
    advance(16.5, 0.05);
    ASSERT_EQ(store->trashWriteFailure(), std::nullopt) << "a retry succeeded";
    ASSERT_TRUE(breakTrashFile());
    ASSERT_EQ(store->trashNotes({*second}).size(), 1);
    advance(3.0, 0.05);
    // The success in between closed the first failure, so the same message is now news and is
    // shown a second time.
    EXPECT_EQ(shown.count(failure), 2) << shown.join(u'|').toStdString();
}

TEST_F(AppModelStartupTest, AISettingsChangeIsHandledOneSecondAfterItSettles)
{
    struct Case {
        bool configured;
        bool official;
        bool refreshes;
        bool generates;
    };
    clock.setNow(Date::fromUnixSeconds(1704121200)); // 23:00 UTC+8
    // Without a configured AI nothing is refreshed. A custom service refreshes derived content but
    // generates no insights, and the official one does both, for which the clock stands at 23:00.
    for (const Case c : {Case{false, false, false, false}, Case{true, false, true, false}, Case{true, true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.configured << c.official);
        model.reset();
        log->clear();
        workflows->derivedPasses.clear();
        ai->configured = c.configured;
        ai->official = c.official;
        AppModel& appModel = makeModel();
        // A remembered attempt would hold back the next follow-up. It must be forgotten when the
        // new settings can lead to a better result, and kept when no AI is configured.
        appModel.setLastHomeFollowUpAttempt(std::pair{QStringLiteral("k"), Date(1)});
        QSignalSpy announced(&appModel, &AppModel::stateChanged);
        Q_EMIT ai->endpointChanged();
        advance(0.5);
        Q_EMIT ai->serviceChoiceChanged();
        advance(0.75);
        // The second signal came at 0.5 s and the time is now 1.25 s. A wait counted from the
        // first signal would be over, so the silence shows that the second one restarted it.
        EXPECT_EQ(announced.count(), 0);
        advance(0.5);
        // At 1.75 s, 1.25 s after the second signal, the change is announced, even in the case
        // where no AI is configured.
        EXPECT_GE(announced.count(), 1);
        EXPECT_EQ(!workflows->derivedPasses.empty(), c.refreshes);
        EXPECT_EQ(countInLog(QStringLiteral("relationships.resetGenerationBackoff")), c.refreshes ? 1 : 0);
        EXPECT_EQ(appModel.lastHomeFollowUpAttempt().has_value(), !c.refreshes);
        EXPECT_EQ(countInLog(QStringLiteral("workflows.insightSourceNotes")), c.generates ? 1 : 0);
    }
}

TEST_F(AppModelStartupTest, MovedToTrashUndoRestoresThroughTheNoteServices)
{
    AppModel& appModel = makeModel();
    const QList<QUuid> ids{QUuid::createUuid()};
    appModel.showMovedToRecentlyDeleted(ids);
    ASSERT_EQ(toasts.currentMessage(), QStringLiteral("已移到最近删除"));
    // The undo action is copied out before the toast is taken away, because it is stored in the
    // toast. It must still work afterwards, with the ids it was made for.
    auto undo = toasts.toast()->undo;
    toasts.show(std::nullopt);
    undo();
    ASSERT_EQ(noteServices->restoreRequests.size(), 1u);
    EXPECT_EQ(noteServices->restoreRequests[0], ids);
    EXPECT_EQ(toasts.currentMessage(), QStringLiteral("已恢复随手记"));
}

} // namespace
} // namespace pinwharf::test
