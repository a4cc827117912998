/*
 * Checks how four synced documents (memory profile, reminder timers, reminder subtasks, note
 * relationships) are fetched, merged and saved, each in a cloud record with a fixed name. The
 * tests hand a local document to the service under test and then compare what it returns with what
 * the database holds. A second client for the same user plays another computer, writing through
 * `put`, while `stored` reads the outcome back. Where calls matter, a fault-injecting database
 * counts the service's fetches and saves, runs a hook around them or breaks the connection.
 */
#include "cloud/DocumentRules.h"
#include "cloud/support/CloudServiceTestSupport.h"
#include "platform/Json.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace pinwharf {
namespace {

using namespace test;
using Code = CloudError::Code;

// The archive and its one group share the same date. The subtask always has the id
// `numberedID(1)`, so archives built here differ by reminder and date alone.
ReminderSubtaskArchive subtaskArchive(const QString& reminderID, double updatedAt)
{
    ReminderSubtaskArchive archive;
    archive.updatedAt = Date(updatedAt);
    ReminderSubtaskGroup group;
    group.reminderID = reminderID;
    group.subtasks = {ReminderSubtask{numberedID(1), QStringLiteral("step"), false}};
    group.updatedAt = Date(updatedAt);
    archive.groups = {group};
    return archive;
}

// All sessions belong to the reminder "r". The gap between `start` and `end` is what decides
// whether a finished session is worth syncing, see the 179 and 180 cases below.
ReminderTimerSession session(int n, double start, double end)
{
    ReminderTimerSession s;
    s.id = numberedID(n);
    s.reminderID = QStringLiteral("r");
    s.startDate = Date(start);
    s.endDate = Date(end);
    return s;
}

// The dates are fixed at 5. Callers also pass the same `noteID` in the second argument of
// `syncNoteRelationships`.
NoteRelationshipArchive relationshipArchive(const QUuid& noteID)
{
    NoteRelationshipArchive archive;
    NoteRelationshipProfile profile;
    profile.noteID = noteID;
    profile.summary = QStringLiteral("s");
    profile.generatedAt = Date(5);
    archive.profiles = {profile};
    archive.updatedAt = Date(5);
    return archive;
}

PersonalMemoryProfile profile(const QString& preferences, double updatedAt)
{
    PersonalMemoryProfile p;
    p.preferences = preferences;
    p.updatedAt = Date(updatedAt);
    return p;
}

class SyncedDocumentsTest : public CloudServiceTest {
protected:
    // Opens its own client for every read, so the result comes from the database rather than from
    // the service, and the read is not counted in `faults`. Any failed fetch gives nullopt, not
    // just a missing record.
    std::optional<CloudRecord> stored(const QString& name)
    {
        CloudResult<CloudRecord> record = client(QStringLiteral("alice"))->fetchRecord(name);
        return record ? std::optional<CloudRecord>(*record) : std::nullopt;
    }
    /// Puts `payload` into the record, making it with `type` when missing.
    static void put(CloudDatabase& other, const QString& name, const QByteArray& payload,
                    const QString& type = QStringLiteral("PinwharfNote"))
    {
        // The fetched record is reused so that the save builds on the current version. An existing
        // record therefore keeps its type, and `type` matters only when the fetch fails.
        CloudResult<CloudRecord> fetched = other.fetchRecord(name);
        CloudRecord record = fetched ? *fetched : CloudRecord::make(type, name);
        record.setPayload(payload);
        // ASSERT_TRUE needs a function returning void, and a failure leaves `put` alone: the test
        // is marked as failed, but the caller runs on.
        ASSERT_TRUE(other.saveRecord(record));
    }
};

TEST_F(SyncedDocumentsTest, FirstSyncWithoutARecord)
{
    std::shared_ptr<FaultInjectingCloudDatabase> faults;
    // `service` fills `faults` with the database this service calls through. Its counters cover
    // this service's calls and leave out those made by `stored` and `put`.
    auto cloud = service(QStringLiteral("alice"), &faults);

    // The profile is saved even when empty.
    const PersonalMemoryProfile empty = profile(QString(), 50);
    EXPECT_EQ(okValue(await(cloud->syncPersonalMemoryProfile(empty))), empty);
    std::optional<CloudRecord> profileRecord = stored(cloudrecords::personalMemoryRecordName);
    ASSERT_TRUE(profileRecord);
    EXPECT_EQ(profileRecord->recordType(), QStringLiteral("PinwharfPersonalMemory"));
    // The date is kept as a field of the record as well as inside the payload, so both are
    // checked.
    EXPECT_EQ(profileRecord->dateField(QStringLiteral("updatedAt")), Date(50));
    EXPECT_EQ(okValue(decodeJson<PersonalMemoryProfile>(*profileRecord->payload())), empty);
    EXPECT_EQ(faults->saves, 1);

    // Empty timers, subtasks and relationships stay on the device.
    ReminderTimerArchive shortOnly;
    // A length of 179 is dropped and the 180 used further down is kept, which pins the shortest
    // synced session from both sides.
    shortOnly.completedSessions = {session(1, 0, 179)};
    auto timers = await(cloud->syncReminderTimers(shortOnly));
    ASSERT_TRUE(timers);
    EXPECT_TRUE(timers->completedSessions.isEmpty());
    const ReminderSubtaskArchive noSubtasks;
    EXPECT_EQ(okValue(await(cloud->syncReminderSubtasks(noSubtasks))), noSubtasks);
    const NoteRelationshipArchive noRelationships;
    EXPECT_EQ(okValue(await(cloud->syncNoteRelationships(noRelationships, {numberedID(1)}))), noRelationships);
    // Still the one save of the profile, so the three calls above added none.
    EXPECT_EQ(faults->saves, 1);
    for (const QString& name : {cloudrecords::reminderTimerRecordName, cloudrecords::reminderSubtaskRecordName,
                                cloudrecords::noteRelationshipRecordName})
        EXPECT_FALSE(stored(name)) << name.toStdString();

    // Documents with content make records of the types the rules name; the note-typed ones carry no "deletedAt".
    ReminderTimerArchive oneSession;
    oneSession.completedSessions = {session(2, 0, 180)};
    ASSERT_TRUE(await(cloud->syncReminderTimers(oneSession)));
    EXPECT_EQ(stored(cloudrecords::reminderTimerRecordName)->recordType(), QStringLiteral("PinwharfReminderTimers"));
    ASSERT_TRUE(await(cloud->syncReminderSubtasks(subtaskArchive(QStringLiteral("r1"), 10))));
    ASSERT_TRUE(await(cloud->syncNoteRelationships(relationshipArchive(numberedID(1)), {numberedID(1)})));
    for (const QString& name : {cloudrecords::reminderSubtaskRecordName, cloudrecords::noteRelationshipRecordName}) {
        std::optional<CloudRecord> record = stored(name);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->recordType(), QStringLiteral("PinwharfNote"));
        EXPECT_FALSE(record->field(QStringLiteral("deletedAt")));
    }
}

