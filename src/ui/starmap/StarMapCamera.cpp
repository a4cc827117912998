/*
 * Does the arithmetic of zooming, panning and pinching without keeping any state. Scales are
 * clamped first and offsets after, because the offset limit grows with the scale. A running
 * gesture is kept apart from the settled camera and added on top by the effective functions.
 */
#include "ui/starmap/StarMapCamera.h"

#include <algorithm>

namespace pinwharf::StarMapCamera {

double fittingScale(QSizeF viewportSize)
{
    if (viewportSize.width() <= 0 || viewportSize.height() <= 0)
        return 0.36;
    const double w = std::max(viewportSize.width() - 28, 0.0) / kCanvasSize;
    const double h = std::max(viewportSize.height() - 28, 0.0) / kCanvasSize;
    // The smaller ratio wins so that both sides fit. 300×200 gives 0.272 and 0.172, and the result
    // is raised to 0.28.
    return std::min(std::max(std::min(w, h), 0.28), 0.7);
}

double lowerScaleBound(bool isPresentingCompletion, QSizeF viewportSize)
{
    return isPresentingCompletion ? fittingScale(viewportSize) : kMinimumScale;
}

double clampScale(double scale, double lowerBound)
{
    return scale <= lowerBound ? lowerBound : std::min(scale, kMaximumScale);
}

double offsetLimit(double scale) { return std::max(kCanvasSize * scale * 0.38, 190.0); }

QSizeF clampOffset(QSizeF offset, double scale)
{
    const double limit = offsetLimit(scale);
    return {std::clamp(offset.width(), -limit, limit), std::clamp(offset.height(), -limit, limit)};
}

std::optional<CameraPosition> zoom(CameraPosition settled, double factor, std::optional<QPointF> anchor,
                                   QSizeF viewportSize, double lowerBound)
{
    // The settled scale may lie under a bound that has since risen: 0.572 with a bound of 0.7 and
    // factor 1.25 goes from 0.7 to 0.875.
    const double s = clampScale(settled.scale, lowerBound);
    const double t = clampScale(s * factor, lowerBound);
    if (t == s)
        return std::nullopt;
    const double r = t / s;
    const QPointF p = anchor ? *anchor - QPointF(viewportSize.width() / 2, viewportSize.height() / 2) : QPointF();
    // With `p` measured from the view's centre, p = 100, no offset and r = 1.25 give -25, which
    // cancels the anchor's outward move.
    const QSizeF offset((1 - r) * p.x() + r * settled.offset.width(), (1 - r) * p.y() + r * settled.offset.height());
    return CameraPosition{t, clampOffset(offset, t)};
}

QSizeF magnificationAnchorOffset(double settledScale, double magnification, QPointF anchor, double lowerBound)
{
    const double t = clampScale(settledScale * magnification, lowerBound);
    // The anchor measured from the canvas centre: 0.75 is 250 points, so growing from scale 1 to 2
    // shifts by -250.
    const QPointF v = kCanvasSize * QPointF(anchor.x() - 0.5, anchor.y() - 0.5);
    return {(settledScale - t) * v.x(), (settledScale - t) * v.y()};
}

double effectiveScale(double settledScale, double gestureScale, double lowerBound)
{
    return std::min(kMaximumScale, std::max(settledScale * gestureScale, lowerBound));
}

QSizeF effectiveOffset(QSizeF settledOffset, QSizeF gestureOffset, QSizeF gestureMagnificationOffset)
{
    return settledOffset + gestureOffset + gestureMagnificationOffset;
}

} // namespace pinwharf::StarMapCamera
