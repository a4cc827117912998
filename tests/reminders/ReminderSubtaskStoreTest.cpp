/*
 * Exercises a store of subtask groups, keyed by reminder ID, against a temporary folder, a
 * hand-driven clock and a scripted cloud. Tests put groups in with setGroup, which by itself
 * leaves revision and date alone; markChanged or a migration is what makes them a dated local
 * change. Saving is deferred, so the file is checked only after persistence().flush(), and a cloud
 * sync asked for by a change waits until the clock is advanced. The fixture loads the missing file
 * first, because a load still pending would merge into whatever the test sets up.
 */
#include "ReminderStoreTestSupport.h"
#include "ReminderTestSupport.h"
#include "reminders/ReminderSubtaskStore.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <atomic>
#include <semaphore>

namespace pinwharf::test {
namespace {

// Fixture clocks start here and move only when a test advances them, so a change stamped "now" can
// be compared with this value exactly.
const Date kNow = wednesdayMorning();

// The offset is in seconds from kNow. Every group gets the same subtask ID, so only key, title and
// date tell two groups apart.
ReminderSubtaskGroup group(const QString& key, double updatedOffset, const QString& title = u"step"_qs)
{
    return ReminderSubtaskGroup{key, {ReminderSubtask{numberedID(1), title, false}}, FiniteDate(kNow + updatedOffset)};
}

/// Each group's key and first subtask title: enough to tell which copy stayed.
QMap<QString, QString> titles(const QMap<QString, ReminderSubtaskGroup>& groups)
{
    QMap<QString, QString> result;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        // A group carries its ID twice, as map key and as field; a migration that rewrote just one
        // of them would fail here.
        EXPECT_EQ(it->reminderID, it.key());
        // value(0) yields a default subtask for an empty list, so a group without subtasks shows
        // up as an empty title instead of an out-of-range access.
        result.insert(it.key(), it->subtasks.value(0).title);
    }
    return result;
}

// Inserting replaces an earlier entry, so of two groups with one key the last is shown; this
// helper does not reveal duplicates in a list.
QMap<QString, QString> titles(const QList<ReminderSubtaskGroup>& groups)
{
    QMap<QString, ReminderSubtaskGroup> keyed;
    for (const ReminderSubtaskGroup& g : groups)
        keyed.insert(g.reminderID, g);
    return titles(keyed);
}

class ReminderSubtaskStoreTest : public ::testing::Test {
protected:
    // The store gets the clock's address and a share of the cloud, so a test can go on steering
    // both after the store is built.
    std::unique_ptr<ReminderSubtaskStore> makeStore(ArchiveFileReader reader = {})
    {
        ReminderSubtaskStore::Environment environment;
        environment.clock = &clock;
        environment.dataFolder = folder.path();
        environment.cloud = cloud;
        environment.fileReader = std::move(reader);
        return std::make_unique<ReminderSubtaskStore>(std::move(environment));
    }
    /// A store whose (missing) file has been loaded.
    std::unique_ptr<ReminderSubtaskStore> loadedStore()
    {
        auto store = makeStore();
        finish(store->loadFromDiskIfNeeded());
        return store;
    }
    // Must match the file name the store itself uses, or the tests that plant or read a file would
    // look at a different one.
    [[nodiscard]] QString filePath() const { return QDir(folder.path()).filePath(u"reminder-subtasks.json"_qs); }
    [[nodiscard]] ReminderSubtaskArchive stored() const { return storedArchive<ReminderSubtaskArchive>(filePath()); }

