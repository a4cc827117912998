/*
 * Checks how timer sessions are merged, saved, reloaded, synced and listed by day. The merge tests
 * call ReminderTimerPersistence::merge directly, while the store tests go through a temporary
 * folder, a hand-driven clock and a scripted cloud. A save takes the store's state as a dated
 * archive and merges it with what the file holds by then, so the file may end up knowing more than
 * the store. Writes are deferred until flush(), and cloud syncs until the clock has passed their
 * delay.
 */
#include "ReminderStoreTestSupport.h"
#include "ReminderTestSupport.h"
#include "reminders/ReminderTimerStore.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <atomic>

namespace pinwharf::test {
namespace {

// The fixture clock starts here, and the offsets passed to the helpers below are seconds relative
// to it.
const Date kStart = wednesdayMorning();

/// A finished session `n` that ran 10 minutes and ended `endOffset` seconds after kStart.
ReminderTimerSession finished(int n, double endOffset, bool completedReminder = false, QString title = {})
{
    ReminderTimerSession s;
    s.id = numberedID(n);
    s.reminderID = u"r%1"_qs.arg(n);
    s.title = title.isEmpty() ? u"session %1"_qs.arg(n) : title;
    s.endDate = FiniteDate(kStart + endOffset);
    // 600 s is well above the 180 s a session needs to be kept, so these sessions are not dropped
    // unless a test moves their start.
    s.startDate = kStart + (endOffset - 600);
    s.completedReminder = completedReminder;
    return s;
}

// A session without an end date is a running one. The ID depends on n alone, so running(7, …) and
// finished(7, …) are the same session in two states.
ReminderTimerSession running(int n, Date start)
{
    ReminderTimerSession s;
    s.id = numberedID(n);
    s.reminderID = u"r%1"_qs.arg(n);
    s.title = u"running %1"_qs.arg(n);
    s.startDate = start;
    return s;
}

ReminderTimerArchive archive(double updatedOffset, QList<ReminderTimerSession> sessions,
                             std::optional<ReminderTimerSession> active = std::nullopt)
{
    return ReminderTimerArchive{FiniteDate(kStart + updatedOffset), std::move(active), std::move(sessions)};
}

class ReminderTimerStoreTest : public ::testing::Test {
protected:
    // The calendar uses the zone that wallTime defaults to, so the store's day boundaries match
    // the times written in the tests.
    std::unique_ptr<ReminderTimerStore> makeStore(ArchiveFileReader reader = {})
    {
        ReminderTimerStore::Environment environment;
        environment.clock = &clock;
        environment.dataFolder = folder.path();
        environment.cloud = cloud;
        environment.calendar = ZonedCalendar(kShanghai);
        environment.fileReader = std::move(reader);
        return std::make_unique<ReminderTimerStore>(std::move(environment));
    }
    [[nodiscard]] QString filePath() const { return QDir(folder.path()).filePath(u"reminder-timers.json"_qs); }