TEST_F(SyncedDocumentsTest, NothingNewMeansNoSave)
{
    std::shared_ptr<FaultInjectingCloudDatabase> faults;
    auto cloud = service(QStringLiteral("alice"), &faults);
    auto other = client(QStringLiteral("alice"));

    // Timer archives that differ only in `updatedAt` and the order of their sessions.
    ReminderTimerArchive remote;
    remote.updatedAt = Date(10);
    remote.completedSessions = {session(1, 0, 500), session(2, 0, 400)};
    put(*other, cloudrecords::reminderTimerRecordName, toCompactJson(remote.toJson()), QStringLiteral("PinwharfReminderTimers"));
    ReminderTimerArchive local = remote;
    local.updatedAt = Date(20);
    local.completedSessions = {session(2, 0, 400), session(1, 0, 500)};
    auto merged = await(cloud->syncReminderTimers(local));
    ASSERT_TRUE(merged);
    // The later of the two dates, 20 over 10, is returned to the caller, yet a newer date alone is
    // no reason to upload.
    EXPECT_EQ(merged->updatedAt.value(), Date(20));
    EXPECT_EQ(faults->saves, 0);

    // A newer cloud profile wins whole and is not written back.
    const PersonalMemoryProfile newer = profile(QStringLiteral("cloud"), 30);
    put(*other, cloudrecords::personalMemoryRecordName, toCompactJson(newer.toJson()), QStringLiteral("PinwharfPersonalMemory"));
    EXPECT_EQ(okValue(await(cloud->syncPersonalMemoryProfile(profile(QStringLiteral("local"), 20)))), newer);
    EXPECT_EQ(faults->saves, 0);

    // A second sync of what the first returned finds nothing new.
    auto subtasks = await(cloud->syncReminderSubtasks(subtaskArchive(QStringLiteral("r1"), 10)));
    ASSERT_TRUE(subtasks);
    auto relationships = await(cloud->syncNoteRelationships(relationshipArchive(numberedID(1)), {numberedID(1)}));
    ASSERT_TRUE(relationships);
    // The first sync of each document made one save, 0 + 2 = 2. The repeats below must leave the
    // count there.
    EXPECT_EQ(faults->saves, 2);
    EXPECT_EQ(okValue(await(cloud->syncReminderSubtasks(*subtasks))), *subtasks);
    EXPECT_EQ(okValue(await(cloud->syncNoteRelationships(*relationships, {numberedID(1)}))), *relationships);
    EXPECT_EQ(faults->saves, 2);
}

