/*
 * Checks the layout functions of the merge table against numbers worked out by hand: slot
 * rectangles, stacking order, and the offset, tilt and opacity a card is drawn with. Where a model
 * is needed, nine notes are dealt onto a real one, its public fields are set directly to the
 * wanted state, and the free functions are asked for the result, so no widget and no clock step
 * takes part. States build up within a test, so the order of its lines matters. The card face
 * curves at the end need no table.
 */
#include "MergeGameFixture.h"

#include "ui/mergegame/MergeCardVisuals.h"
#include "ui/mergegame/MergeGameGeometry.h"

namespace pinwharf::test {
namespace {

class GeometryTest : public MergeGameFixture {
protected:
    void SetUp() override
    {
        // Nine notes fill the nine slots exactly, so each boardIDs entry can be dereferenced and
        // the pile stays empty.
        openNotes(userNotes(9));
        makeTable(std::nullopt, false);
        table->dealOpeningHand();
    }
};

TEST_F(GeometryTest, SlotRectsAndPitchFollowTheBoardArea)
{
    struct Case {
        QRectF frame;
        QSizeF card;
        QRectF slot4;
        QRectF slot8;
    };
    // With a gap of 14 between cards, a third of the rest is the card: (364 - 28) / 3 = 112 and
    // (493 - 28) / 3 = 155. Slot 4 is column 1, row 1 counted from 0, one pitch of (126, 169) from
    // the frame's corner; slot 8 is two pitches away.
    const Case cases[] = {
        {QRectF(26, 100, 364, 493), QSizeF(112, 155), QRectF(26 + 126, 100 + 169, 112, 155),
         QRectF(26 + 252, 100 + 338, 112, 155)},
        {QRectF(0, 0, 1008, 328), QSizeF(326.666, 100), QRectF(340.666, 114, 326.666, 100),
         QRectF(681.333, 228, 326.666, 100)},
    };
    for (const Case& c : cases) {
        const MergeBoardGeometry g = MergeBoardGeometry::fromFrame(c.frame);
        EXPECT_NEAR(g.cardSize.width(), c.card.width(), 0.01);
        EXPECT_NEAR(g.cardSize.height(), c.card.height(), 0.01);
        EXPECT_NEAR(g.pitch().width(), c.card.width() + 14, 0.01);
        for (auto [slot, expected] : {std::pair{4, c.slot4}, std::pair{8, c.slot8}}) {
            const QRectF r = g.slotRect(slot);
            EXPECT_NEAR(r.x(), expected.x(), 0.01) << slot;
            EXPECT_NEAR(r.y(), expected.y(), 0.01) << slot;
        }
        EXPECT_EQ(g.slotRect(0).topLeft(), c.frame.topLeft());
        EXPECT_EQ(g.pileCentre(), QPointF(c.frame.left() + 23, c.frame.bottom() + 47));
        EXPECT_EQ(g.slotAt(g.slotRect(5).center()), 5);
        EXPECT_EQ(g.slotAt(g.slotRect(0).bottomRight() + QPointF(7, 0)), -1) << "the gap belongs to no slot";
    }
}

TEST_F(GeometryTest, SlotDrawingOrderTakesTheFirstRuleThatMatches)
{
    MergeGameModel& t = *table;
    const QUuid a = *t.boardIDs[0];
    const QUuid b = *t.boardIDs[1];
    t.boardIDs[8].reset();
    EXPECT_EQ(mergeSlotZIndex(t, 8, 1), 0);
    EXPECT_EQ(mergeSlotZIndex(t, 2, 1), 1);
    // A progress of 0.999 already counts as dealt. Just below it the order becomes 100 plus the
    // slot, here 102, so cards in flight stack by slot number.
    EXPECT_EQ(mergeSlotZIndex(t, 2, 0.999), 1);
    EXPECT_EQ(mergeSlotZIndex(t, 2, 0.998), 102);
    t.selectedIDs = {a, b};
    EXPECT_EQ(mergeSlotZIndex(t, 0, 1), 10);
    // A card still being dealt outranks its own selection: 100 + 0 instead of 10.
    EXPECT_EQ(mergeSlotZIndex(t, 0, 0.5), 100);
    // From here on the earlier states stay set while new ones are added, so each expected number
    // also proves that the newer rule is tried before the older ones.
    t.hoveredSlot = 0;
    EXPECT_EQ(mergeSlotZIndex(t, 0, 1), 1500);
    t.draggedNoteID = a;
    EXPECT_EQ(mergeSlotZIndex(t, 0, 1), 2000) << "the dragged card keeps its order over its own hovered slot";
    t.isMerging = true;
    EXPECT_EQ(mergeSlotZIndex(t, 0, 1), 3000);
    t.revealSlot = 0;
    EXPECT_EQ(mergeSlotZIndex(t, 0, 1), 3500);
    t.discardingNoteID = a;
    EXPECT_EQ(mergeSlotZIndex(t, 0, 1), 4000);
    // A slot whose id no longer resolves still ranks by its id.
    store->trashNotes({*t.boardIDs[3]});
    EXPECT_EQ(mergeSlotZIndex(t, 3, 1), 1);
}

TEST_F(GeometryTest, TheMergePulsePullsPartnersHalfwayAndTiltsThem)
{
    MergeGameModel& t = *table;
    const QSizeF card(112, 155);
    auto pulse = [&](int first, int second) {
        t.selectedIDs = {*t.boardIDs[size_t(first)], *t.boardIDs[size_t(second)]};
        t.mergePulse = true;
        return std::pair{mergePulseOffset(t, first, card), mergePulseOffset(t, second, card)};
    };
    // Each card covers half the way to its partner, measured in pitches: one column gives 126 / 2
    // = 63, one row 169 / 2 = 84.5. Slots 2 and 6 are two columns and two rows apart, which makes
    // a whole pitch each way.
    EXPECT_EQ(pulse(0, 1), (std::pair{QPointF(63, 0), QPointF(-63, 0)}));
    EXPECT_EQ(pulse(1, 4), (std::pair{QPointF(0, 84.5), QPointF(0, -84.5)}));
    EXPECT_EQ(pulse(2, 6), (std::pair{QPointF(-126, 169), QPointF(126, -169)}));
    EXPECT_EQ(mergePulseTilt(t, 2), -3.5);
    EXPECT_EQ(mergePulseTilt(t, 6), 3.5);
    EXPECT_EQ(mergePulseTilt(t, 0), 0);

    // A lone selected card has no partner to lean towards, so its offset is zero, while the tilt
    // depends only on its place in the selection.
    t.selectedIDs = {*t.boardIDs[4]};
    EXPECT_EQ(mergePulseOffset(t, 4, card), QPointF());
    EXPECT_EQ(mergePulseTilt(t, 4), -3.5);
    t.mergePulse = false;
    EXPECT_EQ(mergePulseTilt(t, 4), 0);
}

TEST_F(GeometryTest, WithReduceMotionADealingCardIsFullSizeInPlaceAndOpaque)
{
    MergeGameModel& t = *table;
    const MergeBoardGeometry g = MergeBoardGeometry::fromFrame(QRectF(26, 100, 364, 493));
    MergeDrawnValues drawn;
    drawn.dealProgress[3] = 0;
    const MergeCardPose moving = mergeCardPose(t, 3, g, drawn, 0);
    EXPECT_NEAR(moving.opacity, 0.88, 1e-9);
    EXPECT_NE(moving.transform.map(g.slotRect(3).center()), g.slotRect(3).center());
    // At progress 0 the card's centre lies on the pile.
    const QPointF atPile = moving.transform.map(g.slotRect(3).center());
    EXPECT_NEAR(atPile.x(), g.pileCentre().x(), 0.5);
    EXPECT_NEAR(atPile.y(), g.pileCentre().y(), 0.5);

    t.reduceMotion = true;
    // The drawn progress is still 0 here; reduce motion overrides it rather than relying on the
    // caller to pass 1.
    const MergeCardPose still = mergeCardPose(t, 3, g, drawn, 0);
    EXPECT_TRUE(still.transform.isIdentity());
    EXPECT_EQ(still.opacity, 1.0);
    EXPECT_EQ(mergeDealTilt(t, 3, 0), 0);
    t.reduceMotion = false;
    EXPECT_EQ(mergeDealTilt(t, 3, 0), -6);
    // The tilt shrinks with the progress: -6 * (1 - 0.5) = -3.
    EXPECT_EQ(mergeDealTilt(t, 3, 0.5), -3);
}

TEST_F(GeometryTest, DiscardedCardsFlyToTheTrashOrAboveTheBoardsMiddle)
{
    MergeGameModel& t = *table;
    const MergeBoardGeometry g = MergeBoardGeometry::fromFrame(QRectF(26, 100, 364, 493));
    // Without a trash frame the target is the board's middle, 26 + 364 / 2 = 208, at 0.18 card
    // heights (27.9) above y = 0. With a frame it is the bar's middle, 300 + 200 / 2 = 400, at the
    // same distance above the bar's top.
    EXPECT_EQ(mergeDiscardTarget(t, g), QPointF(208, -0.18 * 155));
    t.trashFrameInTable = QRectF(300, 76, 200, 80);
    EXPECT_EQ(mergeDiscardTarget(t, g), QPointF(400, 76 - 0.18 * 155));
    t.discardingNoteID = t.boardIDs[4];
    // Default drawn values carry no running discard, and the pose is then the finished one: at the
    // target and fully transparent.
    const MergeCardPose pose = mergeCardPose(t, 4, g, MergeDrawnValues{}, 0);
    EXPECT_EQ(pose.opacity, 0);
    const QPointF centre = pose.transform.map(g.slotRect(4).center());
    EXPECT_NEAR(centre.x(), 400, 0.01);
    EXPECT_NEAR(centre.y(), 76 - 0.18 * 155, 0.01);
}

TEST(MergeCardVisualsTest, FacePopSweepAndBurstFollowTheirCurves)
{
    EXPECT_NEAR(mergeCardFaceScale(0, 1), 0.82, 1e-9);
    // A straight line from 0.82 to 1 would be at 0.91 here, so the pop overshoots before it
    // settles on the scale given as second argument. Progress below 0 is clamped to 0.
    EXPECT_NEAR(mergeCardFaceScale(0.5, 1), 1.21, 1e-9);
    EXPECT_NEAR(mergeCardFaceScale(1, 1), 1.0, 1e-9);
    EXPECT_NEAR(mergeCardFaceScale(1, 1.04), 1.04, 1e-9);
    EXPECT_NEAR(mergeCardFaceScale(-2, 1), 0.82, 1e-9);

    EXPECT_FALSE(mergeShineSweepVisible(0.5, 0.2));
    EXPECT_FALSE(mergeShineSweepVisible(0.5, 0.95));
    EXPECT_TRUE(mergeShineSweepVisible(0.5, 0.5));
    EXPECT_TRUE(mergeShineSweepVisible(1.0, 0.5));
    EXPECT_FALSE(mergeRevealActive(1, 1));
    EXPECT_TRUE(mergeRevealActive(0.9985, 1));

    EXPECT_NEAR(mergeBurstOpacity(0.18), 1, 1e-9);
    // The burst is half in at 0.09, full at 0.18 and gone at 1; the reveal is half in at 0.2 and
    // full at 0.4.
    EXPECT_NEAR(mergeBurstOpacity(0.09), 0.5, 1e-9);
    EXPECT_NEAR(mergeBurstOpacity(1), 0, 1e-9);
    EXPECT_NEAR(mergeRevealOpacity(0.2), 0.5, 1e-9);
    EXPECT_EQ(mergeRevealOpacity(0.4), 1);
}

} // namespace
} // namespace pinwharf::test