    // Owned by the fixture, and therefore alive until after the stores, which are locals of the
    // test bodies.
    ManualClock clock{kStart};
    QTemporaryDir folder;
    std::shared_ptr<ScriptedCloud> cloud = std::make_shared<ScriptedCloud>();
};

// The copy with the later end date wins. On a tie incoming beats stored, but within one list the
// first copy stays. A true completion flag is also carried over from a losing incoming copy,
// whereas a winning incoming copy brings its own flag, even a false one.
TEST(ReminderTimerMerge, KeepsEachSessionOnceByEndDateAndCompletionFlag)
{
    struct Case {
        const char* name;
        QList<ReminderTimerSession> stored;
        QList<ReminderTimerSession> incoming;
        QList<ReminderTimerSession> expected;
    };
    // In the last case session 4 ends at 900 and starts at 721, which makes 179 s, one short of
    // the minimum. The others come out by end date: 300, 100, 50.
    const QList<Case> cases{
        {"later incoming end wins", {finished(1, 100, false, u"stored"_qs)}, {finished(1, 200, false, u"in"_qs)},
         {finished(1, 200, false, u"in"_qs)}},
        {"earlier incoming end loses", {finished(1, 200, false, u"stored"_qs)}, {finished(1, 100, false, u"in"_qs)},
         {finished(1, 200, false, u"stored"_qs)}},
        {"equal ends: incoming wins", {finished(1, 100, false, u"stored"_qs)}, {finished(1, 100, false, u"in"_qs)},
         {finished(1, 100, false, u"in"_qs)}},
        {"winning incoming brings its false flag", {finished(1, 100, true)}, {finished(1, 100, false)},
         {finished(1, 100, false)}},
        {"staying stored copy keeps its true flag", {finished(1, 200, true)}, {finished(1, 100, false)},
         {finished(1, 200, true)}},
        {"staying stored copy gains a true flag", {finished(1, 200, false, u"stored"_qs)},
         {finished(1, 100, true, u"in"_qs)}, {finished(1, 200, true, u"stored"_qs)}},
        {"a file listing one id twice keeps the later end",
         {finished(1, 100, false, u"first"_qs), finished(1, 300, false, u"second"_qs)}, {},
         {finished(1, 300, false, u"second"_qs)}},
        {"… and the first copy on a tie",
         {finished(1, 100, false, u"first"_qs), finished(1, 100, false, u"second"_qs)}, {},
         {finished(1, 100, false, u"first"_qs)}},
        {"union newest first, short sessions dropped",
         {finished(1, 100), [] { auto s = finished(4, 900); s.startDate = kStart + 721; return s; }()},
         {finished(2, 300), finished(3, 50)}, {finished(2, 300), finished(1, 100), finished(3, 50)}},
    };
    for (const Case& c : cases) {
        // The incoming archive is the first argument and the stored one the second; swapping them
        // would turn the tie cases around. The merged date is the later of the two, 10 over 5.
        const ReminderTimerArchive merged =
            ReminderTimerPersistence::merge(archive(10, c.incoming), archive(5, c.stored));
        EXPECT_EQ(merged.completedSessions, c.expected) << c.name;
        EXPECT_EQ(merged.updatedAt.value(), kStart + 10) << c.name;
    }
}

// The running session is taken from the archive with the later date, the incoming one on a tie. It
// is dropped if either side lists the same session as finished, as a stopped timer must not start
// again.
TEST(ReminderTimerMerge, RunningSessionComesFromTheNewerArchiveUnlessCompletedElsewhere)
{
    // Shares its ID with the finished session 7 below, which is how the merge recognises them as
    // one.
    const ReminderTimerSession timing = running(7, kStart);
    // Newer incoming archive runs it, the stored one has finished it.
    ReminderTimerSession done = finished(7, 900);
    EXPECT_FALSE(ReminderTimerPersistence::merge(archive(20, {}, timing), archive(10, {done})).activeSession);
    // Older incoming archive: the stored (newer) one's running session stands, even when there is none.
    EXPECT_FALSE(ReminderTimerPersistence::merge(archive(5, {}, timing), archive(10, {})).activeSession);
    // The older incoming archive has no running session, but that must not stop the one in the
    // newer stored archive.
    EXPECT_EQ(ReminderTimerPersistence::merge(archive(5, {}), archive(10, {}, timing)).activeSession, timing);
    const ReminderTimerArchive merged = ReminderTimerPersistence::merge(archive(10, {}, timing), archive(10, {}));
    EXPECT_EQ(merged.activeSession, timing);
    EXPECT_EQ(merged.updatedAt.value(), kStart + 10);
}

TEST_F(ReminderTimerStoreTest, SavesMergeWithTheFileAndNeverWriteAnOlderSnapshot)
{
    auto store = makeStore();
    finish(store->loadFromDiskIfNeeded());
    // Not saved yet, so the file written next by the other copy is what the save will find.
    store->setActiveSession(running(7, kStart + -1000));
    // Meanwhile another copy of the app stored a session and finished the one this copy still runs.
    writeArchive(filePath(), archive(-100, {finished(1, -200), finished(7, -150)}).toJson());
    // The save is dated +5, later than the file's -100. The store's side therefore decides on the
    // running session, and only the file's finished copy of 7 removes it.
    clock.advance(5);
    store->saveChanges();
    store->persistence().flush();
    ReminderTimerArchive stored = storedArchive<ReminderTimerArchive>(filePath());
    EXPECT_FALSE(stored.activeSession.has_value());
    // Session 1 was never in this store; it is still in the file because the save merged instead
    // of overwriting.
    EXPECT_EQ(stored.completedSessions.size(), 2);
    EXPECT_EQ(stored.updatedAt.value(), kStart + 5);

    // A snapshot taken before the last write arrives late: it is dropped.
    store->persistence().save(archive(-50, {finished(1, -200), finished(7, -150), finished(9, -60)}));
    store->persistence().flush();
    // The snapshot from -50 is older than the file's +5 and is refused as a whole. Had it been
    // merged, session 9 would have made it three.
    stored = storedArchive<ReminderTimerArchive>(filePath());
    EXPECT_EQ(stored.completedSessions.size(), 2);
    EXPECT_EQ(stored.updatedAt.value(), kStart + 5);
}

TEST_F(ReminderTimerStoreTest, ARunningTimerIsActiveAgainAfterAReloadAndShortSessionsAreNotKept)
{
    {
        auto store = makeStore();
        finish(store->loadFromDiskIfNeeded());
        // The two sessions last 179 s and 180 s and mark the limit from both sides: exactly 180 s
        // is kept.
        ReminderTimerSession brief = finished(2, 0);
        brief.startDate = kStart + -179;
        ReminderTimerSession exact = finished(3, 0);
        exact.startDate = kStart + -180;
        store->setCompletedSessions({exact, brief});
        // The short session is left out when the archive is made, so it reaches neither the file
        // nor the cloud.
        EXPECT_EQ(store->makeArchive().completedSessions, QList<ReminderTimerSession>{exact});
        store->setActiveSession(running(1, kStart));
        store->saveChanges();
        store->persistence().flush();
    }
    // The first store is gone with its scope, so all that follows can only come from the file.
    auto reloaded = makeStore();
    finish(reloaded->loadFromDiskIfNeeded());
    EXPECT_EQ(reloaded->activeSession(), running(1, kStart));
    EXPECT_EQ(reloaded->completedSessions().size(), 1);
    // The date is the time of the save, and the clock has not moved since the start.
    EXPECT_EQ(reloaded->updatedAt(), kStart);
}

// Two callers wait for one read. A change made while it is out makes the store newer than the
// file, so the file's content is not taken into memory at all.
TEST_F(ReminderTimerStoreTest, CallersShareOneReadAndALaterLocalChangeKeepsTheFileOut)
{
    writeArchive(filePath(), archive(-100, {finished(1, -200)}, running(2, kStart + -300)).toJson());
    // Atomic because the reader may run on another thread, and shared so that the count lives as
    // long as the reader holding it.
    auto reads = std::make_shared<std::atomic<int>>(0);
    auto store = makeStore([reads](const QString& path) {
        ++*reads;
        return readWholeFile(path);
    });
    const auto done = std::make_shared<int>(0);
    // The coroutine gets store and counter as parameters because the lambda object is gone by the
    // time it resumes.
    for (int i = 0; i < 2; ++i)
        detach([](ReminderTimerStore& s, std::shared_ptr<int> count) -> QCoro::Task<void> {
            co_await s.loadFromDiskIfNeeded();
            ++*count;
        }(*store, done));
    // A timer started while the read is out: the store's own change is newer than the file.
    store->setActiveSession(running(3, kStart));
    store->saveChanges();
    ASSERT_TRUE(waitUntil([&] { return *done == 2; }));
    EXPECT_EQ(reads->load(), 2); // the one load, then the save's merge read
    EXPECT_TRUE(store->didLoadFromDisk());
    EXPECT_EQ(store->activeSession(), running(3, kStart));
    // The file's session 1 stays out of the store along with its running session 2; the file is
    // read again only for the save's merge.
    EXPECT_TRUE(store->completedSessions().isEmpty());
}

TEST_F(ReminderTimerStoreTest, AMissingOrCorruptFileLoadsEmptyAndIsReplacedByTheNextSave)
{
    // No file, text that is not JSON, and an object that parses but does not decode as an archive
    // all have to load as an empty store.
    for (const QByteArray& content : {QByteArray(), QByteArray("{not json"), QByteArray(R"({"updatedAt":"x"})")}) {
        QFile::remove(filePath());
        if (!content.isEmpty())
            writeFile(filePath(), content);
        auto store = makeStore();
        finish(store->loadFromDiskIfNeeded());
        EXPECT_FALSE(store->activeSession().has_value()) << content.constData();
        EXPECT_EQ(store->updatedAt(), kDistantPast);
        // An unreadable file adds nothing to the merge, so this one session is all the new file
        // holds.
        store->setCompletedSessions({finished(1, 0)});
        store->saveChanges();
        store->persistence().flush();
        EXPECT_EQ(storedArchive<ReminderTimerArchive>(filePath()).completedSessions.size(), 1) << content.constData();
        if (!content.isEmpty()) {
            // The unreadable bytes must survive under another name, since the save overwrites the
            // original. Earlier rounds leave their copies behind, so the content is compared.
            EXPECT_TRUE(findFileWithSameBytes(QFileInfo(filePath()).path(), u"reminder-timers-corrupted-*.json"_qs, content))
                << "kept before the save replaced it: " << content.constData();
        }
    }
}

TEST_F(ReminderTimerStoreTest, OneCloudSyncAfterTheLastChangeOfABurst)
{
    auto store = makeStore();
    finish(store->loadFromDiskIfNeeded());
    // Requests at 0, 0.2 and 0.4 s, each within the delay of the one before, so each restarts the
    // wait. The clock ends at 0.6 s.
    for (int i = 0; i < 3; ++i) {
        store->restartCloudSyncTask();
        clock.advance(0.2);
    }
    // Now 0.349 s after the last request; the next step makes it 0.351 s. The two checks enclose a
    // delay of 0.35 s counted from the last request, not the first.
    clock.advance(0.149);
    EXPECT_TRUE(cloud->sentTimers.isEmpty());
    clock.advance(0.002);
    EXPECT_EQ(cloud->sentTimers.size(), 1);
    // A long quiet time shows that the sync is neither repeated nor followed by those of the
    // earlier requests.
    clock.advance(5);
    EXPECT_EQ(cloud->sentTimers.size(), 1);
}

TEST_F(ReminderTimerStoreTest, ACloudResultIsAppliedAndSavedUnlessTheStoreChangedMeanwhile)
{
    auto store = makeStore();
    finish(store->loadFromDiskIfNeeded());
    store->setActiveSession(running(1, kStart));
    store->saveChanges();

    // The cloud knows a finished session: applied and written.
    cloud->timerReply = archive(0, {finished(5, -100)}, running(1, kStart));
    finish(store->syncWithCloud());
    EXPECT_EQ(store->completedSessions(), QList<ReminderTimerSession>{finished(5, -100)});
    store->persistence().flush();
    EXPECT_EQ(storedArchive<ReminderTimerArchive>(filePath()).completedSessions.size(), 1);

    // The user stops the timer while the next exchange is out: its (older) result is dropped.
    cloud->hold = true;
    cloud->timerReply = archive(0, {finished(6, -50), finished(5, -100)}, running(1, kStart));
    detach(store->syncWithCloud());
    // Makes sure the exchange is really out, so that the changes below happen during it and not
    // before.
    ASSERT_EQ(cloud->openExchanges, 1);
    // Gives the stopped session 600 s, enough to be kept, and dates the following save later than
    // the reply.
    clock.advance(600);
    ReminderTimerSession stopped = running(1, kStart);
    stopped.endDate = FiniteDate(clock.now());
    store->setActiveSession(std::nullopt);
    // The stopped session goes first because the list is kept newest end first: +600 before -100.
    store->setCompletedSessions({stopped, finished(5, -100)});
    store->saveChanges();
    cloud->release();
    // Lets whatever the release has queued run, so that a wrongly applied result would show in the
    // checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(store->activeSession().has_value());
    // The dropped reply also held session 6 and still had session 1 running; neither may show up.
    EXPECT_EQ(store->completedSessions().size(), 2);
    EXPECT_EQ(store->completedSessions().first(), stopped);
}

// Neither the direct nor the delayed sync may emit a signal, set a date or create a file, even on
// a store that was never loaded.
TEST_F(ReminderTimerStoreTest, TheUnavailableCloudChangesNothing)
{
    ReminderTimerStore::Environment environment;
    environment.clock = &clock;
    environment.dataFolder = folder.path();
    ReminderTimerStore store(std::move(environment));
    int signals = 0;
    QObject::connect(&store, &ReminderTimerStore::activeSessionChanged, [&] { ++signals; });
    QObject::connect(&store, &ReminderTimerStore::completedSessionsChanged, [&] { ++signals; });
    finish(store.syncWithCloud());
    store.restartCloudSyncTask();
    // Longer than the 0.35 s delay, so the requested sync has had its turn before the checks.
    clock.advance(1);
    store.persistence().flush();
    EXPECT_EQ(signals, 0);
    EXPECT_EQ(store.updatedAt(), kDistantPast);
    EXPECT_FALSE(QFile::exists(filePath()));
}

// A session belongs to the day it ends on, even if it began the day before, and the result is
// ordered by start, unlike the stored list.
TEST_F(ReminderTimerStoreTest, SessionsOnADayAreThoseEndingThatDayByStartWithoutTheRunningOne)
{
    auto store = makeStore();
    const auto session = [](int n, Date start, Date end) {
        ReminderTimerSession s = running(n, start);
        s.endDate = FiniteDate(end);
        return s;
    };
    const auto acrossMidnight = session(1, wallTime("2025-03-05", 23, 50), wallTime("2025-03-06", 0, 20));
    const auto morning = session(2, wallTime("2025-03-06", 9, 0), wallTime("2025-03-06", 9, 30));
    const auto early = session(3, wallTime("2025-03-06", 8, 0), wallTime("2025-03-06", 8, 10));
    // 179 s long, so it is missing from the result although it ends on the day asked for.
    auto brief = session(4, wallTime("2025-03-06", 10, 0), wallTime("2025-03-06", 10, 0) + 179);
    // Newest first by end date, as the store keeps them.
    store->setCompletedSessions({brief, morning, early, acrossMidnight});
    store->setActiveSession(running(5, wallTime("2025-03-06", 11, 0)));
    // Any time within the day selects it. By start the order is 23:50 the evening before, 8:00,
    // 9:00; the session running since 11:00 has no end and is left out.
    EXPECT_EQ(store->sessionsOnDay(wallTime("2025-03-06", 12, 0)),
              (QList<ReminderTimerSession>{acrossMidnight, early, morning}));
    // The session started at 23:50 on this day but ended after midnight, so it must not be listed
    // on both days.
    EXPECT_TRUE(store->sessionsOnDay(wallTime("2025-03-05", 23, 59)).isEmpty());
}

} // namespace
} // namespace pinwharf::test