// Runs the same race with two and with three lost saves. Two are survived by the third attempt;
// three use up all attempts and the conflict is returned.
TEST_F(SyncedDocumentsTest, SubtaskConflictsAreRetriedTwice)
{
    for (const int conflicts : {2, 3}) {
        SCOPED_TRACE(conflicts);
        // GoogleTest has already called SetUp once before the body. Calling it again gives each
        // round its own start.
        SetUp();
        std::shared_ptr<FaultInjectingCloudDatabase> faults;
        auto cloud = service(QStringLiteral("alice"), &faults);
        auto other = client(QStringLiteral("alice"));
        put(*other, cloudrecords::reminderSubtaskRecordName, toCompactJson(subtaskArchive(QStringLiteral("r0"), 1).toJson()));
        // The hook holds both counters by reference, so it must not be called once this round has
        // ended.
        int left = conflicts;
        int written = 0;
        // Another computer saves between each fetch and save of ours.
        faults->setHook([&](int, const char* call) {
            // The name is tested first, so `left` drops on saves and not on fetches. With 2 it
            // goes 2, 1, 0: the first two saves are overtaken and the third passes.
            if (QByteArray(call) != "saveRecord" || left-- <= 0)
                return;
            // `put` goes through the other client, so writing from inside the hook does not set
            // the hook off again.
            ++written;
            put(*other, cloudrecords::reminderSubtaskRecordName,
                toCompactJson(subtaskArchive(QStringLiteral("other-%1").arg(written), 1 + written).toJson()));
        });
        auto result = await(cloud->syncReminderSubtasks(subtaskArchive(QStringLiteral("mine"), 1)));
        // One fetch and one save per attempt, three attempts in both rounds. A retry must fetch
        // again, or it would repeat the save with the same outdated record.
        EXPECT_EQ(faults->fetches, 3);
        EXPECT_EQ(faults->saves, 3);
        if (conflicts == 3) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().cloudCode(), Code::serverRecordChanged);
            continue;
        }
        ASSERT_TRUE(result);
        // Each `put` replaces the whole payload, so the last fetch sees "other-2" alone. Attempt
        // one merges "mine" with "r0", attempt two adds "other-1", attempt three adds "other-2".
        // If a retry started again from the caller's archive, "r0" and "other-1" would be lost.
        // The order of the groups is checked too.
        QStringList reminders;
        for (const ReminderSubtaskGroup& group : result->groups)
            reminders.append(group.reminderID);
        // The third attempt merged what the earlier ones returned with the cloud's latest copy.
        EXPECT_EQ(reminders, (QStringList{"mine", "other-1", "other-2", "r0"}));
        // What the caller gets must be what was uploaded, otherwise device and cloud would drift
        // apart.
        EXPECT_EQ(okValue(decodeJson<ReminderSubtaskArchive>(*stored(cloudrecords::reminderSubtaskRecordName)->payload())), *result);
    }
}

