/*
 * Turns the board's frame and the model's state into slot rectangles, drawing orders and a
 * transform with opacity for each card. MergeBoardGeometry lays out the 3 by 3 grid, and
 * mergeCardPose stacks every movement a card can be in on top of its slot. Nothing is stored here:
 * animated values arrive in MergeDrawnValues, and where an optional one is absent the model's
 * state applies at full strength. QTransform products apply the left factor first, so in
 * mergeCardPose each `t *=` acts after all earlier steps and their order matters.
 */
#include "ui/mergegame/MergeGameGeometry.h"

#include "ui/mergegame/MergeCardVisuals.h"
#include "ui/mergegame/MergeGameModel.h"

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

constexpr std::array<double, 9> kMergeDealTilts{-8, -5, -2, -6, -3, 2, -5, -1, 4};

QTransform mergeAbout(QPointF centre, const QTransform& t)
{
    // Moves the centre to the origin, applies t and moves back, so the centre stays fixed. The
    // turn about the Y axis needs this too, as its perspective depends on the distance from the
    // origin.
    return QTransform::fromTranslate(-centre.x(), -centre.y()) * t * QTransform::fromTranslate(centre.x(), centre.y());
}

QTransform mergeRotateAbout(QPointF centre, double degrees)
{
    return mergeAbout(centre, QTransform().rotate(degrees));
}

QTransform mergeScaleAbout(QPointF centre, double s)
{
    return mergeAbout(centre, QTransform::fromScale(s, s));
}

int mergeSlotOf(const MergeGameModel& model, const QUuid& id)
{
    // Board entries are optional, and an empty one never equals an id, so vacant slots are passed
    // over.
    for (int i = 0; i < MergeGameModel::kSlotCount; ++i)
        if (model.boardIDs[size_t(i)] == id)
            return i;
    return -1;
}

} // namespace

MergeBoardGeometry MergeBoardGeometry::fromFrame(const QRectF& boardFrame)
{
    const double gap = MergeGameModel::gridSpacing;
    MergeBoardGeometry g;
    g.frame = boardFrame;
    // Two gaps separate three cards. A frame smaller than the gaps gives size 0, not a negative
    // one.
    g.cardSize = QSizeF(std::max(0.0, (boardFrame.width() - 2 * gap) / 3), std::max(0.0, (boardFrame.height() - 2 * gap) / 3));
    // The cards already fill the frame, so the inset comes out as 0 apart from rounding.
    g.inset = QSizeF(std::max(0.0, (boardFrame.width() - (3 * g.cardSize.width() + 2 * gap)) / 2),
                     std::max(0.0, (boardFrame.height() - (3 * g.cardSize.height() + 2 * gap)) / 2));
    return g;
}

QRectF MergeBoardGeometry::slotRect(int slot) const
{
    // With a 380 × 493 frame at the origin, slot 5 is column 2, row 1 and starts at (262.67, 169).
    // The slot is not range-checked.
    const int column = slot % 3;
    const int row = slot / 3;
    const QSizeF step = pitch();
    return QRectF(QPointF(frame.left() + inset.width() + column * step.width(),
                          frame.top() + inset.height() + row * step.height()),
                  cardSize);
}

QSizeF MergeBoardGeometry::pitch() const
{
    return QSizeF(cardSize.width() + MergeGameModel::gridSpacing, cardSize.height() + MergeGameModel::gridSpacing);
}

QPointF MergeBoardGeometry::pileCentre() const
{
    // The 16 equals the footer row's top margin, so a change there has to be repeated here. A 380
    // × 493 frame at the origin gives (23, 540).
    return QPointF(frame.left() + 23, frame.bottom() + 16 + 31);
}

int MergeBoardGeometry::slotAt(QPointF point) const
{
    // The gaps belong to no slot, so a point between two cards yields -1.
    for (int i = 0; i < MergeGameModel::kSlotCount; ++i)
        if (slotRect(i).contains(point))
            return i;
    return -1;
}

double mergeDealTiltAt(int slot)
{
    return kMergeDealTilts[size_t(std::clamp(slot, 0, 8))];
}

double mergeDealTilt(const MergeGameModel& model, int slot, double progress)
{
    // The tilt runs out as the card arrives: slot 0 has -8 degrees at progress 0, -4 at 0.5 and
    // none at 1.
    return model.reduceMotion ? 0.0 : mergeDealTiltAt(slot) * (1 - progress);
}

