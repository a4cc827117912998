#pragma once

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QLinearGradient>

class QPainter;

namespace pinwharf {

/// The merge table's palette.
namespace MergePalette {
inline const QColor mergeGold{233, 198, 122};
inline const QColor mergeGoldLight{249, 227, 162};
inline const QColor mergeGoldDeep{201, 150, 58};
inline const QColor mergeInk{59, 42, 8};
/// Top leading to bottom trailing of `rect`: light, (226, 182, 90), deep.
[[nodiscard]] QLinearGradient mergeGoldGradient(const QRectF& rect);
/// One of the six tint pairs (index 5 is the neutral one), top leading to bottom trailing of `rect`.
[[nodiscard]] QLinearGradient tintGradient(int index, const QRectF& rect);
} // namespace MergePalette

/// Scale of a card face at `pop` (clamped to 0…1): 0.82 at 0, about 1.21 at 0.5, 1 at 1, times `restingScale`.
[[nodiscard]] double mergeCardFaceScale(double pop, double restingScale);
/// Opacity of a revealed card: min(1, 2.5 × pop).
[[nodiscard]] double mergeRevealOpacity(double pop);
/// The reveal draws its sweep and burst while pop or shine is short of 0.999.
[[nodiscard]] bool mergeRevealActive(double pop, double shine);
/// The shine band crosses the card while 0.2 < shine < 0.95 of an active reveal.
[[nodiscard]] bool mergeShineSweepVisible(double pop, double shine);
/// Burst opacity at progress d: rises to 1 at 0.18, fades out by 1.
[[nodiscard]] double mergeBurstOpacity(double progress);

/// The card's surface (reduce-transparency form: no material, opaque tint), sheen, border and gold ring.
void paintMergeGlassSurface(QPainter& painter, const QRectF& rect, double cornerRadius, int tintIndex,
                            double selectionWidth);
/// Glow and sixteen rays around `centre`, at burst progress `progress`.
void paintMergeBurst(QPainter& painter, QPointF centre, double progress);
/// The shine band over a card of `rect` (already clipped by the caller), at shine progress `shine`.
void paintMergeShineSweep(QPainter& painter, const QRectF& rect, double shine);
/// Dashed rounded outline with a faint plus.
void paintMergeEmptySlot(QPainter& painter, const QRectF& rect);

} // namespace pinwharf