// Unlike subtasks, these two documents give up at the first conflict and hand it to the caller.
TEST_F(SyncedDocumentsTest, ProfileAndTimerConflictsAreNotRetried)
{
    std::shared_ptr<FaultInjectingCloudDatabase> faults;
    auto cloud = service(QStringLiteral("alice"), &faults);
    auto other = client(QStringLiteral("alice"));
    // Both records are written before either save. The profile save thus meets a record that did
    // not exist when it was fetched, while the timer sync finds the record made during the first
    // save and has it changed underneath.
    faults->setHook([&](int, const char* call) {
        if (QByteArray(call) == "saveRecord") {
            put(*other, cloudrecords::personalMemoryRecordName, "{}", QStringLiteral("PinwharfPersonalMemory"));
            put(*other, cloudrecords::reminderTimerRecordName, "{}", QStringLiteral("PinwharfReminderTimers"));
        }
    });
    auto memory = await(cloud->syncPersonalMemoryProfile(profile(QStringLiteral("p"), 5)));
    ASSERT_FALSE(memory);
    EXPECT_EQ(memory.error().cloudCode(), Code::serverRecordChanged);
    ReminderTimerArchive timers;
    timers.activeSession = session(1, 0, 0);
    // `session` always sets an end, so it is cleared here to get a session that is still running.
    // That alone is enough content to reach a save.
    timers.activeSession->endDate.reset();
    timers.updatedAt = Date(1000);
    auto timerResult = await(cloud->syncReminderTimers(timers));
    ASSERT_FALSE(timerResult);
    EXPECT_EQ(timerResult.error().cloudCode(), Code::serverRecordChanged);
    // Two syncs, two saves and two fetches: one of each per document, so nothing was tried again.
    EXPECT_EQ(faults->saves, 2);
    EXPECT_EQ(faults->fetches, 2);
}

TEST_F(SyncedDocumentsTest, AnExistingRecordKeepsItsTypeAndLosesItsDeletionDate)
{
    auto cloud = service(QStringLiteral("alice"));
    auto other = client(QStringLiteral("alice"));
    for (const QString& name : {cloudrecords::reminderSubtaskRecordName, cloudrecords::noteRelationshipRecordName}) {
        // The type is one the service does not use for new records, so finding it afterwards shows
        // that the existing record was updated and not made anew. It has no payload yet.
        CloudRecord legacy = CloudRecord::make(QStringLiteral("PinwharfLegacy"), name);
        legacy.setField(QStringLiteral("deletedAt"), Date(3));
        ASSERT_TRUE(other->saveRecord(legacy));
    }
    ASSERT_TRUE(await(cloud->syncReminderSubtasks(subtaskArchive(QStringLiteral("r"), 4))));
    ASSERT_TRUE(await(cloud->syncNoteRelationships(relationshipArchive(numberedID(1)), {numberedID(1)})));
    for (const QString& name : {cloudrecords::reminderSubtaskRecordName, cloudrecords::noteRelationshipRecordName}) {
        std::optional<CloudRecord> record = stored(name);
        ASSERT_TRUE(record && record->payload());
        EXPECT_EQ(record->recordType(), QStringLiteral("PinwharfLegacy"));
        EXPECT_FALSE(record->field(QStringLiteral("deletedAt")));
    }
}

