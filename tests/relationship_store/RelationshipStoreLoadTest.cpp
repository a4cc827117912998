/*
 * Checks how a relationship store comes up from its archive file when that file is absent, already
 * canonical, spelled differently, unreadable or still being read. A test prepares the file and
 * defaults first, calls start(), then calls settle() before it looks at the disk or the follow-up
 * counters. Calling start() again over the same folder and defaults plays a restart; from then on
 * the store member, not the earlier reference, is the one to use.
 */
#include "RelationshipStoreFixture.h"

#include "platform/Timing.h"

#include <QtTest/QSignalSpy>

#include <sys/stat.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

// The mask drops the file type bits, so the result compares directly with a value such as 0600. If
// stat fails, the expectation records it and the zeroed struct gives 0.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 0777;
}

// The flag turns true only after the awaited sync has ended. The store and the flag are held by
// reference and must outlive the detached coroutine; the ids are taken by value and live in its
// frame.
QCoro::Task<void> syncAndMark(NoteRelationshipStore& store, QSet<QUuid> ids, bool& done)
{
    QCoro::Task<void> syncing = store.syncRelationshipsWithNotes(std::move(ids));
    co_await std::move(syncing);
    done = true;
}

} // namespace

TEST_F(RelationshipStoreTest, FirstStartWithoutFileResetsTheBackoffOnce)
{
    defaults.setValue(QString::fromLatin1(NoteRelationshipStore::failureCountKey), qint64(3));
    defaults.setValue(QString::fromLatin1(NoteRelationshipStore::lastFailureDateKey), QVariant::fromValue(Date(5)));

    NoteRelationshipStore& s = start();
    EXPECT_EQ(s.archive(), NoteRelationshipArchive::empty());
    EXPECT_EQ(s.status(), NoteRelationshipGenerationStatus::idle());
    EXPECT_EQ(s.archiveRevision(), 0);
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(NoteRelationshipStore::failureCountKey)));
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(NoteRelationshipStore::lastFailureDateKey)));
    EXPECT_EQ(defaults.boolValue(QString::fromLatin1(NoteRelationshipStore::batchedUpgradeBackoffResetKey)), true);
    settle();
    EXPECT_FALSE(QFileInfo::exists(filePath()));
    EXPECT_TRUE(corruptCopies().isEmpty()); // A missing file is not a corruption.

    // A later failure count survives the next start.
    defaults.setValue(QString::fromLatin1(NoteRelationshipStore::failureCountKey), qint64(2));
    // The reset flag set by the first start is still in the defaults, so this start must not clear
    // the count again.
    start();
    EXPECT_EQ(defaults.integerValue(QString::fromLatin1(NoteRelationshipStore::failureCountKey)), 2);
}

TEST_F(RelationshipStoreTest, CanonicalFileIsLeftAloneAndOtherSpellingsAreRewrittenOnceWithoutFollowUps)
{
    writeArchiveFile(smallRelationshipArchive());
    // A rewrite would leave the same content, so the file's identity is compared to show that none
    // took place.
    const std::optional<FileIdentity> before = fileIdentity(filePath());
    NoteRelationshipStore& s = start();
    settle();
    EXPECT_EQ(s.archive(), smallRelationshipArchive());
    EXPECT_EQ(s.status(), NoteRelationshipGenerationStatus::ready());
    EXPECT_EQ(fileIdentity(filePath()), before);

    NoteRelationshipArchive spelled = smallRelationshipArchive();
    // The same topic in another spelling, in a profile and in a relationship: the load has to
    // bring both back, in memory and on disk.
    spelled.profiles[1].topics = {QStringLiteral("WORK")};
    spelled.relationships[1].topic = QStringLiteral("WORK");
    writeArchiveFile(spelled);
    start();
    settle();
    EXPECT_EQ(store->archive(), smallRelationshipArchive());
    EXPECT_EQ(archiveOnDisk(), smallRelationshipArchive());
    EXPECT_EQ(exports->exports, 0);
    EXPECT_EQ(agent->cloudSyncs, 0);

    const std::optional<FileIdentity> rewritten = fileIdentity(filePath());
    start();
    settle();
    EXPECT_EQ(fileIdentity(filePath()), rewritten);
}

