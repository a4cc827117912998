/*
 * Checks how note bodies become the plain texts and ID list of a review snapshot, and when a store
 * publishes them. The first tests call ReviewSnapshot::build directly with their own decoder. The
 * store tests open a NoteStore through the fixture, advance its clock by hand until a rebuild
 * comes due, let the shared thread pool finish and then process events on this thread. PoolHold
 * blocks that pool where a test depends on a build still waiting. The last tests change notes
 * through the store and read the outcome from its list and revision counters.
 */
#include "NoteStoreFixture.h"

#include "platform/richtext/RtfWriter.h"
#include "storage/DeletedNoteRecord.h"
#include "storage/NoteArchivePaths.h"
#include "storage/ReviewSnapshot.h"
#include "storage/RichTextSupport.h"

#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>

namespace pinwharf::test {
namespace {

// A null body leaves richTextData empty, while a string that is empty but not null still goes
// through writeRtf.
NoteRecord withBody(const QString& title, const QString& body)
{
    NoteRecord n;
    n.title = title;
    n.richTextData = body.isNull() ? QByteArray() : writeRtf(AttributedText(body));
    return n;
}

TEST(ReviewSnapshotTest, ReviewableNotesNeedAVisibleTitleOrText)
{
    struct Case {
        const char* name;
        QString title;
        QString body;
        bool reviewable;
    };
    // One visible character in either field is enough: "  x " under a blank title counts, while
    // spaces, tabs and line breaks alone do not.
    const Case cases[] = {
        {"blank title and body", QStringLiteral("  "), QString(), false},
        {"blank title, spaces and line breaks", QString(), QStringLiteral(" \n\t "), false},
        {"blank title, one visible character", QString(), QStringLiteral("  x "), true},
        {"title only", QStringLiteral("t"), QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NoteRecord n = withBody(c.title, c.body);
        // With both seed maps empty there is nothing to reuse, so each text has to come from the
        // note's own body.
        const ReviewSnapshot s = ReviewSnapshot::build({n}, {}, {}, [](const QByteArray& rtf) {
            return extractPlainText(rtf);
        });
        EXPECT_EQ(s.reviewableNoteIDs, c.reviewable ? QList<QUuid>{n.id} : QList<QUuid>{});
        EXPECT_TRUE(s.plainTextByNoteID.contains(n.id)) << "every note has a text";
        EXPECT_EQ(s.richTextDataByNoteID.value(n.id), n.richTextData);
    }
}

TEST(ReviewSnapshotTest, UnchangedBodiesReuseTheirSeedTextAndChangedOnesAreDecoded)
{
    const NoteRecord same = withBody(QStringLiteral("same"), QStringLiteral("old"));
    const NoteRecord changed = withBody(QStringLiteral("changed"), QStringLiteral("new body"));
    int decoded = 0;
    // A seed text is valid only together with the bytes it was decoded from. The seed bytes of
    // "same" equal its body, so "seeded" is taken although the body reads "old"; that mismatch is
    // what makes the reuse visible. The seed bytes of "changed" differ, so "stale" must give way
    // to a fresh decode.
    const ReviewSnapshot s = ReviewSnapshot::build(
        {same, changed}, {{same.id, QStringLiteral("seeded")}, {changed.id, QStringLiteral("stale")}},
        {{same.id, same.richTextData}, {changed.id, QByteArray("other")}}, [&](const QByteArray& rtf) {
            ++decoded;
            return extractPlainText(rtf);
        });
    EXPECT_EQ(decoded, 1);
    EXPECT_EQ(s.plainTextByNoteID.value(same.id), QStringLiteral("seeded"));
    EXPECT_EQ(s.plainTextByNoteID.value(changed.id), QStringLiteral("new body"));
}

TEST(ReviewSnapshotTest, LongListsDecodedOnSeveralThreadsKeepEveryTextWithItsNote)
{
    QList<NoteRecord> notes;
    QHash<QUuid, QString> seedTexts;
    QHash<QUuid, PackedBytes> seedData;
    // Two patterns overlap here: each tenth note has a blank title and body, and each third has a
    // seed that matches its bytes. Note 30 is both, note 10 only blank, note 3 only seeded.
    for (int i = 0; i < 3000; ++i) {
        notes.push_back(withBody(i % 10 == 0 ? QString() : QStringLiteral("t%1").arg(i),
                                 i % 10 == 0 ? QStringLiteral(" ") : QStringLiteral("正文 %1").arg(i)));
        if (i % 3 == 0) {
            seedTexts.insert(notes.last().id, QStringLiteral("seed %1").arg(i));
            seedData.insert(notes.last().id, notes.last().richTextData);
        }
    }
    // Atomic because the decoder may run on several pool threads at once.
    std::atomic<int> decoded = 0;
    const ReviewSnapshot s = ReviewSnapshot::build(notes, seedTexts, seedData, [&](const QByteArray& rtf) {
        ++decoded;
        return extractPlainText(rtf);
    });
    // Of the 3000 notes, the 1000 whose index is divisible by 3 reuse their seed, which leaves
    // 2000 to decode.
    EXPECT_EQ(decoded.load(), 2000);
    ASSERT_EQ(s.plainTextByNoteID.size(), notes.size());
    QList<QUuid> reviewable;
    for (int i = 0; i < notes.size(); ++i) {
        const QUuid id = notes.at(i).id;
        const QString expected = i % 3 == 0 ? QStringLiteral("seed %1").arg(i)
                                 : i % 10 == 0 ? QStringLiteral(" ")
                                               : QStringLiteral("正文 %1").arg(i);
        ASSERT_EQ(s.plainTextByNoteID.value(id), expected) << i;
        // The seed text decides, not the blank body: note 30 is reviewable through "seed 30",
        // while note 10 has only a space and is left out.
        if (i % 10 != 0 || i % 3 == 0)
            reviewable.push_back(id);
    }
    EXPECT_EQ(s.reviewableNoteIDs, reviewable) << "in note order";
}

using TextCacheTest = NoteStoreFixture;

TEST_F(TextCacheTest, BurstOfChangesPublishesOneSnapshotOfTheLastState)
{
    NoteStore& s = open();
    // The first snapshot has to be out before the version is recorded, or its arrival would be
    // counted as a result of the edits below.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.1);
        return s.reviewSnapshotVersion() > 0;
    }));
    const qint64 version = s.reviewSnapshotVersion();
    const QUuid id = s.notes().first().id;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(s.updateNoteContent(id, QStringLiteral("title"), AttributedText(QStringLiteral("v%1").arg(i)),
                                        NoteContentEditor::makeUserEditor(clock.now())));
        // The edits are 0.02 s apart, so after the loop the last one is only 0.02 s old and its
        // rebuild is not yet due. The further 0.06 s below makes it 0.08 s old, which is enough.
        clock.advance(0.02);
    }
    EXPECT_EQ(s.cachedPlainText(*s.noteByID(id)), QStringLiteral("v4")) << "the edit filled the cache";
    EXPECT_NE(s.reviewPlainTextByNoteID().value(id), QStringLiteral("v4")) << "the snapshot lags";
    clock.advance(0.06);
    // The clock stands still here: the rebuild is already due, and only the background work
    // remains to be waited for.
    ASSERT_TRUE(waitUntil([&] { return s.reviewSnapshotVersion() > version; }));
    // Gives a second snapshot, had one been queued, the chance to arrive before the version is
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(s.reviewSnapshotVersion(), version + 1);
    EXPECT_EQ(s.reviewPlainTextByNoteID().value(id), QStringLiteral("v4"));
}

