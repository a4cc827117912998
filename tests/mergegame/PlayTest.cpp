/*
 * Plays the table through its model alone: drags, merges, undo, discards, swaps and practice mode.
 * Each test deals a hand, calls the model's operations, then steps the manual clock to just before
 * and just after a deadline to see what has changed in the model and in the store. Merges and
 * discards are only started by the call and take effect when their wait ends, so ids needed later
 * are read from the board beforehand. Recovery mode stands for a store that refuses changes.
 */
#include "MergeGameFixture.h"

#include "platform/FileSystem.h"

namespace pinwharf::test {
namespace {

/// The table's operations without widgets, on a board whose slots are 100 × 140 with 14 between them.
class PlayTest : public MergeGameFixture {
protected:
    MergeGameModel& dealt(const QList<NoteRecord>& notes, bool reduceMotion = false,
                          std::optional<qint64> practice = std::nullopt)
    {
        // The model borrows the store, so it goes first. Dropping both lets one test deal several
        // times with different notes.
        table.reset();
        store.reset();
        openNotes(notes);
        MergeGameModel& t = makeTable(practice, reduceMotion);
        t.dealOpeningHand();
        // Puts the dealing well behind, so that the tests' own timings start from a table at rest.
        clock.advance(3);
        return t;
    }

    // (328 - 28) / 3 = 100 and (448 - 28) / 3 = 140. The centre of slot 4 is therefore at x = 100
    // + 114 + 50 = 264 and y = 200 + 154 + 70 = 424.
    static MergeBoardGeometry board() { return MergeBoardGeometry::fromFrame(QRectF(100, 200, 328, 448)); }
    static QPointF centre(int slot) { return board().slotRect(slot).center(); }

    /// Drags the card on `slot` to `to` (table coordinates) and lets go.
    void dragTo(int slot, QPointF to)
    {
        MergeGameModel& t = *table;
        // The slot must hold a card, since its id is dereferenced without a check.
        const QUuid id = *t.boardIDs[size_t(slot)];
        const QPointF from = centre(slot);
        // One change and one end make a whole drag here: the distance a pointer has to travel
        // first is not the model's concern.
        t.handleDragChange(to, QSizeF(to.x() - from.x(), to.y() - from.y()), id, slot, board());
        t.handleDragEnd(to, id, slot, board());
    }