TEST_F(RelationshipStoreTest, UnreadableFileIsKeptOnceBeforeTheEmptyArchiveIsSaved)
{
    const QByteArray newerVersion = R"({"profiles":"not a list","relationships":[]})";
    writeFile(filePath(), newerVersion);
    NoteRelationshipStore& s = start();
    EXPECT_EQ(s.archive(), NoteRelationshipArchive::empty());
    EXPECT_EQ(s.status(), NoteRelationshipGenerationStatus::idle());
    // An assertion, because front() below needs a non-empty list.
    ASSERT_EQ(corruptCopies().size(), 1);
    const QString copy = dataFolder() + u'/' + corruptCopies().front();
    EXPECT_EQ(readFile(copy), newerVersion);
    EXPECT_EQ(modeOf(copy), 0600u);

    // The same bytes met again are not copied twice; once kept, the file may be overwritten.
    clock.advance(60);
    start();
    EXPECT_EQ(corruptCopies().size(), 1);
    store->setArchive(smallRelationshipArchive());
    store->saveRelationshipArchive();
    settle();
    EXPECT_EQ(archiveOnDisk(), smallRelationshipArchive());
}

TEST_F(RelationshipStoreTest, UnreadableFileThatCannotBeKeptIsNeverOverwritten)
{
    const QByteArray garbage = "{not json";
    writeFile(filePath(), garbage);
    // Set before start(), since the load itself tries to make the copy.
    copyWriter = [](const QString& path, const QByteArray&) -> FileResult<> {
        return fileFailure(FileError::make(FileError::Code::io, path, QStringLiteral("disk full")));
    };
    NoteRelationshipStore& s = start();
    s.setArchive(smallRelationshipArchive());
    s.saveRelationshipArchive();
    // Leaving out note 3 would change the archive, so this is a second route to a write, besides
    // the explicit save, that must be held back.
    s.refreshArchive({numberedID(1), numberedID(2)});
    settle();
    EXPECT_EQ(readFile(filePath()), garbage);
    EXPECT_TRUE(corruptCopies().isEmpty());
    EXPECT_EQ(exports->exports, 0);
}

TEST_F(RelationshipStoreTest, RefreshAndMergeRequestedBeforeTheLoadWaitForIt)
{
    writeArchiveFile(smallRelationshipArchive());
    const std::optional<FileIdentity> before = fileIdentity(filePath());
    NoteRelationshipStore& s = start(/*waitForLoad=*/false);
    const QSet<QUuid> all{numberedID(1), numberedID(2), numberedID(3)};
    s.refreshArchive(all);
    bool synced = false;
    detach(syncAndMark(s, all, synced));
    // The archive in memory is still empty here; asking the cloud now would send that instead of
    // the file's content.
    EXPECT_FALSE(cloud->sent.has_value());
    ASSERT_TRUE(waitUntil([&] { return synced; }));
    settle();
    // Everything is live: nothing to change, and above all no empty archive written over the file.
    EXPECT_EQ(cloud->sent, smallRelationshipArchive());
    EXPECT_EQ(s.archive(), smallRelationshipArchive());
    EXPECT_EQ(fileIdentity(filePath()), before);

    // A refresh that drops note 3 before the load keeps the rest.
    start(/*waitForLoad=*/false).refreshArchive({numberedID(1), numberedID(2)});
    ASSERT_TRUE(waitUntil([&] { return store->isLoaded(); }));
    settle();
    const std::optional<NoteRelationshipArchive> saved = archiveOnDisk();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->profiles.size(), 2);
    // The relationship that touched note 3 goes together with its profile.
    EXPECT_EQ(saved->relationships, QList<NoteRelationship>{relationshipBetween(1, 2, 0.8)});
    EXPECT_EQ(saved->updatedAt, clock.now());
}

TEST_F(RelationshipStoreTest, EveryAssignmentPublishesButOnlyChangesCount)
{
    NoteRelationshipStore& s = start();
    QSignalSpy published(&s, &NoteRelationshipStore::archiveChanged);
    s.setArchive(NoteRelationshipArchive::empty());
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(s.archiveRevision(), 0);
    s.setArchive(smallRelationshipArchive());
    s.setArchive(smallRelationshipArchive());
    EXPECT_EQ(published.count(), 3);
    // Of the three assignments only the step from empty to filled changes the archive, hence three
    // signals but revision 1.
    EXPECT_EQ(s.archiveRevision(), 1);

    // A refresh that changes nothing neither publishes nor stamps.
    const QSet<QUuid> all{numberedID(1), numberedID(2), numberedID(3)};
    clock.advance(10);
    s.refreshArchive(all);
    EXPECT_EQ(published.count(), 3);
    EXPECT_EQ(s.archive().updatedAt, Date(300));
}