TEST_F(TextCacheTest, ANoteTheLoadLeavesOutIsNotInTheFirstSnapshot)
{
    const NoteRecord kept = withBody(QStringLiteral("留下"), QStringLiteral("正文"));
    NoteRecord deleted = withBody(QStringLiteral("已删"), QStringLiteral("删掉的正文"));
    // The deletion recorded below is dated 100 after this update, so it outranks the note and the
    // load drops it although the notes file still lists it.
    deleted.syncUpdatedAt = Date(600000000);
    writeNotesFile({kept, deleted});
    ASSERT_TRUE(writeFileAtomically(NoteArchivePaths::inFolder(dataFolder()).deletedNotes,
                                    encodeDeletedNoteDates({{deleted.id, Date(600000100)}})));
    NoteStore& s = open();
    // The loading task's snapshot, of both notes, reaches the store before the rebuild comes due.
    QThreadPool::globalInstance()->waitForDone();
    // Waiting for the pool only ends the task. What it posted to this thread is delivered here,
    // before the clock has moved.
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.1);
        return !s.isReviewRebuildPending();
    }));
    QCoreApplication::processEvents();
    ASSERT_EQ(s.notes().size(), 1);
    EXPECT_EQ(s.reviewableNoteIDs(), QList<QUuid>{kept.id});
    EXPECT_FALSE(s.reviewPlainTextByNoteID().contains(deleted.id));
    EXPECT_EQ(s.reviewPlainTextByNoteID().value(kept.id), QStringLiteral("正文"));
}