    [[nodiscard]] QSet<QUuid> storeIDs() const
    {
        QSet<QUuid> out;
        for (const NoteRecord& n : store->notes())
            out.insert(n.id);
        return out;
    }
};

TEST_F(PlayTest, TheRevealStartsBetweenTheTwoMergedSlots)
{
    struct Case {
        int reveal, source, target;
        QSizeF offset;
    };
    const QSizeF pitch(112, 155);
    // The offset leads from the reveal slot to the midpoint of the two merged slots, in pitches.
    // For {3, 8, 3}, slot 8 is column 2, row 2 and slot 3 is column 0, row 1; the midpoint (1,
    // 1.5) is (1, 0.5) away from slot 3, giving (112, 77.5). Exchanging source and target changes
    // nothing.
    for (const Case& c : {Case{0, 0, 1, {56, 0}}, Case{0, 1, 0, {56, 0}}, Case{2, 2, 6, {-112, 155}},
                          Case{1, 4, 1, {0, 77.5}}, Case{3, 8, 3, {112, 77.5}}}) {
        EXPECT_EQ(MergeGameModel::revealOffset(c.reveal, c.source, c.target, pitch), c.offset)
            << c.reveal << " " << c.source << " " << c.target;
    }
}

TEST_F(PlayTest, WhereACardIsLetGoDecidesWhatHappens)
{
    const QRectF trash(150, 40, 220, 74);
    enum Outcome { snapBack, merge, discard };
    struct Case {
        const char* name;
        QPointF releaseAt;
        std::optional<QRectF> bar;
        Outcome outcome;
    };
    // The bar ends at y = 40 + 74 = 114 and catches releases in a band of 8 px around it, so 7.5
    // px below still discards and 9 px does not. In the case with the trash over a card both
    // targets match, and the trash has to win.
    const Case cases[] = {
        {"own slot", centre(4) + QPointF(10, 10), trash, snapBack},
        {"between slots", QPointF(board().slotRect(0).right() + 7, centre(0).y()), trash, snapBack},
        {"an empty slot", centre(8), trash, snapBack},
        {"another card", centre(1), trash, merge},
        {"8 px outside the bar", QPointF(trash.center().x(), trash.bottom() + 7.5), trash, discard},
        {"9 px outside the bar", QPointF(trash.center().x(), trash.bottom() + 9), trash, snapBack},
        {"trash over a card", centre(0), board().slotRect(0), discard},
        {"bar not reported yet", trash.center(), std::nullopt, snapBack},
    };
    int from = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh ids per case: the data folder remembers what earlier cases merged and trashed.
        MergeGameModel& t = dealt(userNotes(15, from));
        // A hand uses 15 ids, so steps of 20 keep the ranges apart: 1 to 15, then 21 to 35.
        from += 20;
        // Provides the empty slot for the case of that name; the remaining cases keep it too, so
        // the board starts with eight cards.
        t.boardIDs[8].reset();
        t.setTrashFrame(c.bar);
        const QUuid dragged = *t.boardIDs[4];
        const std::optional<QUuid> target = t.boardIDs[1];
        // Taken after slot 8 was emptied and before the drag, so a snap back must restore exactly
        // this board.
        const QList<QUuid> before = tableIDs();
        dragTo(4, c.releaseAt);
        EXPECT_FALSE(t.draggedNoteID);
        EXPECT_FALSE(t.hoveredSlot);
        EXPECT_FALSE(t.isTrashTargeted);
        EXPECT_EQ(t.dragTranslation, QSizeF(0, 0));
        EXPECT_EQ(t.isMerging, c.outcome == merge);
        // Comparing an empty optional with an id gives false, so this also covers the cases in
        // which nothing is discarded.
        EXPECT_EQ(t.discardingNoteID == dragged, c.outcome == discard);
        if (c.outcome == merge) {
            // The dragged card comes first because the order of the selection decides which card
            // is the source.
            EXPECT_EQ(t.selectedIDs, (QList<QUuid>{dragged, *target}));
        }
        // One second is longer than both the 0.48 s wait of a merge and the 0.34 s flight of a
        // discard.
        clock.advance(1);
        if (c.outcome == snapBack) {
            EXPECT_EQ(tableIDs(), before);
        } else {
            EXPECT_FALSE(tableIDs().contains(dragged));
        }
    }
}

TEST_F(PlayTest, WhileDraggingTheSlotUnderThePointerAndTheTrashBandLightUp)
{
    MergeGameModel& t = dealt(userNotes(15));
    const QUuid id = *t.boardIDs[4];
    // The translation is a dummy: hover and trash targeting follow from the pointer's position
    // alone.
    auto move = [&](QPointF at) { t.handleDragChange(at, QSizeF(1, 1), id, 4, board()); };
    move(centre(4));
    EXPECT_EQ(t.draggedNoteID, id);
    EXPECT_EQ(t.hoveredSlot, std::nullopt) << "its own slot is no target";
    move(centre(1));
    EXPECT_EQ(t.hoveredSlot, 1);
    t.boardIDs[7].reset();
    move(centre(7));
    EXPECT_EQ(t.hoveredSlot, 7) << "an empty slot is marked although a release there snaps back";
    move(QPointF(200, 60));
    EXPECT_FALSE(t.isTrashTargeted) << "no frame reported yet";
    t.setTrashFrame(QRectF(150, 40, 220, 74));
    // The band is inclusive: 114 + 8 = 122 still counts, 122.5 does not.
    move(QPointF(200, 40 + 74 + 8));
    EXPECT_TRUE(t.isTrashTargeted);
    EXPECT_EQ(t.hoveredSlot, std::nullopt);
    move(QPointF(200, 40 + 74 + 8.5));
    EXPECT_FALSE(t.isTrashTargeted);
}

TEST_F(PlayTest, ADragWhileADiscardRunsIsIgnored)
{
    MergeGameModel& t = dealt(userNotes(15));
    t.setTrashFrame(QRectF(150, 40, 220, 74));
    const QUuid first = *t.boardIDs[0];
    const QUuid other = *t.boardIDs[2];
    t.discardCard(first);
    // Slot 1 holds a card, so this drag would end in a merge if it were accepted.
    t.handleDragChange(centre(1), QSizeF(5, 5), other, 2, board());
    EXPECT_FALSE(t.draggedNoteID);
    t.handleDragEnd(centre(1), other, 2, board());
    EXPECT_FALSE(t.isMerging) << "a refused drag ends with nothing";
    // This point lies inside the bar, so an accepted drag would discard the card. The direct call
    // after it is refused as well, because only one discard runs at a time.
    t.handleDragEnd(QPointF(200, 60), other, 2, board());
    t.discardCard(other);
    EXPECT_EQ(t.discardingNoteID, first);
    clock.advance(1);
    EXPECT_TRUE(t.boardIDs[2] == other);
}

TEST_F(PlayTest, AMergeReplacesBothCardsRevealsTheNewOneAndRefillsFromThePile)
{
    MergeGameModel& t = dealt(userNotes(15));
    const QUuid source = *t.boardIDs[4];
    const QUuid target = *t.boardIDs[1];
    const QUuid top = t.deckIDs.first();
    t.beginMerge(source, target);
    EXPECT_TRUE(t.mergePulse);
    // The merge lands 0.48 s after it begins; the two steps stop at 0.47 s and 0.4801 s, on either
    // side of it.
    clock.advance(0.47);
    EXPECT_TRUE(store->noteByID(source)) << "the cards lean together first";
    clock.advance(0.0101);
    ASSERT_TRUE(t.undoToken);
    const QUuid merged = t.undoToken->mergedNoteID;
    EXPECT_TRUE(store->noteByID(merged));
    EXPECT_FALSE(store->noteByID(source));
    EXPECT_FALSE(store->noteByID(target));
    // The merged card lies in the lower of the two slots, whichever of them held the source; the
    // pile's top card fills the other.
    EXPECT_EQ(t.boardIDs[1], merged);
    EXPECT_EQ(t.boardIDs[4], top);
    EXPECT_EQ(t.lastAutoFilledSlot, 4);
    EXPECT_EQ(t.revealSlot, 1);
    // Slots 4 and 1 are one row apart, so the new card starts half a step below its slot.
    EXPECT_EQ(t.revealStart, MergeGameModel::revealOffset(1, 4, 1, t.mergeCellStep));
    EXPECT_FALSE(t.isMerging);
    EXPECT_FALSE(t.mergePulse);
    EXPECT_TRUE(t.selectedIDs.isEmpty());
    EXPECT_EQ(t.mergedCount, 1);
    // The reveal lasts 1.3 s from the landing: it is still running at 1.29 s and over at 1.31 s.
    clock.advance(1.29);
    EXPECT_EQ(t.revealSlot, 1);
    clock.advance(0.02);
    EXPECT_EQ(t.revealSlot, std::nullopt);
    EXPECT_EQ(t.revealStart, QSizeF(0, 0));
    // Brings the time since the landing to 4.99 s, and the next step to 5.01 s.
    clock.advance(5 - 1.31 - 0.01);
    EXPECT_TRUE(t.undoToken);
    clock.advance(0.02);
    EXPECT_FALSE(t.undoToken) << "the offer lasts five seconds";
}

TEST_F(PlayTest, UndoPutsBothSourcesBackAndTheRefillOnTopOfThePile)
{
    MergeGameModel& t = dealt(userNotes(15));
    const QUuid source = *t.boardIDs[4];
    const QUuid target = *t.boardIDs[1];
    // A copy from before the merge: undo has to return the refill to the front, not just somewhere
    // in the pile.
    const QList<QUuid> pile = t.deckIDs;
    t.beginMerge(source, target);
    clock.advance(0.5);
    const QUuid merged = t.undoToken->mergedNoteID;
    clock.advance(1);
    ASSERT_TRUE(t.undoLastMerge());
    EXPECT_TRUE(store->noteByID(source));
    EXPECT_TRUE(store->noteByID(target));
    EXPECT_FALSE(store->noteByID(merged));
    EXPECT_EQ(t.deckIDs, pile);
    // The sources end up in exchanged places, since the source began in slot 4 and the merged card
    // lay in slot 1.
    EXPECT_EQ(t.boardIDs[1], source) << "the first source takes the merged card's slot";
    EXPECT_EQ(t.boardIDs[4], target);
    EXPECT_EQ(t.mergedCount, 0);
    EXPECT_FALSE(t.undoToken);
    EXPECT_FALSE(t.lastAutoFilledSlot);
    EXPECT_FALSE(t.undoLastMerge()) << "nothing is offered any more";
}

TEST_F(PlayTest, AMergeWithAnEmptyPileLeavesTheSecondSlotEmptyAndUndoFindsAFreeSlot)
{
    // Nine notes leave the pile empty, so nothing can refill the slot that the merge frees.
    MergeGameModel& t = dealt(userNotes(9), true);
    const QUuid source = *t.boardIDs[2];
    const QUuid target = *t.boardIDs[6];
    t.beginMerge(source, target);
    clock.advance(0.1);
    ASSERT_TRUE(t.undoToken);
    EXPECT_EQ(t.boardIDs[2], t.undoToken->mergedNoteID);
    EXPECT_EQ(t.revealSlot, std::nullopt) << "with reduce motion the card lies at rest at once";
    EXPECT_FALSE(t.boardIDs[6]);
    EXPECT_EQ(t.lastAutoFilledSlot, std::nullopt);
    ASSERT_TRUE(t.undoLastMerge());
    EXPECT_EQ(t.boardIDs[2], source);
    // No refilled slot was recorded, so undo has to look for an empty one for the second card;
    // slot 6 is the only one.
    EXPECT_EQ(t.boardIDs[6], target);
}

TEST_F(PlayTest, ASecondMergeRestartsTheOfferForItsToken)
{
    MergeGameModel& t = dealt(userNotes(15), true);
    t.beginMerge(*t.boardIDs[0], *t.boardIDs[1]);
    // The second merge begins at 3 s, while the first offer still has about two seconds to go.
    clock.advance(3);
    t.beginMerge(*t.boardIDs[3], *t.boardIDs[5]);
    clock.advance(0.1);
    const QUuid second = t.undoToken->mergedNoteID;
    EXPECT_EQ(t.mergedCount, 2);
    // Now at 8.0 s: the first offer would have ended by 5.1 s, and the second, counted from its
    // own landing, is just short of its end.
    clock.advance(4.9);
    ASSERT_TRUE(t.undoToken) << "the first offer's timer must not end the second";
    EXPECT_EQ(t.undoToken->mergedNoteID, second);
    clock.advance(0.2);
    EXPECT_FALSE(t.undoToken);
}

TEST_F(PlayTest, RefusedMergesLeaveTheCardsAndSayNothing)
{
    for (const bool recovery : {false, true}) {
        SCOPED_TRACE(recovery ? "recovery" : "trashed meanwhile");
        MergeGameModel& t = dealt(userNotes(15, recovery ? 100 : 1), true);
        const QUuid source = *t.boardIDs[0];
        const QUuid target = *t.boardIDs[1];
        t.beginMerge(source, target);
        // The refusal happens at the landing, not in beginMerge(): the change is made while the
        // cards are already leaning together.
        if (recovery)
            enterRecoveryMode();
        else
            store->trashNotes({target});
        // Taken after the trashing, so the comparison covers only what the merge itself does.
        const QList<NoteRecord> before = store->notes();
        clock.advance(0.1);
        EXPECT_EQ(store->notes(), before);
        EXPECT_EQ(t.boardIDs[0], source);
        // The slot keeps the id even when its note has been trashed; a refused merge does not tidy
        // the board.
        EXPECT_EQ(t.boardIDs[1], target);
        EXPECT_EQ(t.mergedCount, 0);
        EXPECT_FALSE(t.mergePulse);
        EXPECT_FALSE(t.isMerging);
        EXPECT_TRUE(t.selectedIDs.isEmpty());
        EXPECT_FALSE(t.undoToken);
    }
}

TEST_F(PlayTest, AnUndoRefusedInRecoveryModeChangesNothingAndTheBannerSaysSo)
{
    MergeGameModel& t = dealt(userNotes(15), true);
    t.beginMerge(*t.boardIDs[4], *t.boardIDs[1]);
    clock.advance(0.1);
    ASSERT_TRUE(t.undoToken);
    const auto board = t.boardIDs;
    const QList<QUuid> pile = t.deckIDs;
    enterRecoveryMode();
    const QList<NoteRecord> notes = store->notes();
    EXPECT_FALSE(t.undoLastMerge());
    EXPECT_EQ(store->notes(), notes);
    EXPECT_EQ(t.boardIDs, board);
    EXPECT_EQ(t.deckIDs, pile);
    EXPECT_EQ(t.mergedCount, 1);
    // The refilled slot stays recorded along with the token, so the refused attempt uses up
    // nothing that another undo needs.
    EXPECT_EQ(t.lastAutoFilledSlot, 4);
    EXPECT_TRUE(t.undoToken);
    EXPECT_TRUE(t.undoRefused);
    // A refused undo does not restart the five seconds, and the refusal mark goes away together
    // with the offer.
    clock.advance(5);
    EXPECT_FALSE(t.undoToken) << "the offer still ends on time";
    EXPECT_FALSE(t.undoRefused);
}

TEST_F(PlayTest, ADiscardTrashesTheNoteAndRefillsPastTrashedPileNotes)
{
    MergeGameModel& t = dealt(userNotes(15));
    const QUuid id = *t.boardIDs[3];
    // Selection and preview are set by hand so that the discard has something to clear in both.
    t.selectedIDs = {id};
    t.previewNote = store->noteByID(id);
    const QList<QUuid> pile = t.deckIDs;
    // The store loses these notes without the table being told, so the pile still lists their ids
    // when the refill draws.
    store->trashNotes({pile.at(0), pile.at(1)});
    t.discardCard(id);
    EXPECT_EQ(t.discardingNoteID, id);
    // A discard takes 0.34 s: 0.335 s is just before its end, 0.345 s just after.
    clock.advance(0.335);
    EXPECT_EQ(t.boardIDs[3], id);
    clock.advance(0.01);
    EXPECT_FALSE(t.discardingNoteID);
    EXPECT_FALSE(store->noteByID(id));
    EXPECT_TRUE(std::any_of(store->trashItems().begin(), store->trashItems().end(),
                            [&](const NoteTrashItem& item) { return item.note.id == id; }));
    settle();
    const auto trashFile = readWholeFile(dataFolder() + QStringLiteral("/trash-notes.json"));
    ASSERT_TRUE(trashFile);
    EXPECT_TRUE(QString::fromUtf8(*trashFile).contains(id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive));
    EXPECT_TRUE(t.selectedIDs.isEmpty());
    EXPECT_FALSE(t.previewNote);
    EXPECT_EQ(t.boardIDs[3], pile.at(2)) << "the first two pile notes are gone from the store";
    // The two stale ids are dropped for good, not put back, so three cards have left the pile for
    // one refill.
    EXPECT_EQ(t.deckIDs, pile.mid(3));
    // Only a merge records the slot it refilled, because undo needs it; a discard leaves the field
    // empty.
    EXPECT_EQ(t.lastAutoFilledSlot, std::nullopt);
}

TEST_F(PlayTest, WithReduceMotionADiscardEndsAfterSixtyMilliseconds)
{
    MergeGameModel& t = dealt(userNotes(9), true);
    const QUuid id = *t.boardIDs[0];
    t.discardCard(id);
    clock.advance(0.059);
    EXPECT_EQ(t.discardingNoteID, id);
    clock.advance(0.002);
    EXPECT_FALSE(t.discardingNoteID);
    EXPECT_FALSE(t.boardIDs[0]) << "an empty pile leaves the slot empty";
}

TEST_F(PlayTest, ADiscardRefusedByTheStoreStillTakesTheCardOffTheTable)
{
    MergeGameModel& t = dealt(userNotes(12), true);
    const QUuid id = *t.boardIDs[0];
    enterRecoveryMode();
    t.discardCard(id);
    clock.advance(0.1);
    EXPECT_TRUE(store->noteByID(id)) << "the note stays safe in the store";
    // Unlike a refused merge, which leaves its cards lying, a refused discard still removes the
    // card, and does not return it to the pile.
    EXPECT_FALSE(tableIDs().contains(id));
    EXPECT_FALSE(t.deckIDs.contains(id));
}

TEST_F(PlayTest, ThePracticeTableChangesOnlyItsCards)
{
    const QList<NoteRecord> notes = userNotes(12);
    MergeGameModel& t = dealt(notes, true, 0);
    const QList<NoteRecord> storeBefore = store->notes();
    const qint64 revision = store->localRevision();
    const QUuid gone = *t.boardIDs[0];
    t.discardCard(gone);
    clock.advance(0.1);
    // A practice batch has 15 cards, whatever the store holds, and the discard removes one of
    // them.
    EXPECT_EQ(t.practiceNotes.size(), 14);
    EXPECT_FALSE(t.cardNote(gone));

    const QUuid source = *t.boardIDs[1];
    const QUuid target = *t.boardIDs[2];
    t.beginMerge(source, target);
    clock.advance(0.1);
    ASSERT_TRUE(t.undoToken);
    // Two sources leave and one merged card arrives: 14 - 2 + 1 = 13.
    EXPECT_EQ(t.practiceNotes.size(), 13);
    EXPECT_TRUE(t.cardNote(t.undoToken->mergedNoteID));
    // A source that came back by other means is not added twice.
    t.practiceNotes.append(t.undoToken->originalNotes.first());
    ASSERT_TRUE(t.undoLastMerge());
    // With the source appended there were 14 cards; undo takes out the merged one and adds only
    // the target, which makes 14 again. Adding the source blindly would give 15.
    EXPECT_EQ(t.practiceNotes.size(), 14);
    EXPECT_EQ(std::count_if(t.practiceNotes.begin(), t.practiceNotes.end(),
                            [&](const NoteRecord& c) { return c.id == source; }), 1);
    EXPECT_TRUE(t.cardNote(target));
    settle();
    EXPECT_EQ(store->notes(), storeBefore);
    // An unchanged revision also rules out a change that was written and then taken back.
    EXPECT_EQ(store->localRevision(), revision);
}

TEST_F(PlayTest, ThePairBarGreetsPairsWithAnIdenticalTag)
{
    struct Case {
        QStringList a, b;
        bool shares;
    };
    // Tags must match character for character: a different case or a trailing space makes them
    // different, and two notes without tags share nothing.
    const Case cases[] = {
        {{QStringLiteral("旅行"), QStringLiteral("海边")}, {QStringLiteral("海边")}, true},
        {{QStringLiteral("Work")}, {QStringLiteral("work")}, false},
        {{QStringLiteral("海边 ")}, {QStringLiteral("海边")}, false},
        {{}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.join(u',').toStdString());
        MergeGameModel& t = dealt(QList<NoteRecord>{userNote(1, c.a), userNote(2, c.b)} + userNotes(7, 3));
        t.selectedIDs = {numberedID(1), numberedID(2)};
        EXPECT_EQ(t.selectionSharesTag(), c.shares);
    }
    MergeGameModel& t = dealt(QList<NoteRecord>{userNote(1, {QStringLiteral("x")}), userNote(2, {QStringLiteral("x")})} + userNotes(7, 3));
    t.selectedIDs = {numberedID(1), QUuid::createUuid()};
    EXPECT_FALSE(t.selectionSharesTag()) << "an id that no longer resolves";
}

TEST_F(PlayTest, SwapAvailabilityAndWhatASwapWithdraws)
{
    MergeGameModel& t = dealt(userNotes(12), true);
    EXPECT_TRUE(t.canSwap());
    // Merging costs one pile card: of the three left after dealing twelve notes, two remain, and
    // the store is down to eleven notes.
    t.beginMerge(*t.boardIDs[0], *t.boardIDs[1]);
    EXPECT_FALSE(t.canSwap()) << "not during a merge";
    clock.advance(0.1);
    ASSERT_TRUE(t.undoToken);
    // The candidates come from the store's review snapshot: let it see the merged note.
    rebuildSnapshot();
    t.swapTable();
    EXPECT_FALSE(t.undoToken);
    EXPECT_FALSE(t.canSwap()) << "not during a swap";
    clock.advance(0.1);
    EXPECT_FALSE(t.undoLastMerge());
    EXPECT_EQ(t.mergedCount, 1);
    // Eleven candidates are dealt again: nine on the board and two in the pile.
    EXPECT_EQ(tableIDs().size(), 9);
    EXPECT_EQ(t.deckIDs.size(), 2);
    EXPECT_TRUE(t.canSwap());

    // The pile's one note went elsewhere: nine candidates are left, and the pile ends empty.
    MergeGameModel& few = dealt(userNotes(10, 100), true);
    ASSERT_EQ(few.deckIDs.size(), 1);
    // The pile still lists the trashed id, so the swap is allowed to start; only the new deal
    // finds that nothing is left over.
    store->trashNotes({few.deckIDs.first()});
    few.swapTable();
    clock.advance(0.1);
    EXPECT_TRUE(few.deckIDs.isEmpty());
    EXPECT_EQ(tableIDs().size(), 9);
    EXPECT_FALSE(few.canSwap()) << "an empty pile outside practice mode";

    MergeGameModel& practice = dealt(userNotes(3, 200), true, 0);
    // In practice mode an empty pile does not block a swap, because the swap brings in the next
    // batch.
    practice.deckIDs.clear();
    EXPECT_TRUE(practice.canSwap());
    practice.swapTable();
    clock.advance(0.1);
    EXPECT_EQ(practice.practiceBatchIndex, 1);
}

TEST_F(PlayTest, ClosingTheTableDuringTheMergeWaitStillMerges)
{
    MergeGameModel& t = dealt(userNotes(12));
    const QUuid source = *t.boardIDs[0];
    const QUuid target = *t.boardIDs[1];
    t.beginMerge(source, target);
    clock.advance(0.2);
    // At 0.2 s the merge is still waiting for its landing at 0.48 s. It must reach the store
    // although the model is gone by then, so completing it cannot depend on the table staying
    // alive.
    table.reset();
    clock.advance(0.5);
    EXPECT_FALSE(store->noteByID(source));
    EXPECT_FALSE(store->noteByID(target));
    // 12 - 2 + 1 = 11 also shows that the merge was made once.
    EXPECT_EQ(store->notes().size(), 11);
}

} // namespace
} // namespace pinwharf::test