    // These belong to the fixture while stores are locals of a test body, so the clock pointer and
    // the folder outlast each store.
    ManualClock clock{kNow};
    QTemporaryDir folder;
    std::shared_ptr<ScriptedCloud> cloud = std::make_shared<ScriptedCloud>();
};

// Moving a group to a new key leaves a tombstone at the old one, even when the moved copy loses to
// a newer group already there. Moves that change nothing leave revision, date and tombstones as
// they were.
TEST_F(ReminderSubtaskStoreTest, MigrationMovesGroupsToTheirSyncIDs)
{
    struct Case {
        const char* name;
        QList<ReminderSubtaskGroup> groups;
        QMap<QString, QString> moves;
        QMap<QString, QString> expected;
        QStringList tombstones; // dated now
        // The expected localRevision: one per migrateReminderIDs call that changed something, not
        // one per move.
        qint64 revisions;
    };
    // In the third case L (20 s old) meets S (10 s old), so "sync" stays; in the fourth L is 5 s
    // old and "local" takes over the key S. Both end with one group under S and a tombstone for L.
    const QList<Case> cases{
        {"sync id equals local id", {group(u"A"_qs, -10)}, {{u"A"_qs, u"A"_qs}}, {{u"A"_qs, u"step"_qs}}, {}, 0},
        {"no group under the local id", {group(u"B"_qs, -10)}, {{u"X"_qs, u"Y"_qs}}, {{u"B"_qs, u"step"_qs}}, {}, 0},
        {"a newer group under the sync id stays",
         {group(u"L"_qs, -20, u"local"_qs), group(u"S"_qs, -10, u"sync"_qs)}, {{u"L"_qs, u"S"_qs}},
         {{u"S"_qs, u"sync"_qs}}, {u"L"_qs}, 1},
        {"a newer moved group replaces it",
         {group(u"L"_qs, -5, u"local"_qs), group(u"S"_qs, -10, u"sync"_qs)}, {{u"L"_qs, u"S"_qs}},
         {{u"S"_qs, u"local"_qs}}, {u"L"_qs}, 1},
        {"equal dates: the moved group wins",
         {group(u"L"_qs, -10, u"local"_qs), group(u"S"_qs, -10, u"sync"_qs)}, {{u"L"_qs, u"S"_qs}},
         {{u"S"_qs, u"local"_qs}}, {u"L"_qs}, 1},
        {"two moves are one change; the new key loses its tombstone",
         {group(u"A"_qs, -10, u"a"_qs), group(u"B"_qs, -10, u"b"_qs)}, {{u"A"_qs, u"A2"_qs}, {u"B"_qs, u"B2"_qs}},
         {{u"A2"_qs, u"a"_qs}, {u"B2"_qs, u"b"_qs}}, {u"A"_qs, u"B"_qs}, 1},
    };
    for (const Case& c : cases) {
        // The cases share one folder, and a file left by the previous case would be loaded into
        // this one.
        QFile::remove(filePath());
        auto store = loadedStore();
        for (const ReminderSubtaskGroup& g : c.groups)
            store->setGroup(g);
        // Each case starts with a tombstone for A2. Only the last one moves a group there and so
        // must lose it; the others must keep it with its old date.
        store->setDeletion(u"A2"_qs, kNow + -50);
        store->migrateReminderIDs(c.moves);
        EXPECT_EQ(titles(store->groups()), c.expected) << c.name;
        QMap<QString, FiniteDate> tombstones;
        if (!c.moves.values().contains(u"A2"_qs))
            tombstones.insert(u"A2"_qs, kNow + -50);
        for (const QString& key : c.tombstones)
            tombstones.insert(key, kNow);
        EXPECT_EQ(store->deletions(), tombstones) << c.name;
        EXPECT_EQ(store->localRevision(), c.revisions) << c.name;
        // The clock stands still here, so a change is dated exactly kNow. Without one the date
        // stays at its initial value, since setGroup does not touch it.
        EXPECT_EQ(store->updatedAt(), c.revisions ? kNow : kDistantPast) << c.name;
    }
}

// Pruning is housekeeping of this copy alone: it leaves no tombstone, no new revision and no sync,
// yet what it removes must also go from the file. An empty or wholly unknown set of reminders is
// taken as no basis for removing anything.
TEST_F(ReminderSubtaskStoreTest, PruningSparesRecentGroupsAndNeverActsOnNothing)
{
    struct Case {
        const char* name;
        QSet<QString> current;
        QStringList expected;
    };
    // "current" is 500 s old and stays because it is listed; age counts only for groups that are
    // not. In the last case gone61 goes and gone30 is still too fresh.
    const QList<Case> cases{
        {"no current reminders", {}, {u"current"_qs, u"gone30"_qs, u"gone61"_qs}},
        {"no stored key is current", {u"other"_qs}, {u"current"_qs, u"gone30"_qs, u"gone61"_qs}},
        {"vanished 61 s ago is removed, 30 s ago kept", {u"current"_qs}, {u"current"_qs, u"gone30"_qs}},
    };
    for (const Case& c : cases) {
        auto store = loadedStore();
        store->setGroup(group(u"current"_qs, -500));
        store->setGroup(group(u"gone30"_qs, -30));
        store->setGroup(group(u"gone61"_qs, -61));
        store->pruneMissingReminders(c.current);
        // QMap returns its keys in ascending order, so the expected lists are written
        // alphabetically.
        EXPECT_EQ(store->groups().keys(), c.expected) << c.name;
        EXPECT_TRUE(store->deletions().isEmpty()) << c.name;
        EXPECT_EQ(store->localRevision(), 0) << c.name;
        EXPECT_EQ(store->updatedAt(), kDistantPast) << c.name;
        store->persistence().flush();
        // Two groups left means one was pruned, which is the only case that may write a file.
        EXPECT_EQ(QFile::exists(filePath()), c.expected.size() == 2) << c.name;
        // One second is longer than the sync delay, so a sync wrongly requested by the pruning
        // would have been sent by now.
        clock.advance(1);
        EXPECT_TRUE(cloud->sentSubtasks.isEmpty()) << c.name;
        QFile::remove(filePath());
    }
}

// The later date wins between two copies of a key, whatever their order: Y takes the copy from -5
// over the one from -20. X has equal dates and keeps the first copy.
TEST_F(ReminderSubtaskStoreTest, ALoadKeysTheFileAndTheLaterOfTwoCopiesOfAKey)
{
    const ReminderSubtaskArchive file{FiniteDate(kNow + -1),
                                      {group(u"X"_qs, -10, u"first"_qs), group(u"X"_qs, -10, u"second"_qs),
                                       group(u"Y"_qs, -20, u"old"_qs), group(u"Y"_qs, -5, u"new"_qs)},
                                      {{u"Z"_qs, FiniteDate(kNow + -30)}}};
    writeArchive(filePath(), file.toJson());
    auto store = loadedStore();
    EXPECT_EQ(titles(store->groups()), (QMap<QString, QString>{{u"X"_qs, u"first"_qs}, {u"Y"_qs, u"new"_qs}}));
    EXPECT_EQ(store->deletions(), file.deletions);
    // The date comes from the file, not from the moment of loading.
    EXPECT_EQ(store->updatedAt(), kNow + -1);
    EXPECT_EQ(store->subtasks(u"Y"_qs).value(0).title, u"new"_qs);
    // Z has a tombstone but no group, and asking for its subtasks gives an empty list.
    EXPECT_TRUE(store->subtasks(u"Z"_qs).isEmpty());
}

TEST_F(ReminderSubtaskStoreTest, AMissingOrCorruptFileLoadsEmptyAndIsReplacedByTheNextSave)
{
    // The empty entry stands for no file at all. The second is broken JSON; the third parses but
    // does not decode as an archive, and must be treated the same way.
    for (const QByteArray& content : {QByteArray(), QByteArray("[1,2"), QByteArray(R"({"groups":[]})")}) {
        QFile::remove(filePath());
        if (!content.isEmpty())
            writeFile(filePath(), content);
        auto store = loadedStore();
        // A load that found nothing usable still counts as applied; otherwise the store would go
        // on waiting for it.
        EXPECT_TRUE(store->isLoadApplied());
        EXPECT_TRUE(store->groups().isEmpty()) << content.constData();
        store->setGroup(group(u"R"_qs, 0));
        store->markChanged(clock.now());
        store->persistence().flush();
        EXPECT_EQ(titles(stored().groups).keys(), QStringList{u"R"_qs}) << content.constData();
        if (!content.isEmpty()) {
            // Copies from earlier rounds stay in the folder, so the match is by content and not by
            // name alone.
            EXPECT_TRUE(findFileWithSameBytes(QFileInfo(filePath()).path(), u"reminder-subtasks-corrupted-*.json"_qs, content))
                << "kept before the save replaced it: " << content.constData();
        }
    }
}

// Composer writes can come before the file is in; they must not cost the file its groups.
TEST_F(ReminderSubtaskStoreTest, ChangesBeforeTheLoadKeepTheFileGroups)
{
    // A and B exist only in the file, K also gets a newer local copy, and D checks that tombstones
    // survive the merge.
    const ReminderSubtaskArchive file{FiniteDate(kNow + -100),
                                      {group(u"A"_qs, -200, u"a"_qs), group(u"B"_qs, -150, u"b"_qs),
                                       group(u"K"_qs, -300, u"old k"_qs)},
                                      {{u"D"_qs, FiniteDate(kNow + -120)}}};
    writeArchive(filePath(), file.toJson());
    // Starts at zero, so the load blocks in its reader until the release below. This works only
    // because the read runs off the test's thread; on it, the release would never be reached.
    std::binary_semaphore gate(0);
    // Only the load waits: the copy kept before the first save reads the file again.
    std::atomic_flag held;
    // The reader holds references to the gate and the flag, so both are declared before the store
    // and outlive it.
    auto store = makeStore([&gate, &held](const QString& path) {
        // test_and_set returns the previous value: false for the first read, which waits, and true
        // for later ones, which pass.
        if (!held.test_and_set())
            gate.acquire();
        return readWholeFile(path);
    });
    detach(store->loadFromDiskIfNeeded());
    bool secondCallerReturned = false;
    // Store and flag are passed as parameters, not captured: a suspended coroutine would outlive
    // the temporary lambda and its captures.
    detach([](ReminderSubtaskStore& s, bool& flag) -> QCoro::Task<void> {
        co_await s.loadFromDiskIfNeeded();
        flag = true;
    }(*store, secondCallerReturned));
    // The second caller is not made to wait. didLoadFromDisk turns true when the load starts,
    // isLoadApplied only once the file's content is in the store.
    EXPECT_TRUE(secondCallerReturned);
    EXPECT_TRUE(store->didLoadFromDisk());
    EXPECT_FALSE(store->isLoadApplied());

    store->setGroup(group(u"C"_qs, 0, u"new"_qs));
    store->markChanged(clock.now());
    store->setGroup(group(u"K"_qs, 0, u"new k"_qs));
    store->markChanged(clock.now());
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return store->isLoadApplied(); }));
    store->persistence().flush();

    const QMap<QString, QString> expected{
        {u"A"_qs, u"a"_qs}, {u"B"_qs, u"b"_qs}, {u"C"_qs, u"new"_qs}, {u"K"_qs, u"new k"_qs}};
    // K keeps the local copy, dated 0 against -300 in the file, while A and B come back from the
    // file.
    EXPECT_EQ(titles(store->groups()), expected);
    const ReminderSubtaskArchive written = stored();
    EXPECT_EQ(titles(written.groups), expected);
    EXPECT_EQ(written.deletions, file.deletions);
    // The local change at kNow is later than the file's own date of -100 and so dates the merged
    // archive.
    EXPECT_EQ(written.updatedAt.value(), kNow);
}

