/*
 * Tests when the agent service syncs its libraries and what one pass does, on a virtual clock with
 * a fake loopback server. Activation or a saved change puts libraries in pendingSync; passes then
 * run one at a time, each after a 4 s wait, and read grants, claim operations, apply them, upload
 * a mirror and report the result. Tests queue work on the server, move time with run(), then
 * compare the recorded requests, the stored notes and the finish statuses. Because the server
 * answers in real time, some checks also wait for the loopback, and times are compared with a
 * tolerance.
 */
#include "AgentSyncFixture.h"

#include "platform/AppLanguage.h"
#include "relationships/store/NoteRelationshipStore.h"

#include <gmock/gmock.h>

namespace pinwharf::test {
namespace {

using ::testing::ElementsAre;
using Kind = AgentNoteOperation::Kind;

class AgentSyncCycleTest : public AgentSyncFixture {
protected:
    /// Virtual seconds from `start` to each request made for `owner`.
    QList<double> timesOf(const QString& owner, Date start) const
    {
        QList<double> times;
        for (const auto& request : server.requests())
            if (request.bearer() == owner)
                times.append(request.at - start);
        return times;
    }
    // Takes the finish requests of any owner, so it suits tests in which a single library has
    // operations to report.
    QList<double> finishTimes(Date start) const
    {
        QList<double> times;
        for (const auto& request : server.requests())
            if (request.path.endsWith(u"/finish"))
                times.append(request.at - start);
        return times;
    }
};

TEST_F(AgentSyncCycleTest, ActivationHandlesRemindersDeviceAndCloudInOrderEachAfterItsWait)
{
    start({seededNote(u"a"_qs, 700000000, u"body"_qs)});
    storeOwners();
    defaults.setValue(AgentAccessService::kActiveKey, true);
    grant(deviceOwner, AgentPermission::read);
    grant(remindersOwner, AgentPermission::reminder);
    grant(cloudOwner, AgentPermission::read);
    const Date activated = clock.now();
    service->setForegroundActive(true);
    // Note sync is not switched off in this test, so the cloud library is queued beside the other
    // two. Tests that want it left out set kNoteSyncKey to false.
    EXPECT_EQ(service->pendingSync, (QSet<Library>{Library::reminders, Library::device, Library::iCloud}));
    run(3.9);
    EXPECT_TRUE(server.requests().empty()) << "nothing before the first 4 s";

    // Brings the total to 13.4 s, enough for passes at about 4, 8 and 12 s. The tolerances below
    // grow from 0.3 to 0.7 because the time each pass takes delays the ones after it.
    run(9.5);
    // Each pass waited its own 4 s after the one before ended.
    EXPECT_NEAR(timesOf(remindersOwner, activated).value(0), 4, 0.3);
    EXPECT_NEAR(timesOf(deviceOwner, activated).value(0), 8, 0.5);
    EXPECT_NEAR(timesOf(cloudOwner, activated).value(0), 12, 0.7);
    // Read-only note libraries are mirrored; the reminders library is asked for a reminder.
    EXPECT_THAT(takeRequests(), ElementsAre(u"reminders GET vault"_qs, u"reminders POST operations/claim"_qs,
                                            u"device GET vault"_qs, u"device PUT vault"_qs, u"cloud GET vault"_qs,
                                            u"cloud PUT vault"_qs));
    EXPECT_TRUE(service->pendingSync.isEmpty());
    EXPECT_FALSE(service->isWorking());
}

TEST_F(AgentSyncCycleTest, ActivationQueuesTheLibrariesItsSettingsName)
{
    start();
    struct Case {
        const char* name;
        bool active;
        bool noteSync;
        bool cloudReminders;
        QSet<Library> queued;
    };
    // Reminders are queued in each case. The device library follows the active key, and the cloud
    // library is queued when either note sync or cloud reminders is on.
    const Case cases[] = {
        {"all off", false, false, false, {Library::reminders}},
        {"cloud reminders without note sync", false, false, true, {Library::reminders, Library::iCloud}},
        {"device active", true, false, false, {Library::reminders, Library::device}},
        {"note sync on", false, true, false, {Library::reminders, Library::iCloud}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service is shared by the cases, so libraries left over from the last one would make
        // the next set too large. The service is also never sent to the background in between:
        // activating it again while in front must still queue.
        service->pendingSync.clear();
        defaults.setValue(AgentAccessService::kActiveKey, c.active);
        defaults.setValue(AgentAccessService::kNoteSyncKey, c.noteSync);
        defaults.setValue(AgentAccessService::kCloudRemindersActiveKey, c.cloudReminders);
        service->setForegroundActive(true);
        EXPECT_EQ(service->pendingSync, c.queued);
        EXPECT_TRUE(service->isForegroundPollRunning());
        EXPECT_TRUE(service->isSyncTaskPending());
    }
}

TEST_F(AgentSyncCycleTest, PassesAreFourSecondsApartAndABacklogDrainsOneOperationPerPass)
{
    // Keeps the cloud library out of the queue; its pass would push the later device passes back
    // by another 4 s.
    defaults.setValue(AgentAccessService::kNoteSyncKey, false);
    start();
    storeOwners();
    defaults.setValue(AgentAccessService::kActiveKey, true);
    grant(deviceOwner, AgentPermission::write);
    // Operation n has the ID id(900 + n) and creates the note id(100 + n): for n = 1, operation
    // 901 creates note 101.
    for (int n = 1; n <= 3; ++n)
        queue(deviceOwner, noteOperation(n, Kind::create, id(100 + n)));
    const Date activated = clock.now();
    service->setForegroundActive(true);

    // The reminders pass comes at about 4 s and the first device pass at about 8 s, so 9 s leave
    // room for exactly one operation.
    run(9);
    EXPECT_EQ(server.vault(deviceOwner).finished.size(), 1);
    EXPECT_TRUE(store->findNote(id(101)));
    EXPECT_FALSE(store->findNote(id(102)));

    // Now at 17.5 s: the device passes at about 12 and 16 s have taken the other two operations.
    // Nothing queued them from outside; a pass that applied something leads to the next one.
    run(8.5);
    ASSERT_EQ(server.vault(deviceOwner).finished.size(), 3);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(server.vault(deviceOwner).finished.value(uuidString(id(900 + n))), u"applied"_qs);
        const NoteRecord* note = store->findNote(id(100 + n));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->lastAgentOperationID, id(900 + n));
        EXPECT_TRUE(note->wasCreatedByAgent);
    }
    // The reminders pass first, then one device pass per operation, each 4 s after the last one ended.
    const QList<double> finishes = finishTimes(activated);
    ASSERT_EQ(finishes.size(), 3);
    EXPECT_NEAR(finishes[0], 8, 0.6);
    EXPECT_NEAR(finishes[1] - finishes[0], 4, 0.6);
    EXPECT_NEAR(finishes[2] - finishes[1], 4, 0.6);
    const QList<double> reminderRequests = timesOf(remindersOwner, activated);
    ASSERT_FALSE(reminderRequests.isEmpty());
    // A request is stamped when the loopback serves it, in real time, so a few of the run's steps late.
    EXPECT_NEAR(reminderRequests.front(), 4, 0.3);
    // Each applied operation was mirrored before it was reported.
    const auto* upload = lastRequest("PUT", u"/vault"_qs);
    ASSERT_TRUE(upload);
    EXPECT_EQ(QJsonDocument::fromJson(upload->body).object().value(u"notes").toArray().size(), store->notes().size());
}

TEST_F(AgentSyncCycleTest, RemindersAreCreatedOncePerRequestAndUnknownKindsAreLeftUnreported)
{
    defaults.setValue(AgentAccessService::kNoteSyncKey, false);
    start();
    storeOwners();
    grant(remindersOwner, AgentPermission::reminder);
    // Both deliveries of the create operation carry this ID, which is how the second can be known
    // as a repeat.
    const QString requestID = uuidString(id(700));
    const QJsonObject create{{u"id"_qs, requestID},
                             {u"operation"_qs, u"create_reminder"_qs},
                             {u"title"_qs, u"<b>交房租</b>"_qs},
                             {u"notes"_qs, u"../../etc"_qs},
                             {u"dueAt"_qs, u"2023-03-10T09:00:00.000Z"_qs}};
    const QString otherID = uuidString(id(701));
    // Delivered again after a lost finish, then something this app does not do.
    server.vault(remindersOwner).reminderOperations = {
        create, create, QJsonObject{{u"id"_qs, otherID}, {u"operation"_qs, u"delete_reminder"_qs}, {u"title"_qs, u"x"_qs}}};
    service->setForegroundActive(true);
    // Passes at about 4, 8 and 12 s each claim one operation: the create, the same create again,
    // and the unknown kind. Only the first pass reads the vault; the later ones start with their
    // claim.
    run(14);

    const auto fetched = finishTask(EventKitReminderService(reminders).fetchReminderLists());
    ASSERT_TRUE(fetched && *fetched);
    // The repeat is reported as finished a second time but adds no second reminder. Were it not
    // reported, the server could go on delivering it.
    ASSERT_EQ((*fetched)->allReminders.size(), 1);
    const ReminderSummary& reminder = (*fetched)->allReminders.front();
    // Title and notes are kept as literal text: neither the markup nor the path-like string is
    // changed on the way.
    EXPECT_EQ(reminder.title, u"<b>交房租</b>"_qs);
    EXPECT_EQ(reminder.notes, u"../../etc"_qs);
    const auto& vault = server.vault(remindersOwner);
    EXPECT_EQ(vault.finished.value(requestID), u"applied"_qs);
    EXPECT_FALSE(vault.finished.contains(otherID));
    EXPECT_THAT(takeRequests(),
                ElementsAre(u"reminders GET vault"_qs, u"reminders POST operations/claim"_qs,
                            u"reminders POST operations/"_qs + requestID + u"/finish"_qs,
                            u"reminders POST operations/claim"_qs,
                            u"reminders POST operations/"_qs + requestID + u"/finish"_qs,
                            u"reminders POST operations/claim"_qs));
    // The unknown kind ended the chain: nothing waits until the poll.
    EXPECT_TRUE(service->pendingSync.isEmpty());
    EXPECT_FALSE(service->isSyncTaskPending());
}

TEST_F(AgentSyncCycleTest, CloudOperationsAreConfirmedAfterTheSecondSync)
{
    struct Case {
        const char* name;
        bool accountCopyWins;
        const char* status;
    };
    for (const Case& c : {Case{"kept", false, "applied"}, Case{"the account's copy won", true, "conflict"}}) {
        SCOPED_TRACE(c.name);
        const NoteRecord original = seededNote(u"shared"_qs, 700000000, u"text"_qs);
        start({original});
        grant(cloudOwner, AgentPermission::write);
        // The date handed over with the update is the one the note was seeded with, so the
        // operation starts out matching the stored note.
        queue(cloudOwner, noteOperation(1, Kind::update, original.id, Date(700000000)));
        // Drops whatever was recorded during start(), so that the list compared below holds the
        // syncs of this pass only.
        cloud->syncs.clear();
        cloud->onSync = [&](int call) {
            // The third sync is the one after applying. Putting the original note back at that
            // moment plays an account copy that overwrites the agent's change, so the operation
            // must end as a conflict and not as applied.
            if (call == 3 && c.accountCopyWins) {
                store->replaceNote(original);
                store->reindexNotes();
            }
        };
        ASSERT_TRUE(drive(service->syncLibraryNow(Library::iCloud)));
        // A conflict is an outcome of the operation, not a failure of the pass, so both cases
        // leave no message.
        EXPECT_EQ(service->errorMessage(), std::nullopt);
        EXPECT_EQ(server.vault(cloudOwner).finished.value(uuidString(id(901))), QLatin1String(c.status));
        // The manual sync's own, then one before and one after applying, each for the account.
        EXPECT_THAT(cloud->syncs, ElementsAre(std::nullopt, u"account-1"_qs, u"account-1"_qs));
        // Both cases use operation 901 on the same owner. Clearing the vault keeps the first
        // case's status and grant from being taken for the second's.
        server.vault(cloudOwner) = {};
        service.reset();
        store.reset();
    }
}

TEST_F(AgentSyncCycleTest, ClaimedNoteOperationsNeedTheLibrarysGrant)
{
    const NoteRecord first = seededNote(u"first"_qs, 700000000, u"one"_qs);
    const NoteRecord second = seededNote(u"second"_qs, 700000000, u"two"_qs);
    start({first, second});
    storeOwners();
    defaults.setValue(AgentAccessService::kActiveKey, true);
    struct Case {
        const char* name;
        AgentPermission granted;
        AgentNoteOperation operation;
        const char* status;
        bool noteStays;
    };
    // The cases share one store and run in this order. The refused delete must leave the first
    // note in place, because the last case deletes that same note under a wider grant.
    const Case cases[] = {
        {"delete with a write grant", AgentPermission::write, noteOperation(1, Kind::remove, first.id, Date(700000000)),
         "failed", true},
        {"update with a write grant", AgentPermission::write,
         noteOperation(2, Kind::update, second.id, Date(700000000)), "applied", true},
        {"delete with a delete grant", AgentPermission::remove,
         noteOperation(3, Kind::remove, first.id, Date(700000000)), "applied", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the grant of the case before, so that the library holds just the permission
        // under test.
        server.vault(deviceOwner).grants.clear();
        grant(deviceOwner, c.granted);
        queue(deviceOwner, c.operation);
        // The manual pass reads the status, so the case's grants are the ones checked.
        ASSERT_TRUE(drive(service->syncLibraryNow(Library::device)));
        EXPECT_EQ(server.vault(deviceOwner).finished.value(uuidString(c.operation.id)), QLatin1String(c.status));
        EXPECT_EQ(store->findNote(c.operation.noteID) != nullptr, c.noteStays);
    }
    // One item in the trash for the three cases: the permitted delete moved its note there, and
    // the refused one moved nothing.
    EXPECT_TRUE(store->trashItems().size() == 1);
}

TEST_F(AgentSyncCycleTest, ThePollAppliesTheInboxOnlyAfterFifteenSecondsInFront)
{
    start();
    QJsonObject create = request(1, "create", id(77));
    create.insert(u"plainText"_qs, u"from a local tool"_qs);
    writeInbox({create});
    // A byte copy, compared later to show that the inbox file was not touched while the app was
    // away from the front.
    const QByteArray inbox = readFile(inboxPath());

    service->setForegroundActive(true);
    run(10);
    // Going to the background stops the poll, and the 20 s spent there do not count.
    service->setForegroundActive(false);
    EXPECT_FALSE(service->isForegroundPollRunning());
    run(20);
    EXPECT_EQ(readFile(inboxPath()), inbox);
    EXPECT_FALSE(statusOf(id(1)));

    // The wait starts afresh. Had the earlier 10 s been kept, the inbox would be applied after 5
    // more; instead nothing has happened at 14.9 s, and it is applied by 15.4 s.
    service->setForegroundActive(true);
    run(14.9);
    EXPECT_FALSE(statusOf(id(1)));
    run(0.5);
    ASSERT_TRUE(statusOf(id(1)));
    EXPECT_EQ(statusOf(id(1))->status, AgentOperationStatusKind::applied);
}

TEST_F(AgentSyncCycleTest, WorkAskedForDuringAPassWaitsForItsEnd)
{
    start();
    storeOwners();
    defaults.setValue(AgentAccessService::kActiveKey, true);
    grant(deviceOwner, AgentPermission::read);
    bridge->syncDeviceNotes();
    // The server takes the next request and holds it without answering, which keeps the pass open
    // while other work is asked for.
    server.answerWith({FakeAgentService::Canned::Kind::silence});
    run(4.1);
    ASSERT_TRUE(waitForLoopback([&] { return server.heldCount() == 1; }));
    ASSERT_TRUE(service->isWorking());
    ASSERT_EQ(takeRequests(), QStringList{u"device GET vault"_qs});

    // A manual sync is refused; a refresh is remembered.
    ASSERT_TRUE(drive(service->syncLibraryNow(Library::device)));
    ASSERT_TRUE(drive(service->deferredRefresh()));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(service->pendingRefresh);

    // The held request times out; the refresh follows the pass instead of a next pass.
    clock.advance(60);
    run(1);
    ASSERT_TRUE(waitForLoopback([&] { return !server.requests().empty() && !service->isWorking(); }));
    // takeRequests() emptied the list earlier, so this single read is the refresh itself. It is
    // answered, which gives a status and leaves no message from the timed-out pass.
    EXPECT_THAT(takeRequests(), ElementsAre(u"device GET vault"_qs));
    EXPECT_FALSE(service->pendingRefresh);
    ASSERT_TRUE(service->status());
    EXPECT_EQ(service->status()->grants.size(), 1);
    EXPECT_EQ(service->errorMessage(), std::nullopt);
}

// The service's transport and its network manager go with it, and the reply a pass waits on with them: the pass
// must end then (scripts/sanitize finds any frame left suspended as a leak), letting go of what it holds.
TEST_F(AgentSyncCycleTest, AServiceThatGoesWithAClaimOutLeavesNoPassSuspended)
{
    struct Case {
        const char* name;
        Library library;
        AgentPermission permission;
        const char* claim;
    };
    const Case cases[] = {
        {"a note claim", Library::device, AgentPermission::write, "device POST operations/claim"},
        {"a reminder claim", Library::reminders, AgentPermission::reminder, "reminders POST operations/claim"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the service exists, so that a higher count after it is gone means that
        // something still holds the reminder service.
        const long held = reminders.use_count();
        defaults.setValue(AgentAccessService::kNoteSyncKey, false);
        defaults.setValue(AgentAccessService::kActiveKey, c.library == Library::device);
        start();
        storeOwners();
        grant(c.library == Library::device ? deviceOwner : remindersOwner, c.permission);
        // Puts one library into pendingSync directly instead of activating the service, which
        // would queue reminders too and mix their requests in. The 4.1 s just cover the wait
        // before a pass.
        const auto pass = [&] {
            service->pendingSync.insert(c.library);
            service->startSyncIfNeeded();
            run(4.1);
        };
        // The first pass reads the grants; the next one starts with its claim.
        pass();
        ASSERT_TRUE(waitForLoopback([&] { return !service->isWorking(); }));
        takeRequests();
        // Compared as a difference, because the server is shared by the cases and the count may
        // not start at zero.
        const int heldBefore = server.heldCount();
        server.answerWith({FakeAgentService::Canned::Kind::silence});
        pass();
        ASSERT_TRUE(waitForLoopback([&] { return server.heldCount() == heldBefore + 1; }));
        ASSERT_EQ(takeRequests(), QStringList{QString::fromLatin1(c.claim)});

        // Destroys the service while the claim is unanswered. The count is checked straight
        // afterwards, with no events run in between, so the pass must have ended by the time
        // reset() returns.
        service.reset();
        EXPECT_EQ(reminders.use_count(), held) << "a suspended pass still holds the reminder service";
        // Moves past the request's time limit with the service gone, so that a timer left behind
        // would fire here. The store is kept until that is over.
        clock.advance(60);
        settle();
        // Undoes the silent answer so that the next case's first pass can read its grants.
        server.answerNormally();
        store.reset();
    }
}

TEST_F(AgentSyncCycleTest, SavedNotesAndRelationshipsQueueTheDeviceLibraryWhileActive)
{
    struct Case {
        const char* name;
        bool active;
        bool withOrigin;
        int requests;
    };
    // The last number is what a saved note should cause: 2 stands for reading the vault and
    // uploading the mirror, 0 for no pass. A saved relationship causes half of that: 2 / 2 = 1,
    // the read alone.
    for (const Case& c : {Case{"active", true, true, 2}, Case{"inactive", false, true, 0},
                          Case{"without a service address", true, false, 0}}) {
        SCOPED_TRACE(c.name);
        defaults.setValue(AgentAccessService::kNoteSyncKey, false);
        start({}, c.withOrigin);
        storeOwners();
        grant(deviceOwner, AgentPermission::read);
        defaults.setValue(AgentAccessService::kActiveKey, c.active);

        ASSERT_TRUE(store->createNote(u"new"_qs, u"body"_qs));
        // Longer than the 4 s wait before a pass. In the cases that expect no requests the wait
        // below is met at once, so these 5 s are what would let an unwanted pass show up.
        run(5);
        ASSERT_TRUE(
            waitForLoopback([&] { return server.requests().size() >= size_t(c.requests) && !service->isWorking(); }));
        EXPECT_EQ(takeRequests().size(), c.requests) << "note store";

        NoteRelationshipStore::Environment env;
        env.clock = &clock;
        env.dataFolder = folder.filePath(QStringLiteral("relationships"));
        env.defaults = &defaults;
        // The relationship store reports to the same bridge as the note store, which is how its
        // save can queue a device pass.
        env.agentAccess = bridge;
        NoteRelationshipStore relationships(std::move(env));
        ASSERT_TRUE(waitUntil([&] { return relationships.isLoaded(); }));
        NoteRelationshipArchive saved;
        saved.updatedAt = Date(700000100);
        relationships.setArchive(saved);
        relationships.saveRelationshipArchive();
        // Runs an empty job on the persistence queue and waits for it, so that the save queued
        // before it is done when time moves on.
        relationships.persistenceQueue().sync([] {});
        run(5);
        ASSERT_TRUE(
            waitForLoopback([&] { return server.requests().size() >= size_t(c.requests / 2) && !service->isWorking(); }));
        // Its notes did not change: the pass reads the status and skips the mirror.
        EXPECT_EQ(takeRequests().size(), c.requests / 2) << "relationship store";
        EXPECT_EQ(service->errorMessage(), std::nullopt);
        service.reset();
        store.reset();
    }
}

} // namespace
} // namespace pinwharf::test
