/*
 * Checks how the merge game chooses and lays out cards: when a shared tag gathers notes, in which
 * order candidates come, and how the opening deal, single draws and a new set use them. The choice
 * is tested either through orderUserCandidates with a seeded generator or through a whole deal;
 * the first nine candidates belong to the table and the rest to the pile. The opening deal takes
 * effect once per table, after which cards come from drawFromDeck or dealNewSet. Loops over
 * several seeds make sure that a rule holds for different shuffles and not by luck.
 */
#include "MergeGameFixture.h"

#include "platform/Timing.h"
#include "storage/RichTextSupport.h"

namespace pinwharf::test {
namespace {

class DealingTest : public MergeGameFixture {};

TEST_F(DealingTest, FewerThanNineNotesAreAllDealtAndTheLastSlotStaysEmpty)
{
    const QList<NoteRecord> notes = userNotes(8);
    openNotes(notes);
    MergeGameModel& t = makeTable();
    t.dealOpeningHand();
    // Compared as sets, because the order of the dealt cards depends on the shuffle.
    EXPECT_EQ(idSet(tableIDs()), idSet(ids(notes)));
    for (int slot = 0; slot < 8; ++slot)
        EXPECT_TRUE(t.boardIDs[size_t(slot)].has_value()) << slot;
    EXPECT_FALSE(t.boardIDs[8].has_value());
    EXPECT_TRUE(t.deckIDs.isEmpty());
}

TEST_F(DealingTest, WithoutASharedTagNineLieOnTheTableAndTheRestInThePile)
{
    // A tag on six of twelve notes would gather them; here none is shared by more than five.
    QList<NoteRecord> notes = userNotes(7);
    for (int n = 8; n <= 12; ++n)
        notes.append(userNote(n, {QStringLiteral("五张")}));
    openNotes(notes);
    bool leftOneOut = false;
    // In a plain shuffle all five tagged notes reach the table in 35 of 220 possible hands, about
    // one in six, so twelve seeds leave ample room for a deal that misses one.
    for (quint32 seed = 1; seed <= 12; ++seed) {
        MergeGameModel& t = makeTable(std::nullopt, false, seed);
        t.dealOpeningHand();
        ASSERT_EQ(tableIDs().size(), 9);
        ASSERT_EQ(t.deckIDs.size(), 3);
        EXPECT_EQ(idSet(tableIDs()) + idSet(t.deckIDs), idSet(ids(notes)));
        int tagged = 0;
        // The tagged notes are numbers 8 to 12, so an id whose text sorts at or after that of
        // number 8 counts as tagged.
        for (const QUuid& id : tableIDs())
            tagged += id.toString() >= numberedID(8).toString() ? 1 : 0;
        leftOneOut = leftOneOut || tagged < 5;
    }
    // A qualifying tag would put all five on the table every time.
    EXPECT_TRUE(leftOneOut);
}

TEST_F(DealingTest, TheFocusTagIsTheFirstInCodePointOrderAmongEquallyLargeGroups)
{
    // 学 (U+5B66) sorts before 工 (U+5DE5).
    const QList<NoteRecord> work = userNotes(7, 1, {QStringLiteral("工作")});
    const QList<NoteRecord> study = userNotes(7, 20, {QStringLiteral("学习")});
    // The group that should win is added last, so neither the order of the notes nor the equal
    // size of seven can explain the result.
    openNotes(work + study);
    for (quint32 seed : {1u, 2u, 3u}) {
        MergeGameModel& t = makeTable(std::nullopt, false, seed);
        t.dealOpeningHand();
        const QSet<QUuid> dealt = idSet(tableIDs());
        // A focus group gives at most six cards. The seventh study note stays in the pile while
        // three work notes fill the other places.
        EXPECT_EQ((dealt & idSet(ids(study))).size(), 6) << seed;
        EXPECT_EQ((dealt & idSet(ids(work))).size(), 3) << seed;
    }
}

TEST_F(DealingTest, TagsCompareByCanonicalFormAndCountOncePerNote)
{
    // "é" composed and decomposed are one tag; listing it twice on a note counts once.
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    QList<NoteRecord> notes;
    for (int n = 1; n <= 3; ++n)
        notes.append(userNote(n, {composed, composed}));
    for (int n = 4; n <= 6; ++n)
        notes.append(userNote(n, {decomposed}));
    // Tagged notes number 3 + 3 = 6, just enough for a focus group. Treated as two tags, each form
    // would have three notes and gather nothing.
    notes += userNotes(8, 10);
    for (quint32 seed = 1; seed <= 5; ++seed) {
        QRandomGenerator r(seed);
        const QList<NoteRecord> order = MergeGameModel::orderUserCandidates(notes, r);
        EXPECT_EQ((idSet(ids(order.mid(0, 9))) & idSet(ids(notes.mid(0, 6)))).size(), 6) << seed;
    }
}

TEST_F(DealingTest, SixTaggedNotesWithThreeImagesKeepOtherImagesBackUntilTheLastStep)
{
    QList<NoteRecord> notes;
    for (int n = 1; n <= 6; ++n)
        notes.append(userNote(n, {QStringLiteral("旅行")}, n <= 3 ? 1 : 0));
    notes.append(userNote(10));
    notes.append(userNote(11));
    // Other image notes, one to four pictures: only the last step may add one, the one with fewest images.
    for (int n = 20; n <= 23; ++n)
        notes.append(userNote(n, {}, n - 19));
    for (quint32 seed = 1; seed <= 10; ++seed) {
        QRandomGenerator r(seed);
        const QSet<QUuid> dealt = idSet(ids(MergeGameModel::orderUserCandidates(notes, r).mid(0, 9)));
        // The first eight notes are the six tagged ones and the two without pictures. That leaves
        // one place for an image note.
        EXPECT_TRUE(dealt.contains(idSet(ids(notes.mid(0, 8))))) << seed;
        // Note 20 has one picture, while 21 to 23 have two to four, so it takes the ninth place
        // whatever the seed.
        EXPECT_TRUE(dealt.contains(numberedID(20))) << seed;
    }
}

TEST_F(DealingTest, AFocusGroupOfTenDealsTheSixWithTheFewestImages)
{
    QList<NoteRecord> notes;
    // Notes 1 to 4 have no picture, 5 and 6 have one, and 7 to 10 have two, so the six with the
    // fewest are exactly the first six.
    for (int n = 1; n <= 10; ++n)
        notes.append(userNote(n, {QStringLiteral("读书")}, n <= 4 ? 0 : (n <= 6 ? 1 : 2)));
    notes += userNotes(5, 30);
    openNotes(notes);
    MergeGameModel& t = makeTable();
    t.dealOpeningHand();
    const QSet<QUuid> dealt = idSet(tableIDs());
    EXPECT_EQ(dealt & idSet(ids(notes.mid(0, 10))), idSet(ids(notes.mid(0, 6))));
    // The other four of the group go to the pile and are not used to fill the table; three of the
    // five untagged notes do that.
    EXPECT_EQ(idSet(t.deckIDs) & idSet(ids(notes.mid(0, 10))), idSet(ids(notes.mid(6, 4))));
}

TEST_F(DealingTest, ANoteMergedAMomentAgoIsNotDealt)
{
    const QList<NoteRecord> notes = userNotes(12);
    openNotes(notes);
    ASSERT_TRUE(store->mergeNotes(numberedID(1), numberedID(2)));
    MergeGameModel& t = makeTable();
    t.dealOpeningHand();
    const QSet<QUuid> offered = idSet(tableIDs()) + idSet(t.deckIDs);
    EXPECT_FALSE(offered.contains(numberedID(1)));
    EXPECT_FALSE(offered.contains(numberedID(2)));
    // Ten of the twelve notes are untouched by the merge. The check allows more, so it leaves open
    // whether the merged note itself is offered.
    EXPECT_GE(offered.size(), 10);
}

TEST_F(DealingTest, TheOpeningDealFillsSlotsInOrderAndRunsOnce)
{
    struct Case {
        int notes;
        int onTable;
        int inPile;
    };
    // Covers an empty store, a part-filled table, an exactly full one, and the first count that
    // leaves a card for the pile.
    for (const Case c : {Case{0, 0, 0}, Case{4, 4, 0}, Case{9, 9, 0}, Case{10, 9, 1}}) {
        openNotes(userNotes(c.notes, 100));
        MergeGameModel& t = makeTable();
        t.dealOpeningHand();
        EXPECT_TRUE(t.hasDealt);
        for (int slot = 0; slot < 9; ++slot) {
            EXPECT_EQ(t.boardIDs[size_t(slot)].has_value(), slot < c.onTable) << c.notes << " slot " << slot;
            // Dealt cards start in the pile and are stored at rest at once.
            EXPECT_EQ(t.slotDealProgress[size_t(slot)], 1.0);
        }
        EXPECT_EQ(t.deckIDs.size(), c.inPile) << c.notes;

        const auto board = t.boardIDs;
        // An emptied slot shows whether the second call deals: it must stay empty, although a note
        // is free to fill it.
        t.boardIDs[0].reset();
        t.dealOpeningHand();
        EXPECT_FALSE(t.boardIDs[0].has_value()) << "a second show deals again";
        t.boardIDs = board;
        // The table goes before the store it was built on, and the next case then opens its own
        // notes.
        table.reset();
        store.reset();
    }
}

TEST_F(DealingTest, DrawingSkipsPileCardsThatNoLongerResolve)
{
    openNotes(userNotes(12));
    MergeGameModel& t = makeTable();
    t.dealOpeningHand();
    ASSERT_EQ(t.deckIDs.size(), 3);
    // A copy, because drawing takes cards out of the model's own list.
    const QList<QUuid> pile = t.deckIDs;
    store->trashNotes({pile.at(0), pile.at(1)});
    // The two trashed cards are skipped and leave the pile as well, so one draw empties all three
    // places. A further draw gives no value.
    EXPECT_EQ(t.drawFromDeck(), pile.at(2));
    EXPECT_TRUE(t.deckIDs.isEmpty());
    EXPECT_EQ(t.drawFromDeck(), std::nullopt);
}

TEST_F(DealingTest, ANewSetWaitsOnTheClockThenReplacesTheTable)
{
    openNotes(userNotes(12));
    MergeGameModel& t = makeTable();
    t.dealOpeningHand();
    // Set by the test before the call; dealNewSet clears it when the new cards are down.
    t.isSwapping = true;
    // Fetched once and passed in, so the test knows the exact order that has to reach the table.
    const QList<NoteRecord> fresh = t.candidateNotes();
    detach(t.dealNewSet(std::nullopt, fresh));
    // Just short of the wait: at 0.33 the swap is still running, and at 0.35 in total it must be
    // over.
    clock.advance(0.33);
    EXPECT_TRUE(t.isSwapping);
    clock.advance(0.02);
    // Lets a continuation that was queued by the clock run before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(t.isSwapping);
    // Compared as lists, so the order counts too: the first nine candidates fill the slots one
    // after another.
    EXPECT_EQ(tableIDs(), ids(fresh.mid(0, 9)));
}

} // namespace
} // namespace pinwharf::test