// A reply is taken whole, not merged: the local group disappears because the reply lacks it, and
// date and tombstones are the reply's.
TEST_F(ReminderSubtaskStoreTest, ACloudResultReplacesTheStateAndIsSaved)
{
    auto store = loadedStore();
    store->setGroup(group(u"local"_qs, -10));
    const ReminderSubtaskArchive reply{FiniteDate(kNow + 5), {group(u"cloud"_qs, 3)},
                                       {{u"local"_qs, FiniteDate(kNow + 4)}}};
    cloud->subtaskReply = reply;
    finish(store->syncWithCloud());
    EXPECT_EQ(titles(store->groups()).keys(), QStringList{u"cloud"_qs});
    EXPECT_EQ(store->deletions(), reply.deletions);
    EXPECT_EQ(store->updatedAt(), kNow + 5);
    // Taking over a cloud result is not a local change and must not count as one.
    EXPECT_EQ(store->localRevision(), 0);
    store->persistence().flush();
    EXPECT_EQ(stored(), (ReminderSubtaskArchive{reply.updatedAt, {group(u"cloud"_qs, 3)}, reply.deletions}));
}

TEST_F(ReminderSubtaskStoreTest, AFailedSyncChangesNothing)
{
    ReminderSubtaskStore::Environment environment;
    environment.clock = &clock;
    environment.dataFolder = folder.path();
    ReminderSubtaskStore store(std::move(environment)); // the app's stand-in cloud
    finish(store.loadFromDiskIfNeeded());
    store.setGroup(group(u"R"_qs, -10));
    int changes = 0;
    // Connected after setGroup, so only signals caused by the sync attempts are counted.
    QObject::connect(&store, &ReminderSubtaskStore::groupsChanged, [&] { ++changes; });
    finish(store.syncWithCloud());
    store.restartCloudSyncTask();
    // Runs the delayed sync as well, so both the direct and the debounced path have failed before
    // the checks.
    clock.advance(1);
    store.persistence().flush();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(titles(store.groups()).keys(), QStringList{u"R"_qs});
    EXPECT_FALSE(store.isCloudSyncing());
    EXPECT_FALSE(QFile::exists(filePath()));
}