QPointF mergePulseOffset(const MergeGameModel& model, int slot, QSizeF cardSize)
{
    const std::optional<QUuid>& id = model.boardIDs[size_t(slot)];
    // The test for an empty slot precedes the dereference in contains(), so keep this order.
    if (model.reduceMotion || !model.mergePulse || !id || !model.selectedIDs.contains(*id))
        return {};
    const auto partner = std::find_if(model.selectedIDs.begin(), model.selectedIDs.end(),
                                      [&](const QUuid& other) { return other != *id; });
    if (partner == model.selectedIDs.end())
        return {};
    // A partner that is selected but no longer on the board gives no direction to lean, hence no
    // offset.
    const int partnerSlot = mergeSlotOf(model, *partner);
    if (partnerSlot < 0)
        return {};
    const double gap = MergeGameModel::gridSpacing;
    // Each card covers half the way, so both centres meet at the midpoint. With a pitch of 131.33
    // × 169, slot 0 paired with slot 5 moves by (131.33, 84.5) and slot 5 by the opposite.
    return QPointF((cardSize.width() + gap) * (partnerSlot % 3 - slot % 3) * 0.5,
                   (cardSize.height() + gap) * (partnerSlot / 3 - slot / 3) * 0.5);
}

double mergePulseTilt(const MergeGameModel& model, int slot)
{
    const std::optional<QUuid>& id = model.boardIDs[size_t(slot)];
    if (model.reduceMotion || !model.mergePulse || !id || !model.selectedIDs.contains(*id))
        return 0;
    // The card selected first leans left and the other right.
    return model.selectedIDs.first() == *id ? -3.5 : 3.5;
}

QPointF mergeDiscardTarget(const MergeGameModel& model, const MergeBoardGeometry& geometry)
{
    // The discard ends at scale 0.28, a half height of 0.14 cards, so a centre 0.18 above the
    // trash leaves the shrunken card just clear of it.
    const double above = 0.18 * geometry.cardSize.height();
    if (model.trashFrameInTable)
        return QPointF(model.trashFrameInTable->center().x(), model.trashFrameInTable->top() - above);
    // Without a trash frame the card leaves past the table's top edge, y = 0, not the board's.
    return QPointF(geometry.frame.center().x(), -above);
}

// The first match wins, so the tests run from the highest layer to the lowest: a card both hovered
// and selected gets 1500, not 10. Cards still being dealt lie above resting ones and, among
// themselves, in slot order, so slot 3 gets 103.
int mergeSlotZIndex(const MergeGameModel& model, int slot, double progress)
{
    const std::optional<QUuid>& id = model.boardIDs[size_t(slot)];
    if (!id)
        return 0;
    if (model.discardingNoteID == *id)
        return 4000;
    if (model.revealSlot == slot)
        return 3500;
    if (model.isMerging && model.selectedIDs.contains(*id))
        return 3000;
    if (model.draggedNoteID == *id)
        return 2000;
    if (model.hoveredSlot == slot)
        return 1500;
    if (progress < 0.999)
        return 100 + slot;
    if (model.selectedIDs.contains(*id))
        return 10;
    return 1;
}

// Unlike mergeSlotZIndex, an empty slot gets no early exit here, so each test checks id before
// dereferencing it.
int mergeCardZIndex(const MergeGameModel& model, int slot, double progress)
{
    const std::optional<QUuid>& id = model.boardIDs[size_t(slot)];
    if (id && model.discardingNoteID == *id)
        return 40;
    if (id && model.draggedNoteID == *id)
        return 35;
    if (progress < 0.999)
        return 20 + slot;
    if (id && model.selectedIDs.contains(*id))
        return 2;
    return 1;
}

