/*
 * Checks what follows a change to the archive: which state reaches the disk, which exports and
 * syncs a write sets off, how a cloud answer is combined with local changes, and how matches are
 * ranked. The agent, export and cloud doubles from the fixture count calls or supply answers, so
 * they are set up before the store acts. Saves end in the background, so settle() comes before any
 * look at the disk or the counters.
 */
#include "RelationshipStoreFixture.h"

#include "platform/Timing.h"

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// The caller detaches this coroutine and polls the flag, so both references have to stay valid
// until the flag is true.
QCoro::Task<void> syncRelationshipsAndMark(NoteRelationshipStore& store, QSet<QUuid> ids, bool& done)
{
    QCoro::Task<void> syncing = store.syncRelationshipsWithNotes(std::move(ids));
    co_await std::move(syncing);
    done = true;
}

} // namespace

TEST_F(RelationshipStoreTest, QuickChangesLeaveTheLastOnDiskAndFollowUpsObeyTheSettings)
{
    // The two sync numbers are expected calls per write, not totals.
    struct Case {
        const char* name;
        bool agentActive;
        std::optional<bool> noteSync; // none: the key is absent
        int deviceSyncs;
        int cloudSyncs;
    };
    const Case cases[] = {
        {"inactive, sync absent", false, std::nullopt, 0, 1},
        {"inactive, sync off", false, false, 0, 0},
        {"active, sync on", true, true, 1, 1},
        {"active, sync off", true, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent->active = c.agentActive;
        agent->deviceSyncs = agent->cloudSyncs = exports->exports = 0;
        // An absent key is not the same as false: the first case expects a cloud sync without the
        // key, the second none with it off.
        if (c.noteSync)
            defaults.setValue(QString::fromLatin1(NoteRelationshipStore::noteSyncEnabledKey), *c.noteSync);
        else
            defaults.removeValue(QString::fromLatin1(NoteRelationshipStore::noteSyncEnabledKey));
        // Without this the store would load the archive saved by the previous case.
        QFile::remove(filePath());
        NoteRelationshipStore& s = start();

        NoteRelationshipArchive first = smallRelationshipArchive();
        // The two archives differ in the milestone, so the file shows which save came last.
        first.processedMilestone = 60;
        s.setArchive(first);
        s.saveRelationshipArchive();
        s.setArchive(smallRelationshipArchive());
        s.saveRelationshipArchive();
        settle();
        EXPECT_EQ(archiveOnDisk(), smallRelationshipArchive());
        // The overtaken save may be skipped; every write that happened was followed up, nothing more.
        EXPECT_GE(exports->exports, 1);
        // With agent and sync both on, two writes mean 2 exports, 2 device syncs and 2 cloud
        // syncs; if the first save was skipped, 1 of each.
        EXPECT_EQ(agent->deviceSyncs, c.deviceSyncs * exports->exports);
        EXPECT_EQ(agent->cloudSyncs, c.cloudSyncs * exports->exports);
    }
}

TEST_F(RelationshipStoreTest, FailedWriteSkipsTheFollowUps)
{
    agent->active = true;
    // The store starts before the folder is put in place, so the load meets a missing file and
    // only the write fails.
    NoteRelationshipStore& s = start();
    // A folder where the file belongs: the atomic rename fails.
    ASSERT_TRUE(QDir().mkpath(filePath()));
    s.setArchive(smallRelationshipArchive());
    s.saveRelationshipArchive();
    settle();
    EXPECT_EQ(exports->exports, 0);
    EXPECT_EQ(agent->deviceSyncs, 0);
    EXPECT_EQ(agent->cloudSyncs, 0);
    EXPECT_EQ(s.archive(), smallRelationshipArchive()); // The archive in memory stays current.
}

TEST_F(RelationshipStoreTest, CloudMergeKeepsTheLocalRefreshWhenItFailsAndTakesItsResultOtherwise)
{
    writeArchiveFile(smallRelationshipArchive());
    NoteRelationshipStore& s = start();
    // A status that the store would not reach by itself here, to show whether a sync touches it: a
    // failed merge leaves it, a successful one turns it to ready.
    s.setStatus(NoteRelationshipGenerationStatus::failed(QStringLiteral("x")));
    // Note 3 is no longer live, so the local refresh drops its profile even though the cloud gives
    // no answer in the first round.
    const QSet<QUuid> withoutThree{numberedID(1), numberedID(2)};

    bool done = false;
    detach(syncRelationshipsAndMark(s, withoutThree, done));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    settle();
    EXPECT_EQ(s.archive().profiles.size(), 2);
    EXPECT_EQ(archiveOnDisk(), s.archive());
    EXPECT_EQ(s.status(), NoteRelationshipGenerationStatus::failed(QStringLiteral("x")));

    NoteRelationshipArchive fromCloud = s.archive();
    // Note 4 is not among the ids passed in, yet its relationship is expected to stay: the cloud's
    // result is taken as it is.
    fromCloud.relationships.append(relationshipBetween(1, 4, 0.9));
    cloud->answer = fromCloud;
    done = false;
    detach(syncRelationshipsAndMark(s, withoutThree, done));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    settle();
    EXPECT_EQ(s.archive(), fromCloud);
    EXPECT_EQ(archiveOnDisk(), fromCloud);
    EXPECT_EQ(s.status(), NoteRelationshipGenerationStatus::ready());
}

TEST_F(RelationshipStoreTest, ChangesMadeDuringACloudMergeSurviveItsResult)
{
    writeArchiveFile(smallRelationshipArchive());
    NoteRelationshipStore& s = start();
    const QSet<QUuid> live{numberedID(1), numberedID(2), numberedID(3), numberedID(4)};
    // Another computer profiled note 4 and related it to note 3.
    NoteRelationshipArchive fromCloud = smallRelationshipArchive();
    fromCloud.profiles.append(relationshipProfile(4, {QStringLiteral("Work")}));
    fromCloud.relationships.append(relationshipBetween(3, 4, 0.7));
    cloud->answer = fromCloud;
    // The gate holds back the cloud's answer until set() is called, so the edits below fall
    // between the request and its result.
    cloud->gate = std::make_shared<AsyncEvent>();
    bool done = false;
    detach(syncRelationshipsAndMark(s, live, done));
    ASSERT_FALSE(done);

    // While the cloud answers, notes 1 and 2 are merged into note 5, and note 6, written since the merge began,
    // is profiled.
    NoteRecord one, two, five;
    one.id = numberedID(1);
    two.id = numberedID(2);
    five.id = numberedID(5);
    clock.advance(10);
    s.archiveMergedSources({one, two}, five, nullptr);
    NoteRelationshipArchive withSix = s.archive();
    // Appended to the current archive, which already holds the two archived sources; starting from
    // an older copy would lose them.
    withSix.profiles.append(relationshipProfile(6, {QStringLiteral("Work")}));
    s.setArchive(withSix);
    cloud->gate->set();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    settle();

    QSet<QUuid> sources, profiles;
    QSet<QString> relationships;
    for (const auto& source : s.archive().archivedSources)
        sources.insert(source.noteID);
    for (const auto& profile : s.archive().profiles)
        profiles.insert(profile.noteID);
    for (const auto& relationship : s.archive().relationships)
        relationships.insert(relationship.id);
    EXPECT_EQ(sources, (QSet<QUuid>{numberedID(1), numberedID(2)}));
    // Notes 1 and 2 keep their profiles as archived sources, 4 comes from the cloud, and 6 stays
    // although it was not in the ids given to the sync.
    EXPECT_EQ(profiles, (QSet<QUuid>{numberedID(1), numberedID(2), numberedID(3), numberedID(4), numberedID(6)}));
    EXPECT_TRUE(relationships.contains(relationshipBetween(3, 4, 0.7).id));
    EXPECT_EQ(s.archive().updatedAt, clock.now());
    EXPECT_EQ(archiveOnDisk(), s.archive());
}

TEST_F(RelationshipStoreTest, FindMatchesOrdersByStrengthThenNewerNoteAndSkipsMissingNotes)
{
    NoteRelationshipArchive archive;
    archive.profiles = {relationshipProfile(1, {QStringLiteral("Work")}), relationshipProfile(3, {QStringLiteral("Work")}),
                        relationshipProfile(4, {QStringLiteral("Work")})};
    archive.relationships = {
        relationshipBetween(1, 2, 0.7), // note 2 has no profile
        relationshipBetween(1, 3, 0.7), // same strength, newer note
        relationshipBetween(4, 1, 0.9), // the note is the second one
        relationshipBetween(1, 5, 0.95), // note 5 is deleted or archived: skipped, not counted
        relationshipBetween(1, 6, 0.5),
        relationshipBetween(2, 3, 0.99), // does not involve note 1
    };
    writeArchiveFile(archive);
    NoteRelationshipStore& s = start();

    QList<NoteRecord> notes;
    for (int n : {1, 2, 3, 4, 6}) {
        NoteRecord note;
        note.id = numberedID(n);
        note.syncUpdatedAt = Date(1000 + n);
        notes.append(note);
    }
    // Without the preserved date, note 3 (1003) would be newer than note 2 (1002) and win the tie
    // at 0.7.
    notes[1].preservedUpdatedAt = Date(2000); // note 2's display date is newer than note 3's

    // By strength: 5 is skipped at 0.95, 4 leads at 0.9, 2 and 3 tie at 0.7, and 6 at 0.5 falls
    // outside the limit of three.
    const QList<NoteRelationshipMatch> top3 = s.findMatches(numberedID(1), notes, 3);
    ASSERT_EQ(top3.size(), 3);
    EXPECT_EQ(top3[0].note.id, numberedID(4));
    EXPECT_EQ(top3[0].profile, archive.profiles[2]);
    EXPECT_EQ(top3[1].note.id, numberedID(2));
    // A missing profile leaves the field empty but does not drop the match.
    EXPECT_FALSE(top3[1].profile.has_value());
    EXPECT_EQ(top3[2].note.id, numberedID(3));

    // A limit above the number of candidates returns all four.
    const QList<NoteRelationshipMatch> all = s.findMatches(numberedID(1), notes, 10);
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[3].note.id, numberedID(6));
    EXPECT_EQ(all[3].relationship, archive.relationships[4]);
}