/// Keeps the one thread of the shared pool busy until released, so builds started meanwhile wait their turn.
class PoolHold {
public:
    // On return the blocking task is known to occupy the pool's only thread, so whatever is
    // started next on the pool stays queued until release().
    PoolHold() : m_pool(*QThreadPool::globalInstance()), m_maxThreads(m_pool.maxThreadCount())
    {
        // Earlier tasks have to finish first, because lowering the maximum does not stop threads
        // that are already running.
        m_pool.waitForDone();
        m_pool.setMaxThreadCount(1);
        m_pool.start([this] {
            m_started.release();
            m_gate.acquire();
        });
        // Without this wait the constructor could return before the blocking task has begun.
        m_started.acquire();
    }
    // The order matters: the gate must open before waitForDone, which would otherwise wait forever
    // on the blocked task. The wait then keeps the semaphores alive until that task has left them,
    // and also runs the builds queued behind it before the thread limit is restored.
    ~PoolHold()
    {
        release();
        m_pool.waitForDone();
        m_pool.setMaxThreadCount(m_maxThreads);
    }
    void release()
    {
        // A test may release early, and the destructor calls this again; the flag lets the gate
        // open only once.
        if (!std::exchange(m_released, true))
            m_gate.release();
    }

private:
    QThreadPool& m_pool;
    int m_maxThreads;
    QSemaphore m_started;
    // Holds no permit at first, so the task blocks in acquire() until release() adds one.
    QSemaphore m_gate;
    bool m_released = false;
};