MergeCardPose mergeCardPose(const MergeGameModel& model, int slot, const MergeBoardGeometry& geometry,
                            const MergeDrawnValues& drawn, double lift)
{
    const QRectF rect = geometry.slotRect(slot);
    const QPointF c = rect.center();
    const double p = drawn.dealProgress[size_t(slot)];
    const bool reduce = model.reduceMotion;
    const std::optional<QUuid>& id = model.boardIDs[size_t(slot)];
    const bool dragged = id && model.draggedNoteID == *id;
    const bool discarding = id && model.discardingNoteID == *id;

    MergeCardPose pose;
    QTransform t;
    // The cell's own lift comes first: it belongs to the card, inside every slot transform.
    t *= QTransform::fromTranslate(0, lift);
    // 1-5: the deal.
    if (!reduce) {
        // Size and turn both settle at p = 1. With reduced motion they are skipped, as is the
        // flight from the pile, and mergeDealTilt returns 0, so the deal moves nothing.
        t *= mergeScaleAbout(c, 0.46 + 0.54 * p);
        t *= mergeAbout(c, QTransform().rotate(-38.0 * (1 - p), Qt::YAxis));
    }
    t *= mergeRotateAbout(c, mergeDealTilt(model, slot, p));
    if (!reduce) {
        // Scaling and turning left the centre at c, so at p = 0 this shift puts it exactly on the
        // pile.
        const QPointF toPile = geometry.pileCentre() - c;
        t *= QTransform::fromTranslate((1 - p) * toPile.x(), (1 - p) * toPile.y());
    }
    pose.opacity = reduce ? 1.0 : 0.88 + 0.12 * p;
    // 6: the reveal of a merged card.
    if (model.revealSlot == slot) {
        const double pop = std::clamp(drawn.revealPop, 0.0, 1.0);
        pose.opacity *= mergeRevealOpacity(pop);
        // The face scale is only handed back in the pose, not multiplied into the transform, so
        // the caller has to apply it.
        pose.revealScale = mergeCardFaceScale(pop, 1.0);
        t *= QTransform::fromTranslate((1 - pop) * model.revealStart.width(), (1 - pop) * model.revealStart.height());
    }
    // 7-8: the merge pulse.
    const QPointF pull = drawn.mergePulse ? drawn.pulsePull[size_t(slot)] * *drawn.mergePulse
                                          : mergePulseOffset(model, slot, geometry.cardSize);
    // While a pulse is animated, the pull captured at its start is scaled: (131.33, 84.5) at 0.5
    // moves the card by (65.67, 42.25). The live selection is consulted only without an animated
    // value.
    t *= QTransform::fromTranslate(pull.x(), pull.y());
    t *= mergeRotateAbout(c, drawn.mergePulse ? drawn.pulseTilt[size_t(slot)] * *drawn.mergePulse
                                              : mergePulseTilt(model, slot));
    // 9-10: the swap: the cards shrink to 0.18 as they fade.
    const double swap = drawn.swapProgress.value_or(model.isSwapping ? 1.0 : 0.0);
    // Halfway through, the card has scale 0.59 and half its opacity. The clamp keeps the opacity
    // factor in range if the animation overshoots.
    if (swap > 0) {
        t *= mergeScaleAbout(c, 1 - 0.82 * swap);
        pose.opacity *= std::clamp(1 - swap, 0.0, 1.0);
    }
    // 11-12: the drag, or the flight back to the slot after one.
    if (!dragged && drawn.snapSlot == slot && drawn.snapBack != 0)
        t *= QTransform::fromTranslate(drawn.snapFrom.width() * drawn.snapBack, drawn.snapFrom.height() * drawn.snapBack);
    // The flight back above excludes a dragged card, so one picked up again in mid-flight is not
    // displaced twice.
    if (dragged) {
        t *= QTransform::fromTranslate(model.dragTranslation.width(), model.dragTranslation.height());
        t *= mergeRotateAbout(c, -1.5);
    }
    // 13-16: the discard.
    if (discarding) {
        const double d = std::clamp(drawn.discardProgress, 0.0, 1.0);
        // At d = 0 the card is still where it was let go; that offset fades while the flight to
        // the target grows. Reduced motion drops the flight, leaving the fading offset and
        // opacity.
        t *= QTransform::fromTranslate((1 - d) * drawn.discardFrom.width(), (1 - d) * drawn.discardFrom.height());
        if (!reduce) {
            const QPointF to = (mergeDiscardTarget(model, geometry) - c) * d;
            t *= QTransform::fromTranslate(to.x(), to.y());
            // The pivot travels with the flight, so shrinking and turning do not pull the card off
            // its course. At d = 1 its centre is on the target, at scale 0.28 and turned 10
            // degrees.
            t *= mergeScaleAbout(c + to, 1 - 0.72 * d);
            t *= mergeRotateAbout(c + to, 10 * d);
        }
        pose.opacity *= 1 - d;
    }
    pose.transform = t;
    return pose;
}

} // namespace pinwharf
