#include "RelationshipStoreFixture.h"

#include "relationships/NoteRelationshipInput.h"
#include "relationships/RelationshipOrderings.h"
#include "storage/NoteStore.h"

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

/// A note store over its own folder, whose merge hooks the test points at the relationship store.
class RelationshipMergeTest : public RelationshipStoreTest {
protected:
    ~RelationshipMergeTest() override
    {
        notes.reset();
        Clock::setShared(nullptr);
    }

    NoteStore& openNotes()
    {
        Clock::setShared(&clock);
        NoteStore::Environment env;
        env.clock = &clock;
        env.dataFolder = m_dir.filePath(QStringLiteral("notes"));
        notes = std::make_unique<NoteStore>(std::move(env));
        EXPECT_TRUE(waitUntil([&] { return notes->isDiskLoadCompleted() && !notes->isDiskLoadRunning(); }));
        return *notes;
    }

    QUuid create(const QString& title, const QString& text)
    {
        const std::optional<QUuid> id = notes->createNote(title, text);
        EXPECT_TRUE(id);
        clock.advance(1);
        return id.value_or(QUuid());
    }

    [[nodiscard]] std::optional<NoteRelationshipArchivedSource> source(const QUuid& id) const
    {
        for (const NoteRelationshipArchivedSource& s : store->archive().archivedSources)
            if (s.noteID == id)
                return s;
        return std::nullopt;
    }

    std::unique_ptr<NoteStore> notes;
};

} // namespace

TEST_F(RelationshipMergeTest, MergesKeepSourcesAndUndosReleaseThemEvenBeforeTheLoad)
{
    // The archive on disk: a profile that must survive, and a release date of a note about to be merged again.
    NoteRelationshipArchive onDisk = smallRelationshipArchive();
    writeArchiveFile(onDisk);
    NoteStore& s = openNotes();
    const QUuid a = create(QString(200, u'标'), QStringLiteral("alpha text"));
    const QUuid b = create(QStringLiteral("B"), QStringLiteral("beta text"));
    const QUuid d = create(QStringLiteral("D"), QStringLiteral("delta text"));
    s.updateTags({"1", "2", "3", "4", "5", "6", "7", "8", "9"}, a);

    // A + B → C while the relationship file is still loading.
    s.neighbours().relationships = makeNoteRelationshipHooks(start(/*waitForLoad=*/false));
    ASSERT_FALSE(store->isLoaded());
    const Date firstMerge = clock.now();
    const auto intoC = s.mergeNotes(a, b);
    ASSERT_TRUE(intoC);
    const QUuid c = intoC->mergedNoteID;
    ASSERT_TRUE(waitUntil([&] { return store->isLoaded(); }));
    settle();
    EXPECT_EQ(store->archive().profiles, onDisk.profiles);
    ASSERT_EQ(store->archive().archivedSources.size(), 2);
    EXPECT_TRUE(std::is_sorted(store->archive().archivedSources.cbegin(), store->archive().archivedSources.cend(),
                               archivedSourceOrder));
    const NoteRelationshipArchivedSource sourceA = *source(a);
    EXPECT_EQ(sourceA.containerNoteID, c);
    EXPECT_EQ(sourceA.archivedAt, firstMerge);
    EXPECT_EQ(sourceA.title, QString(160, u'标'));
    EXPECT_EQ(sourceA.content, QStringLiteral("alpha text"));
    EXPECT_EQ(sourceA.tags, (QStringList{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(source(b)->content, QStringLiteral("beta text"));
    EXPECT_EQ(archiveOnDisk(), store->archive());

    // C + D → E: A and B move to E, D is kept, C is not.
    clock.advance(5);
    const Date secondMerge = clock.now();
    const auto intoE = s.mergeNotes(c, d);
    ASSERT_TRUE(intoE);
    const QUuid e = intoE->mergedNoteID;
    EXPECT_EQ(store->archive().archivedSources.size(), 3);
    EXPECT_FALSE(source(c));
    for (const QUuid& id : {a, b, d}) {
        EXPECT_EQ(source(id)->containerNoteID, e);
        EXPECT_EQ(source(id)->archivedAt, secondMerge);
    }

    // Undo E: D is released, A and B go back to C.
    clock.advance(5);
    const Date firstUndo = clock.now();
    s.undoMerge(*intoE);
    EXPECT_FALSE(source(d));
    EXPECT_EQ(store->archive().archivedSourceDeletionDates.value(d), firstUndo);
    for (const QUuid& id : {a, b}) {
        EXPECT_EQ(source(id)->containerNoteID, c);
        EXPECT_EQ(source(id)->archivedAt, firstUndo);
    }

    // Undo C: A and B are released.
    clock.advance(5);
    const Date secondUndo = clock.now();
    s.undoMerge(*intoC);
    settle();
    EXPECT_TRUE(store->archive().archivedSources.isEmpty());
    EXPECT_EQ(store->archive().archivedSourceDeletionDates.value(a), secondUndo);
    EXPECT_EQ(store->archive().archivedSourceDeletionDates.value(b), secondUndo);
    EXPECT_EQ(store->archive().updatedAt, secondUndo);
    EXPECT_EQ(archiveOnDisk(), store->archive());

    // Merging A again drops its release date.
    const auto again = s.mergeNotes(a, d);
    ASSERT_TRUE(again);
    EXPECT_FALSE(store->archive().archivedSourceDeletionDates.contains(a));
    EXPECT_TRUE(store->archive().archivedSourceDeletionDates.contains(b));
}

TEST_F(RelationshipMergeTest, AnArchivedSourceOfEmojiTextKeepsTheLiveNotesSignature)
{
    NoteStore& s = openNotes();
    s.neighbours().relationships = makeNoteRelationshipHooks(start());
    // 161 and 601 emoji of two UTF-16 units (one with a skin tone: four): a cut by units splits one.
    const QString title = QStringLiteral("😀").repeated(161);
    const QString text = QStringLiteral("👍🏽").repeated(601);
    const QUuid a = create(title, text);
    const QUuid b = create(QStringLiteral("B"), QStringLiteral("beta text"));
    const std::optional<NoteRecord> live = s.noteByID(a);
    ASSERT_TRUE(live);
    const NoteRelationshipInput liveInput = makeNoteRelationshipInput(*live, s.plainText(live));

    ASSERT_TRUE(s.mergeNotes(a, b));
    settle();
    const std::optional<NoteRelationshipArchivedSource> archived = source(a);
    ASSERT_TRUE(archived);
    EXPECT_EQ(archived->title, QStringLiteral("😀").repeated(160));
    EXPECT_EQ(archived->content, QStringLiteral("👍🏽").repeated(600));
    const NoteRelationshipInput archivedInput = makeNoteRelationshipInput(*archived);
    EXPECT_EQ(archivedInput.contentSignature, liveInput.contentSignature);
}