TEST_F(TextCacheTest, TheFirstLoadBuildsItsSnapshotWithTheNotesAndPublishesItWhenTheRebuildComesDue)
{
    // Oldest first on disk: the store lists them the other way round. One is blank in title and text.
    QList<NoteRecord> notes;
    for (int i = 0; i < 40; ++i) {
        NoteRecord note = i == 7 ? withBody(QStringLiteral(" "), QStringLiteral("\n"))
                                 : withBody(QStringLiteral("标题 %1").arg(i), QStringLiteral("正文 %1").arg(i));
        // Distinct, rising dates give the notes a definite order: note 39 is the newest and must
        // be listed first, note 0 last.
        note.syncUpdatedAt = Date(600000000 + i);
        note.createdAt = note.syncUpdatedAt;
        notes.push_back(note);
    }
    writeNotesFile(notes);
    NoteStore& s = open();
    // The loading task has handed its snapshot over.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // The snapshot from the load is ready, yet the clock has not moved since opening, so the store
    // must still hold it back.
    EXPECT_TRUE(s.isReviewRebuildPending());
    EXPECT_EQ(s.reviewSnapshotVersion(), 0) << "not before the rebuild's delay";

    // With the pool blocked, a version of 1 can only come from the snapshot made during the load,
    // since a new build could not finish. The hold lasts to the end of the test.
    PoolHold hold; // a build started now would wait
    clock.advance(NoteStore::reviewSnapshotDelaySeconds);
    QCoreApplication::processEvents();
    EXPECT_FALSE(s.isReviewRebuildPending());
    EXPECT_EQ(s.reviewSnapshotVersion(), 1);
    ASSERT_EQ(s.notes().size(), 40);
    EXPECT_EQ(s.notes().first().title, QStringLiteral("标题 39"));
    QList<QUuid> reviewable;
    for (const NoteRecord& note : s.notes()) {
        if (note.title == QStringLiteral(" "))
            continue;
        reviewable.push_back(note.id);
        // The expected body is derived from the title, as both carry the same number: "标题 39"
        // belongs to "正文 39".
        EXPECT_EQ(s.reviewPlainTextByNoteID().value(note.id),
                  QString(note.title).replace(QStringLiteral("标题"), QStringLiteral("正文")));
    }
    // The blank note still has an entry among the texts, so there are 40 texts but only 39
    // reviewable IDs.
    EXPECT_EQ(s.reviewPlainTextByNoteID().size(), 40);
    EXPECT_EQ(s.reviewableNoteIDs(), reviewable) << "in the store's order, without the blank note";
}

TEST_F(TextCacheTest, ASnapshotBuiltTooLateIsDroppedAndOneOutlivingItsStoreTouchesNothing)
{
    NoteStore& s = open();
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(0.1);
        return s.reviewSnapshotVersion() > 0;
    }));
    const qint64 version = s.reviewSnapshotVersion();
    const QUuid id = s.notes().first().id;
    // Returns nothing because ASSERT_TRUE needs a void function; a failure leaves only this
    // lambda, not the test calling it.
    const auto edit = [&](const QString& text) {
        ASSERT_TRUE(s.updateNoteContent(id, QStringLiteral("title"), AttributedText(text),
                                        NoteContentEditor::makeUserEditor(clock.now())));
        clock.advance(0.06); // the build starts and waits for the pool
    };

    {
        // Both edits bring a build due while the pool is blocked, so two builds are queued at
        // once. Leaving the block lets both run, and only the newer may be published: one version
        // step, not two.
        PoolHold hold;
        edit(QStringLiteral("older"));
        edit(QStringLiteral("newer"));
        QCoreApplication::processEvents();
        EXPECT_EQ(s.reviewSnapshotVersion(), version);
        EXPECT_TRUE(s.isReviewRebuildPending());
    }
    ASSERT_TRUE(waitUntil([&] { return !s.isReviewRebuildPending(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(s.reviewSnapshotVersion(), version + 1) << "the older build is dropped";
    EXPECT_EQ(s.reviewPlainTextByNoteID().value(id), QStringLiteral("newer"));

    QStringList warnings;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture the local
    // list and reaches it through this static pointer.
    static QStringList* s_warnings = nullptr;
    s_warnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_warnings->append(text);
    });
    {
        PoolHold hold;
        edit(QStringLiteral("last"));
        ASSERT_TRUE(s.isReviewRebuildPending());
        // The build is still queued at this point, so it runs only after its store is gone. The
        // reference s is dangling from here on and must not be used again.
        store.reset();
        hold.release();
    }
    // The pool is already drained by the end of the block above; these rounds deliver whatever the
    // late build may have posted, while warnings are still being collected.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // Must come before the local list goes out of scope, since the handler writes to it.
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, QStringList()) << "the finished build reached nothing of the store";
}