// Requests made while an exchange is out only set a flag, so three of them lead to a single
// follow-up.
TEST_F(ReminderSubtaskStoreTest, RequestsDuringASyncGiveExactlyOneMore)
{
    auto store = loadedStore();
    cloud->hold = true;
    detach(store->syncWithCloud());
    ASSERT_TRUE(store->isCloudSyncing());
    for (int i = 0; i < 3; ++i)
        detach(store->syncWithCloud());
    EXPECT_TRUE(store->needsAnotherCloudSync());
    EXPECT_EQ(cloud->sentSubtasks.size(), 1);
    // The cloud swaps in a new gate before opening the old one, so the follow-up started by this
    // release is itself held and needs the second release.
    cloud->release();
    EXPECT_EQ(cloud->sentSubtasks.size(), 2);
    EXPECT_FALSE(store->needsAnotherCloudSync());
    cloud->release();
    EXPECT_EQ(cloud->sentSubtasks.size(), 2);
    EXPECT_FALSE(store->isCloudSyncing());
}

TEST_F(ReminderSubtaskStoreTest, ALocalChangeDuringASyncDropsItsResultAndSyncsAgain)
{
    auto store = loadedStore();
    cloud->hold = true;
    cloud->subtaskReply = ReminderSubtaskArchive{FiniteDate(kNow + -1), {group(u"cloud"_qs, -1)}, {}};
    detach(store->syncWithCloud());
    store->setGroup(group(u"local"_qs, 0));
    store->markChanged(clock.now());
    // The cloud picks its answer after the wait, so with no reply set the first exchange returns
    // the empty archive it was sent. Applying that would wipe out the local group.
    cloud->subtaskReply.reset();
    cloud->release();
    EXPECT_EQ(titles(store->groups()).keys(), QStringList{u"local"_qs});
    ASSERT_EQ(cloud->sentSubtasks.size(), 2);
    EXPECT_EQ(titles(cloud->sentSubtasks.last().groups).keys(), QStringList{u"local"_qs});
    cloud->release();
    EXPECT_FALSE(store->isCloudSyncing());
    // The change's own debounce syncs once more.
    cloud->hold = false;
    // The clock has not moved since markChanged, so this just reaches the sync delay. The
    // follow-up sync above does not cancel it, hence a third exchange.
    clock.advance(0.35);
    EXPECT_EQ(cloud->sentSubtasks.size(), 3);
}

} // namespace
} // namespace pinwharf::test
