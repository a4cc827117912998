/*
 * Drives a PersonalMemoryStore through loading, listing, reviewing, saving and cloud sync, while
 * the fixture supplies the clock, notes, cloud and exports. A typical test writes an archive,
 * opens the store on it, acts, and then checks the profile in memory, the archive read back, or
 * both. The archive has to be written before open(), because loading already normalises the items.
 * Syncs and retries wait on the fixture's clock, so the tests advance it to reach a deadline and
 * call settle() to let the resulting work run before counting cloud calls.
 */
#include "memory/MemoryTestSupport.h"

#include "platform/FileSystem.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>

namespace pinwharf::test {
namespace {

using Status = PersonalMemoryReviewStatus;
using Category = PersonalMemoryCategory;

// Keeps the order of the list, so comparisons check the sorting as well as which items are
// present.
QList<QUuid> idsOf(const QList<PersonalMemoryItem>& items)
{
    QList<QUuid> ids;
    for (const auto& item : items)
        ids << item.id;
    return ids;
}

// An ordinary personal note, except that its scope marks it as reference material, which keeps
// memories citing it out of the lists unless an agent made them.
NoteRecord referenceNote(int n)
{
    NoteRecord note = personalNote(n);
    note.personalInferenceScope = NotePersonalInferenceScope::referenceMaterial;
    return note;
}

// Adds a short way to start a store from a given list of items.
class MemoryStoreOperationsTest : public MemoryStoreTest {
protected:
    // The items go through the archive file instead of being set on the store, so a test sees them
    // after load has dropped expired pending items and folded duplicates. The reference is valid
    // only until the fixture's store is reset.
    PersonalMemoryStore& openWith(QList<PersonalMemoryItem> items)
    {
        PersonalMemoryProfile profile;
        profile.memoryItems = std::move(items);
        writeArchive(profile);
        return open();
    }
};

TEST_F(MemoryStoreOperationsTest, PendingReviewItems)
{
    // Note 7 is reference material and note 8 is the user's own; the items below cite one or the
    // other to show what that changes.
    setNotes({referenceNote(7), personalNote(8)});
    PersonalMemoryItem expiringNow = memoryItem(u"感冒了"_qs, Status::pending, 0);
    expiringNow.expiresAt = kMemoryNow;
    PersonalMemoryItem expiringLater = memoryItem(u"在出差"_qs, Status::pending, 1);
    expiringLater.expiresAt = kMemoryNow + 1;
    // Cites the same reference note as the next item, but agent memories are exempt from that
    // filter, so this one is listed and the other is not.
    const PersonalMemoryItem agentOnReference = agentProjectMemory(u"项目进度"_qs, 2, {numberedID(7)});
    const PersonalMemoryItem onReference = memoryItem(u"喜欢这篇文章"_qs, Status::pending, 3, 0.5, {numberedID(7)});
    const PersonalMemoryItem own = memoryItem(u"在学日语"_qs, Status::pending, 4, 0.5, {numberedID(8)});
    PersonalMemoryItem superseded = memoryItem(u"养猫"_qs, Status::pending, 5);
    superseded.lifecycle = PersonalMemoryLifecycle::superseded;
    const PersonalMemoryItem confirmed = memoryItem(u"喝茶"_qs, Status::confirmed, 6);

    // Three of the seven remain, newest first: own (4), agentOnReference (2) and expiringLater
    // (1). The others go because they expire exactly now, cite reference material, are superseded
    // or are already confirmed.
    PersonalMemoryStore& s = openWith({expiringNow, expiringLater, agentOnReference, onReference, own, superseded, confirmed});
    EXPECT_EQ(idsOf(s.pendingReviewItems()), (QList<QUuid>{own.id, agentOnReference.id, expiringLater.id}));
}

TEST_F(MemoryStoreOperationsTest, ActiveItemsKeepFourPerCategoryInRecencyOrder)
{
    // Five items in one category, dated 0 to 40, so the one dated 0 is the fifth and is left out.
    // The limit applies per category, but the result is a single list by date: 40, 30, then the
    // active item at 25, then 20, the three reminders at 15, and 10.
    QList<PersonalMemoryItem> items;
    for (int i = 0; i < 5; ++i)
        items << memoryItem(u"关于我 %1"_qs.arg(i), Status::confirmed, i * 10, 0.5, {}, Category::aboutMe);
    const PersonalMemoryItem active = memoryItem(u"在做的事"_qs, Status::confirmed, 25, 0.5, {}, Category::active);
    // Same date: the higher confidence first; the same confidence keeps the profile's order.
    const PersonalMemoryItem tieHigh = memoryItem(u"提醒一"_qs, Status::confirmed, 15, 0.9, {}, Category::gentleReminder);
    PersonalMemoryItem tieFirst = memoryItem(u"提醒二"_qs, Status::confirmed, 15, 0.5, {}, Category::gentleReminder);
    PersonalMemoryItem tieSecond = memoryItem(u"提醒三"_qs, Status::confirmed, 15, 0.5, {}, Category::gentleReminder);
    // Ids that sort the other way round: the id text must not break the tie.
    tieFirst.id = numberedID(50);
    tieSecond.id = numberedID(40);
    items << active << tieFirst << tieSecond << tieHigh;

    PersonalMemoryStore& s = openWith(items);
    // Loading kept the file's order; the ties follow it.
    EXPECT_EQ(idsOf(s.activeMemoryItems()), (QList<QUuid>{items[4].id, items[3].id, active.id, items[2].id, tieHigh.id,
                                                           tieFirst.id, tieSecond.id, items[1].id}));
}

TEST_F(MemoryStoreOperationsTest, ActiveItemsFollowExpiryAndNotesWithoutAProfileChange)
{
    setNotes({personalNote(8)});
    PersonalMemoryItem expiring = memoryItem(u"在出差"_qs, Status::confirmed, 0);
    expiring.expiresAt = kMemoryNow + 100;
    const PersonalMemoryItem cited = memoryItem(u"在学日语"_qs, Status::confirmed, 1, 0.5, {numberedID(8)});
    PersonalMemoryStore& s = openWith({expiring, cited});
    int changes = 0;
    // Connected after opening, so only signals caused by the steps below are counted.
    QObject::connect(&s, &PersonalMemoryStore::profileChanged, [&] { ++changes; });

    EXPECT_EQ(idsOf(s.activeMemoryItems()), (QList<QUuid>{cited.id, expiring.id}));
    // Brings the clock exactly to the expiry. No write happens, so the list has to notice the
    // passing of time by itself.
    clock.advance(100);
    EXPECT_EQ(idsOf(s.activeMemoryItems()), QList<QUuid>{cited.id});

    // The note becomes reference material: the lists see it once the notes revision moves.
    noteStore->setNotes({referenceNote(8)});
    EXPECT_EQ(idsOf(s.activeMemoryItems()), QList<QUuid>{cited.id});
    EXPECT_FALSE(s.referenceSourceIDs().contains(numberedID(8)));
    // Moves the notes revision. Until then the store answers from what it had worked out for the
    // old revision, which is why the checks just above still see the item.
    noteStore->reindexNotes();
    EXPECT_TRUE(s.referenceSourceIDs().contains(numberedID(8)));
    EXPECT_TRUE(s.activeMemoryItems().isEmpty());
    // The lists changed twice, but the profile did not, so no change may be announced.
    EXPECT_EQ(changes, 0);
}

TEST_F(MemoryStoreOperationsTest, ReferenceSourcesOfOwnAndForeignNotes)
{
    NoteRecord reference = referenceNote(1);
    NoteOriginalSource merged;
    merged.id = numberedID(2);
    // No scope is set on this original. It counts as reference material because the note that
    // contains it does.
    reference.originalSources << merged;
    NoteRecord own = personalNote(3);
    NoteOriginalSource quoted;
    quoted.id = numberedID(4);
    quoted.personalInferenceScope = NotePersonalInferenceScope::referenceMaterial;
    NoteOriginalSource written;
    written.id = numberedID(5);
    // Inside the user's own note each original is judged by itself: 4 is marked as reference
    // material and joins the set, while 5 and the note's own id 3 stay out.
    own.originalSources << quoted << written;
    NoteRecord byAgent = personalNote(6);
    // A note created by an agent counts as a reference source through this flag alone, without a
    // reference scope.
    byAgent.wasCreatedByAgent = true;
    setNotes({reference, own, byAgent});

    PersonalMemoryStore& s = open();
    EXPECT_EQ(s.referenceSourceIDs(), (QSet<QUuid>{numberedID(1), numberedID(2), numberedID(4), numberedID(6)}));
}

TEST_F(MemoryStoreOperationsTest, ReviewingAndDeleting)
{
    const PersonalMemoryItem confirmed = memoryItem(u"喝茶"_qs, Status::confirmed, -100);
    PersonalMemoryItem withConfirmation = confirmed;
    withConfirmation.isUserConfirmed = true;
    PersonalMemoryStore& s = openWith({withConfirmation});
    clock.advance(5);
    // Fills the cached list before the review, so that the next read would show a stale item if
    // the cache were kept.
    EXPECT_EQ(s.activeMemoryItems().size(), 1);

    s.reviewMemory(withConfirmation.id, Status::skipped);
    EXPECT_TRUE(s.activeMemoryItems().isEmpty()); // the cached list went with the write
    const PersonalMemoryItem reviewed = s.profile().memoryItems.value(0);
    EXPECT_EQ(reviewed.reviewStatus, Status::skipped);
    // Moving away from confirmed also withdraws the user's confirmation and returns the item to
    // candidate. Confirming again further down restores both.
    EXPECT_FALSE(reviewed.isUserConfirmed);
    EXPECT_EQ(reviewed.lifecycle, PersonalMemoryLifecycle::candidate);
    EXPECT_EQ(reviewed.updatedAt.value(), kMemoryNow + 5);
    EXPECT_EQ(s.profile().updatedAt.value(), kMemoryNow + 5);
    // The review is written within the call; no clock step is needed before reading the archive.
    EXPECT_EQ(archivedProfile(), s.profile());

    s.reviewMemory(reviewed.id, Status::confirmed);
    EXPECT_TRUE(s.profile().memoryItems.value(0).isUserConfirmed);
    EXPECT_EQ(s.profile().memoryItems.value(0).lifecycle, PersonalMemoryLifecycle::active);

    // An unknown id: no change, no save.
    const auto before = fileIdentity(archivePath());
    // Time moves on so that a stray stamp would show as +10 instead of the +5 checked below.
    clock.advance(5);
    s.reviewMemory(numberedID(99), Status::denied);
    EXPECT_EQ(fileIdentity(archivePath()), before);
    EXPECT_EQ(s.profile().updatedAt.value(), kMemoryNow + 5);

    // Deleting an unknown id still stamps and saves.
    s.deleteMemory(numberedID(99));
    EXPECT_EQ(s.profile().updatedAt.value(), kMemoryNow + 10);
    EXPECT_EQ(archivedProfile().updatedAt.value(), kMemoryNow + 10);
    // The clock has not moved since the previous delete, so the check here is on the archived
    // items and not on the stamp.
    s.deleteMemory(reviewed.id);
    EXPECT_TRUE(archivedProfile().memoryItems.isEmpty());
}

TEST_F(MemoryStoreOperationsTest, PreferencesAndRefreshRule)
{
    PersonalMemoryStore& s = open();
    // Space at both ends is trimmed before the text is stored, in memory and in the archive alike.
    s.updatePreferences(u"  喜欢安静  \n"_qs);
    EXPECT_EQ(s.profile().preferences, u"喜欢安静"_qs);
    EXPECT_EQ(archivedProfile().preferences, u"喜欢安静"_qs);

    // Schema 7 is due even a minute after generation, and schema 8 without a generation date is
    // due as well. With both in order the limit is one day: 86,399 seconds is not due, 86,400 is.
    struct Case {
        qint64 schema;
        std::optional<double> generatedAgo;
        bool due;
    } cases[] = {
        {7, 60, true}, {8, std::nullopt, true}, {8, 60, false}, {8, 86399, false}, {8, 86400, true},
    };
    for (const Case& c : cases) {
        PersonalMemoryProfile profile;
        profile.insightSchemaVersion = c.schema;
        if (c.generatedAgo)
            profile.generatedAt = kMemoryNow + -*c.generatedAgo;
        // Each row replaces the archive and opens a new store on it, because the schema version
        // and date are read from the file.
        writeArchive(profile);
        EXPECT_EQ(open().isInsightRefreshDue(), c.due) << c.schema << " " << c.generatedAgo.value_or(-1);
    }
}

TEST_F(MemoryStoreOperationsTest, DigestSignatureSavesWithoutStampOrSync)
{
    PersonalMemoryStore& s = open();
    clock.advance(30);
    s.recordDigestSignature(u"sig-1"_qs);
    EXPECT_EQ(archivedProfile().lastDigestSignature, u"sig-1"_qs);
    // Still the opening time, although the clock had moved 30 seconds before the signature was
    // recorded.
    EXPECT_EQ(s.profile().updatedAt.value(), kMemoryNow);
    // One second is well past the half-second sync delay, so a sync planned by the save would have
    // run by now.
    clock.advance(1);
    settle();
    EXPECT_EQ(cloud->calls, 0);
}

TEST_F(MemoryStoreOperationsTest, ReviewSummaries)
{
    PersonalMemoryStore& s = open();
    s.storeReviewSummary(u"  \n "_qs, u"week"_qs, u"sig"_qs, std::nullopt);
    EXPECT_TRUE(s.profile().reviewSummaries.isEmpty());
    // Blank text must stop before saving: the archive file is not even created.
    EXPECT_FALSE(QFileInfo::exists(archivePath()));

    MemoryReviewCitationSnapshot citation;
    citation.number = 1;
    citation.noteID = numberedID(3);
    s.storeReviewSummary(u" 第一版 "_qs, u"week"_qs, u"sig-1"_qs, QList{citation});
    clock.advance(10);
    // The same key, so the whole entry is replaced. The citations of the first version go too,
    // since they belong to text that is no longer there.
    s.storeReviewSummary(u"第二版"_qs, u"week"_qs, u"sig-2"_qs, std::nullopt);
    const auto stored = archivedProfile().reviewSummaries;
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[u"week"_qs].text, u"第二版"_qs);
    EXPECT_EQ(stored[u"week"_qs].contentSignature, u"sig-2"_qs);
    EXPECT_EQ(stored[u"week"_qs].generatedAt.value(), kMemoryNow + 10);
    EXPECT_EQ(stored[u"week"_qs].citations, std::nullopt);
    EXPECT_EQ(s.profile().updatedAt.value(), kMemoryNow + 10);
    clock.advance(0.5);
    settle();
    // The saves are 10 seconds apart, so the first sync is no longer waiting when the second is
    // planned, and both reach the cloud.
    EXPECT_EQ(cloud->calls, 2);
}

TEST_F(MemoryStoreOperationsTest, BurstOfSavesSyncsOnceHalfASecondAfterTheLast)
{
    PersonalMemoryStore& s = open();
    s.updatePreferences(u"一"_qs);
    clock.advance(0.25);
    s.updatePreferences(u"二"_qs);
    // Half a second after the first save but only a quarter after the second, which restarted the
    // wait. The sync is due at 0.75, one more step on.
    clock.advance(0.25);
    settle();
    EXPECT_EQ(cloud->calls, 0);
    clock.advance(0.25);
    settle();
    EXPECT_EQ(cloud->calls, 1);
    // The sync sends the profile as it is when it starts, so the one upload carries the later
    // text.
    EXPECT_EQ(cloud->sent.value(0).preferences, u"二"_qs);

    // A store that is gone is not synced by its pending task.
    s.updatePreferences(u"三"_qs);
    // Destroys the store while its sync is still planned, which also ends the use of s.
    store.reset();
    clock.advance(1);
    settle();
    EXPECT_EQ(cloud->calls, 1);
}

TEST_F(MemoryStoreOperationsTest, SyncRequestsDuringASyncCollapseIntoOneMore)
{
    PersonalMemoryStore& s = open();
    // Holds each exchange open until finishNext(), so the test can act in the middle of a sync.
    cloud->immediate = false;
    detach(s.syncWithCloud());
    EXPECT_TRUE(s.isCloudSyncing());
    EXPECT_EQ(s.cloudStatus(), u"正在同步"_qs);
    // Neither request starts an exchange of its own. They only leave a note that one more is
    // wanted, so the count is still 1 here and reaches 2, not 3, once the first finishes.
    detach(s.syncWithCloud());
    detach(s.syncWithCloud());
    EXPECT_EQ(cloud->calls, 1);
    cloud->finishNext();
    settle();
    EXPECT_EQ(cloud->calls, 2);
    cloud->finishNext();
    settle();
    // Finishing the second exchange must not start a third, or the store would sync without end.
    EXPECT_EQ(cloud->calls, 2);
    EXPECT_FALSE(s.isCloudSyncing());
    EXPECT_EQ(s.cloudStatus(), u"已同步"_qs);
}

TEST_F(MemoryStoreOperationsTest, EditsMadeDuringASyncSurviveItsResult)
{
    PersonalMemoryStore& s = open();
    // The save plans a sync too, but the clock never moves in this test, so the exchanges counted
    // come from the explicit call and its repeat.
    s.updatePreferences(u"本地"_qs);
    cloud->immediate = false;
    PersonalMemoryProfile remote = s.profile();
    remote.preferences = u"云端"_qs;
    remote.summary = u"云端总结"_qs;
    // The answer holds preferences that differ from the local ones and from the edit to come, so
    // taking it unchecked would be visible.
    cloud->answer = remote;
    detach(s.syncWithCloud());

    // Each edit lands while the exchange is away; its result must not undo them.
    s.updatePreferences(u"途中修改"_qs);
    s.recordDigestSignature(u"sig"_qs);
    cloud->finishNext();
    settle();
    EXPECT_EQ(s.profile().preferences, u"途中修改"_qs);
    EXPECT_EQ(s.profile().lastDigestSignature, u"sig"_qs);
    EXPECT_EQ(archivedProfile().preferences, u"途中修改"_qs);

    // The exchange runs again with the edits; its result is taken.
    ASSERT_EQ(cloud->calls, 2);
    EXPECT_EQ(cloud->sent.value(1).preferences, u"途中修改"_qs);
    // This time the result is taken, so the remote preferences must no longer be in it, or they
    // would replace the edit.
    cloud->answer.reset();
    cloud->finishNext();
    settle();
    EXPECT_EQ(s.profile().preferences, u"途中修改"_qs);
    EXPECT_EQ(s.cloudStatus(), u"已同步"_qs);
    EXPECT_FALSE(s.isCloudSyncing());
}

TEST_F(MemoryStoreOperationsTest, SyncOutcomes)
{
    PersonalMemoryStore& s = open();
    s.updatePreferences(u"安静"_qs);
    // Taken before any sync. Finding the same identity later shows that the archive was not
    // written in between.
    const auto written = fileIdentity(archivePath());

    // An equal merge writes nothing.
    clock.advance(1);
    // The cloud answers at once here, so the status can be read straight after detach() without
    // settle().
    detach(s.syncWithCloud());
    EXPECT_EQ(s.cloudStatus(), u"已同步"_qs);
    EXPECT_EQ(fileIdentity(archivePath()), written);

    // A failure shows the cloud's text and changes nothing.
    cloud->failure = u"网络不可用"_qs;
    detach(s.syncWithCloud());
    EXPECT_EQ(s.cloudStatus(), u"网络不可用"_qs);
    EXPECT_FALSE(s.isCloudSyncing());
    cloud->failure.reset();

    // A different merge is normalised and saved, not uploaded again.
    PersonalMemoryProfile merged = s.profile();
    // Both statements normalise to 我住在上海, so the merged profile arrives with a duplicate and only
    // the newer item may reach the archive.
    PersonalMemoryItem older = memoryItem(u"我住在上海"_qs, Status::pending, -10);
    PersonalMemoryItem newer = memoryItem(u"目前我住在上海"_qs, Status::pending, -5);
    merged.memoryItems = {older, newer};
    cloud->answer = merged;
    // The count rises by one, for the explicit sync. If saving the merge planned an upload, the
    // second that passes below would bring a further call, and two stores could keep answering
    // each other.
    const int calls = cloud->calls;
    detach(s.syncWithCloud());
    EXPECT_EQ(s.cloudStatus(), u"已同步"_qs);
    EXPECT_EQ(idsOf(archivedProfile().memoryItems), QList<QUuid>{newer.id});
    clock.advance(1);
    settle();
    EXPECT_EQ(cloud->calls, calls + 1);
}

TEST_F(MemoryStoreOperationsTest, SyncWaitsForAPendingLocalWrite)
{
    PersonalMemoryArchiveIO io = PersonalMemoryArchiveIO::standard();
    bool fail = true;
    // Copied before writeAtomic is replaced; calling io.writeAtomic inside the replacement would
    // call the replacement itself.
    auto real = io.writeAtomic;
    // The flag is captured by reference, so the test can make writes fail or succeed while the
    // store is already open.
    io.writeAtomic = [&fail, real](const QByteArray& bytes, const QString& path) -> FileResult<> {
        if (fail)
            return fileFailure(FileError::make(FileError::Code::io, path, u"disk full"_qs));
        return real(bytes, path);
    };
    PersonalMemoryStore& s = open(io);
    s.updatePreferences(u"安静"_qs);
    // The planned retry is replaced by the one the sync plans: still one.
    clock.advance(0.5);
    detach(s.syncWithCloud());
    EXPECT_EQ(s.cloudStatus(), u"本地记忆仍待保存，已暂停云同步"_qs);
    // The cloud must not receive a profile that is not on disk yet, so the sync stops before the
    // exchange.
    EXPECT_EQ(cloud->calls, 0);
    EXPECT_EQ(clock.pendingCount(), 1);

    // A merged result that cannot be written stays in memory and waits for the retry.
    fail = false;
    // With writes working again, half a second is enough for the retry to save and for the cloud
    // to be reached once.
    clock.advance(0.5);
    settle();
    EXPECT_EQ(cloud->calls, 1);
    fail = true;
    PersonalMemoryProfile merged = s.profile();
    merged.summary = u"云端总结"_qs;
    cloud->answer = merged;
    detach(s.syncWithCloud());
    EXPECT_EQ(s.cloudStatus(), u"云端合并结果暂未写入本地，等待重试"_qs);
    // The merge is taken into memory although the write failed. The profile and the archive differ
    // until the retry.
    EXPECT_EQ(s.profile().summary, u"云端总结"_qs);
    EXPECT_TRUE(s.hasPendingSave());
    fail = false;
    // No further sync is requested: passing time alone brings the merged summary to disk.
    clock.advance(1);
    settle();
    EXPECT_EQ(archivedProfile().summary, u"云端总结"_qs);
}

TEST_F(MemoryStoreOperationsTest, LegacyInsightsBecomePendingMemoriesExpiringOnCalendarDays)
{
    struct Case {
        QByteArray zone;
        Date generatedAt;
        // The same wall time 14 days later. In Shanghai that is 14 × 86,400 = 1,209,600 seconds.
        // In New York the day of the change has only 23 hours, so it is 3,600 less, 1,206,000
        // seconds.
        Date expected;
    } cases[] = {
        {"Asia/Shanghai", Date::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone("Asia/Shanghai"))),
         Date::fromDateTime(QDateTime(QDate(2026, 3, 15), QTime(9, 0), QTimeZone("Asia/Shanghai")))},
        // Clocks move forward on 8 March: the expiry is 23 hours short of 14 × 86,400 s.
        {"America/New_York",
         Date::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone("America/New_York"))),
         Date::fromDateTime(QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone("America/New_York"))) + (14 * 86400.0
             - 3600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone.toStdString());
        PersonalMemoryProfile legacy;
        // The older schema with insights and recentState filled is what the load turns into
        // memories.
        legacy.insightSchemaVersion = 7;
        legacy.generatedAt = c.generatedAt;
        for (const QString& title : {u"爱喝茶"_qs, u"早起"_qs, u"养了一只猫"_qs})
            legacy.insights << PersonalMemoryInsight{QUuid::createUuid(), title, u"细节"_qs};
        for (const QString& title : {u"在搬家"_qs, u"有点累"_qs})
            legacy.recentState << PersonalMemoryInsight{QUuid::createUuid(), title, QString()};
        QJsonObject json = legacy.toJson().toObject();
        // With the key gone, the file has insights but no memoryItems at all, and the load has to
        // fill them in. The bytes are therefore written directly, after creating the folder.
        json.remove(u"memoryItems"_qs);
        QDir().mkpath(memoryFolder());
        writeFile(archivePath(), toCompactJson(json));

        // The zone is given to the store because the 14 days are counted on its calendar, not in
        // seconds.
        PersonalMemoryStore& s = open(std::nullopt, c.zone);
        const auto items = s.profile().memoryItems;
        ASSERT_EQ(items.size(), 5);
        QStringList statements;
        for (const auto& item : items) {
            statements << item.statement;
            EXPECT_EQ(item.reviewStatus, Status::pending);
            EXPECT_EQ(item.lifecycle, PersonalMemoryLifecycle::candidate);
            EXPECT_EQ(item.confidence.value(), 0.5);
            EXPECT_EQ(item.origin, PersonalMemoryOrigin::legacyMigration);
            // The memories carry the date the insights were generated, not the time of loading;
            // only the profile itself is stamped with the current time.
            EXPECT_EQ(item.updatedAt.value(), c.generatedAt);
        }
        // Insights come first and recent states after them, each group in its stored order, which
        // the index checks below rely on.
        EXPECT_EQ(statements, (QStringList{u"爱喝茶"_qs, u"早起"_qs, u"养了一只猫"_qs, u"在搬家"_qs, u"有点累"_qs}));
        EXPECT_EQ(items[0].category, Category::aboutMe);
        // Memories made from insights do not expire; only those from recentState get the 14 days.
        EXPECT_EQ(items[0].expiresAt, std::nullopt);
        EXPECT_EQ(items[3].category, Category::recentState);
        ASSERT_TRUE(items[3].expiresAt);
        EXPECT_EQ(items[3].expiresAt->value(), c.expected);
        EXPECT_EQ(items[4].expiresAt->value(), c.expected);
        // The insights are copied, not moved, so the old list is still in the profile.
        EXPECT_EQ(s.profile().insights.size(), 3);
        EXPECT_EQ(archivedProfile().memoryItems, items);
        EXPECT_EQ(archivedProfile().updatedAt.value(), kMemoryNow);
    }
}

TEST_F(MemoryStoreOperationsTest, LoadNormalisesOnlyWhenSomethingChanges)
{
    const PersonalMemoryItem newer = memoryItem(u"目前我住在上海"_qs, Status::pending, -5);
    const PersonalMemoryItem older = memoryItem(u"我住在上海"_qs, Status::pending, -10);
    // The two fold into the newer item while loading. That changes the profile, so it is saved and
    // one export is requested.
    openWith({older, newer});
    EXPECT_EQ(idsOf(archivedProfile().memoryItems), QList<QUuid>{newer.id});
    EXPECT_EQ(exports->requests, 1);

    store.reset();
    const auto before = fileIdentity(archivePath());
    // Time has passed, so a second load that stamped or saved the profile again would show in the
    // file. The items are already folded, so nothing is written or exported.
    clock.advance(10);
    open();
    EXPECT_EQ(fileIdentity(archivePath()), before);
    EXPECT_EQ(exports->requests, 1);
}

} // namespace
} // namespace pinwharf::test