TEST_F(SyncedDocumentsTest, AnUnreadablePayloadIsKeptBeforeItIsReplaced)
{
    auto cloud = service(QStringLiteral("alice"));
    auto other = client(QStringLiteral("alice"));
    const QString folder = QDir(m_dataFolder.path()).filePath(QStringLiteral("cloud-recovery"));
    const PersonalMemoryProfile local = profile(QStringLiteral("local"), 5);
    // The sync replaces the broken payload with the local profile, so each round has to put the
    // broken bytes back first.
    for (int round = 0; round < 2; ++round) {
        put(*other, cloudrecords::personalMemoryRecordName, "{", QStringLiteral("PinwharfPersonalMemory"));
        EXPECT_EQ(okValue(await(cloud->syncPersonalMemoryProfile(local))), local);
        EXPECT_EQ(okValue(decodeJson<PersonalMemoryProfile>(*stored(cloudrecords::personalMemoryRecordName)->payload())), local);
    }
    // The same bytes met twice are kept once.
    const QFileInfoList copies = QDir(folder).entryInfoList(QDir::Files);
    // Must stop the test on failure, because `first()` below is not allowed on an empty list.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(copies.first().fileName().startsWith(QStringLiteral("personal-memory-profile-")));
    EXPECT_TRUE(copies.first().fileName().endsWith(QStringLiteral(".json")));
    EXPECT_EQ(readFile(copies.first().filePath()), QByteArray("{"));
    // Access is for the owner alone, 0600 for the file and 0700 for the folder. On Unix Qt reports
    // the rights of the owner a second time as those of the current user, hence both sets of
    // flags.
    EXPECT_EQ(copies.first().permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(QFileInfo(folder).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);

    // When the copy cannot be written nothing is uploaded.
    QTemporaryDir blocked;
    // A plain file under the folder's name keeps the folder from being created, so the copy must
    // fail.
    writeFile(QDir(blocked.path()).filePath(QStringLiteral("cloud-recovery")), "a file, not a folder");
    CloudKitNoteSyncService::Options options;
    options.connection = PgTestServer::connection(m_database, QStringLiteral("alice"));
    options.dataFolder = blocked.path();
    CloudKitNoteSyncService failing(std::move(options));
    put(*other, cloudrecords::reminderSubtaskRecordName, "{");
    auto result = await(failing.syncReminderSubtasks(subtaskArchive(QStringLiteral("r"), 4)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, CloudKitNoteSyncError::Case::file);
    // The unreadable bytes are still in the cloud. Replacing them without a copy would have
    // destroyed the last trace of them.
    EXPECT_EQ(stored(cloudrecords::reminderSubtaskRecordName)->payload(), QByteArray("{"));

    // A record without any payload is simply overwritten.
    CloudRecord bare = CloudRecord::make(QStringLiteral("PinwharfReminderTimers"), cloudrecords::reminderTimerRecordName);
    // The same service with the blocked folder is used on purpose: the sync succeeds because there
    // are no bytes to keep. The session's length of 300 is above the limit, so there is something
    // to upload.
    ASSERT_TRUE(other->saveRecord(bare));
    ReminderTimerArchive timers;
    timers.completedSessions = {session(1, 0, 300)};
    ASSERT_TRUE(await(failing.syncReminderTimers(timers)));
    EXPECT_TRUE(stored(cloudrecords::reminderTimerRecordName)->payload());
}

TEST_F(SyncedDocumentsTest, AFetchFailureIsReturnedAndNothingIsSaved)
{
    std::shared_ptr<FaultInjectingCloudDatabase> faults;
    auto cloud = service(QStringLiteral("alice"), &faults);
    // A call that succeeds first shows that the connection works, so the failure below comes from
    // the break.
    ASSERT_TRUE(await(cloud->isAccountAvailable()));
    faults->breakConnectionAtNextCall();
    auto result = await(cloud->syncPersonalMemoryProfile(profile(QStringLiteral("p"), 1)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().cloudCode(), Code::networkFailure);
    // A failed fetch must not be taken for a missing record, or the local profile would be
    // uploaded without having been merged.
    EXPECT_EQ(faults->saves, 0);
    EXPECT_FALSE(stored(cloudrecords::personalMemoryRecordName));
}

} // namespace
} // namespace pinwharf
