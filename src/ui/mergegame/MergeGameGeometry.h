#pragma once

#include <QtCore/QPointF>
#include <QtCore/QUuid>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QTransform>

#include <array>
#include <optional>

namespace pinwharf {

class MergeGameModel;

/// The board's grid in table coordinates, derived from the board area's frame on every layout.
/// Example: a 380 × 493 area gives 117.33 × 155 cards and a pitch of 131.33 × 169.
struct MergeBoardGeometry {
    QSizeF cardSize;
    QSizeF inset;
    QRectF frame;

    [[nodiscard]] static MergeBoardGeometry fromFrame(const QRectF& boardFrame);
    /// Slot 0 top left, row by row.
    [[nodiscard]] QRectF slotRect(int slot) const;
    /// Distance between the origins of neighbouring slots.
    [[nodiscard]] QSizeF pitch() const;
    /// Centre of the drawn pile card 16 below the board's bottom left corner.
    [[nodiscard]] QPointF pileCentre() const;
    /// The slot whose rect holds `point`, or -1.
    [[nodiscard]] int slotAt(QPointF point) const;
};

/// A card's hover and selection look as drawn: its resting scale, lift (negative: up) and ring width, and how far
/// its two badges are shown (0 to 1) with the order number the order badge shows.
struct MergeCardDrawnLook {
    double restingScale = 1;
    double lift = 0;
    double ring = 0;
    double orderBadge = 0;
    int order = 0;
    double mergeBadge = 0;
    /// The hover-only preview button, 0 hidden … 1 shown.
    double previewButton = 0;
    /// The card these values follow (a slot's new card is drawn by the state until they catch up).
    std::optional<QUuid> id;
};

/// The values the view draws now, which trail the stored ones while they animate.
struct MergeDrawnValues {
    std::array<double, 9> dealProgress{1, 1, 1, 1, 1, 1, 1, 1, 1};
    double revealPop = 1;
    double revealShine = 1;
    /// The discarded card's flight into the trash, 0 at its start.
    double discardProgress = 1;
    /// Where the drag had carried the discarded card when it was let go.
    QSizeF discardFrom{0, 0};
    /// The swap's exit, 0 at rest to 1 gone; none follows `isSwapping` at once.
    std::optional<double> swapProgress;
    /// The merge pulse, 0 apart to 1 leaning together, with each slot's full pull and tilt taken when it began
    /// (they outlive the selection while a refused pair eases back); none follows `mergePulse` at once.
    std::optional<double> mergePulse;
    std::array<QPointF, 9> pulsePull{};
    std::array<double, 9> pulseTilt{};
    /// A card flying back after a drag: its slot, where it was let go and the share of that still left (1 → 0).
    int snapSlot = -1;
    QSizeF snapFrom{0, 0};
    double snapBack = 0;
    /// Each slot's card look; none draws the state's at once.
    std::optional<std::array<MergeCardDrawnLook, 9>> cardLooks;
};

/// Degrees a card has while dealt into `slot` at rest-progress 0.
[[nodiscard]] double mergeDealTiltAt(int slot);
[[nodiscard]] double mergeDealTilt(const MergeGameModel& model, int slot, double progress);
/// Half the pitch towards the selected partner while the merge pulse runs.
[[nodiscard]] QPointF mergePulseOffset(const MergeGameModel& model, int slot, QSizeF cardSize);
[[nodiscard]] double mergePulseTilt(const MergeGameModel& model, int slot);
/// Where a discarded card's centre flies: above the trash area, else above the board's middle.
[[nodiscard]] QPointF mergeDiscardTarget(const MergeGameModel& model, const MergeBoardGeometry& geometry);
/// Drawing order of a slot; `progress` is the drawn deal progress of the slot.
[[nodiscard]] int mergeSlotZIndex(const MergeGameModel& model, int slot, double progress);
/// Order of the card within its slot.
[[nodiscard]] int mergeCardZIndex(const MergeGameModel& model, int slot, double progress);

/// A card's placement: the painter transform from table coordinates of its slot rect, and its opacity.
struct MergeCardPose {
    QTransform transform;
    double opacity = 1;
    /// The reveal's scale of the face (pop), for the sweep.
    double revealScale = 1;
};
/// The slot's transform stack (deal, reveal offset, merge pulse, swap, drag, discard), inside out, plus the
/// card's own lift (negative: up).
[[nodiscard]] MergeCardPose mergeCardPose(const MergeGameModel& model, int slot, const MergeBoardGeometry& geometry,
                                          const MergeDrawnValues& drawn, double lift);

} // namespace pinwharf
