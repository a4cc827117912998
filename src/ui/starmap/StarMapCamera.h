#pragma once

#include <QtCore/QPointF>
#include <QtCore/QSizeF>

#include <optional>

namespace pinwharf {

/// The camera rules of the star map: a 1000-point square canvas seen at a scale and an offset (zero puts the
/// canvas centre at the viewport centre). Pure functions; the map's state calls them with its own values.
namespace StarMapCamera {

inline constexpr double kCanvasSize = 1000;
inline constexpr double kMaximumScale = 2.5;
inline constexpr double kMinimumScale = 0.7;

/// The scale that fits the canvas into the viewport less 14 points a side, within [0.28, 0.7]; 0.36 for an
/// empty viewport. 800×600 → 0.572.
[[nodiscard]] double fittingScale(QSizeF viewportSize);
/// The fitting scale while the journey completion is presented, 0.7 otherwise.
[[nodiscard]] double lowerScaleBound(bool isPresentingCompletion, QSizeF viewportSize);
/// At or below the lower bound → the lower bound; otherwise at most 2.5.
[[nodiscard]] double clampScale(double scale, double lowerBound);
/// max(1000 × scale × 0.38, 190): 380 at scale 1, 190 at 0.5 and below.
[[nodiscard]] double offsetLimit(double scale);
/// Each component clamped to ± `offsetLimit(scale)`.
[[nodiscard]] QSizeF clampOffset(QSizeF offset, double scale);

struct CameraPosition {
    double scale = 1;
    QSizeF offset;
    friend bool operator==(const CameraPosition&, const CameraPosition&) = default;
};

/// The camera after zooming by `factor` about `anchor` (view coordinates; none: the view's centre), which
/// stays over the same canvas point unless the offset clamp cuts in. None when the scale would not change.
[[nodiscard]] std::optional<CameraPosition> zoom(CameraPosition settled, double factor, std::optional<QPointF> anchor,
                                                 QSizeF viewportSize, double lowerBound);

/// The offset that keeps a pinch's start anchor (a unit point of the canvas) in place.
[[nodiscard]] QSizeF magnificationAnchorOffset(double settledScale, double magnification, QPointF anchor,
                                               double lowerBound);

/// The scale drawn: settled × gesture, within [lower bound, 2.5].
[[nodiscard]] double effectiveScale(double settledScale, double gestureScale, double lowerBound);
[[nodiscard]] QSizeF effectiveOffset(QSizeF settledOffset, QSizeF gestureOffset, QSizeF gestureMagnificationOffset);

} // namespace StarMapCamera

} // namespace pinwharf