TEST_F(TextCacheTest, AttributedTextIsCachedWhileTheBodyIsUnchanged)
{
    NoteStore& s = open();
    const QUuid id = s.notes().first().id;
    ASSERT_TRUE(s.updateNoteContent(id, QString(), AttributedText(QStringLiteral("见 www.example.com")),
                                    NoteContentEditor::makeUserEditor(clock.now())));
    const NoteRecord note = *s.noteByID(id);
    // The edit passed an empty title, and the store put its placeholder in its place.
    EXPECT_EQ(note.title, QStringLiteral("未命名随手记"));
    EXPECT_EQ(s.attributedText(note).string(), QStringLiteral("见 www.example.com"));
    EXPECT_TRUE(s.attributedText(std::nullopt).isEmpty());

    // Keeps the ID but changes the bytes. A cache that looked only at the ID would return the
    // earlier text instead of an empty one.
    NoteRecord notRtf = note;
    notRtf.richTextData = "plain bytes";
    EXPECT_TRUE(s.attributedText(notRtf).isEmpty());
    EXPECT_EQ(s.plainText(notRtf), QString());
    EXPECT_EQ(s.cachedPlainText(notRtf), QString()) << "the empty text is cached too";
}

using MutationTest = NoteStoreFixture;

TEST_F(MutationTest, InsertGoesAfterTheLeadingPinnedNotes)
{
    writeNotesFile({makeNote(QStringLiteral("p1"), 3, true), makeNote(QStringLiteral("p2"), 2, true),
                    makeNote(QStringLiteral("u"), 1)});
    NoteStore& s = open();
    const auto id = s.createNote(QString(), QStringLiteral("#工作 hello"));
    ASSERT_TRUE(id);
    // The pinned p1 and p2 hold places 0 and 1, so the new note lands at 2 and pushes the unpinned
    // u down to 3.
    EXPECT_EQ(s.notes().at(2).id, *id);
    EXPECT_EQ(s.selectedNoteID(), id);
    EXPECT_EQ(s.notes().at(2).title, QStringLiteral("随手记"));
    EXPECT_TRUE(s.notes().at(2).tags.contains(QStringLiteral("工作")));
}

TEST_F(MutationTest, UnchangedValuesChangeNothing)
{
    NoteStore& s = open();
    const NoteRecord before = s.notes().first();
    const qint64 revision = s.notesRevision();
    const qint64 saves = s.localRevision();
    // Each call asks for the state the note already has: not pinned, no tags, not in collection
    // "k". Neither counter may move, as an untouched note needs no refresh and no save.
    s.setPinned(false, before.id);
    s.updateTags({}, before.id);
    s.setCollectionMembership(false, QStringLiteral("k"), QStringLiteral("t"), before.id);
    EXPECT_FALSE(s.createManualCollection(QStringLiteral("   "), {before.id}));
    // One unknown ID rejects the whole request; the valid note beside it must not join the
    // collection either.
    EXPECT_FALSE(s.createManualCollection(QStringLiteral("c"), {before.id, QUuid::createUuid()}));
    EXPECT_EQ(s.notes().first(), before);
    EXPECT_EQ(s.notesRevision(), revision);
    EXPECT_EQ(s.localRevision(), saves);
}

TEST_F(MutationTest, CollectionMembershipKeepsTheFirstTitleAndVanishesWhenEmpty)
{
    NoteStore& s = open();
    const QUuid id = s.notes().first().id;
    ASSERT_TRUE(s.createManualCollection(QStringLiteral(" 读书 "), {id}));
    // The key is generated by the store, so it is read back from the note's only membership. The
    // title was stored without its surrounding spaces.
    const QString key = s.notes().first().collectionMemberships->firstKey();
    EXPECT_TRUE(key.startsWith(QStringLiteral("manual-collection:")));
    EXPECT_EQ(s.notes().first().collectionMemberships->value(key), QStringLiteral("读书"));
    // Joining a collection the note is already in does not rename it.
    s.setCollectionMembership(true, key, QStringLiteral("other"), id);
    EXPECT_EQ(s.notes().first().collectionMemberships->value(key), QStringLiteral("读书"));
    s.setCollectionMembership(false, key, QString(), id);
    // Leaving the last collection clears the optional itself instead of keeping an empty map in
    // it.
    EXPECT_FALSE(s.notes().first().collectionMemberships);
}

} // namespace
} // namespace pinwharf::test
