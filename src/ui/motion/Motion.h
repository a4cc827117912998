#pragma once

#include <QtCore/QPointF>

namespace pinwharf {

/// How a change of a drawn value is animated: not at all, along a timing curve over a duration, or as a
/// damped spring; each with a delay before it starts. The star map's state signals one of these with every
/// change, and `AnimatedValue` plays it.
///
/// A spring is the damped oscillator with ω₀ = 2π / response and ζ = the damping fraction, released from rest
/// one unit away from its target: ζ = 1 never passes the target, ζ = 0.78 overshoots once by about 2 %.
/// The blend duration is kept for the callers' sake and not played.
struct Motion {
    enum class Kind { none, linear, easeIn, easeOut, easeInOut, timingCurve, spring };

    Kind kind = Kind::none;
    /// Seconds, for the curves.
    double duration = 0;
    /// Control points of `timingCurve` (the curve runs from (0, 0) to (1, 1)).
    QPointF control1;
    QPointF control2;
    double response = 0;
    double dampingFraction = 1;
    double blendDuration = 0;
    /// Seconds before the motion starts; the value holds its start until then.
    double delay = 0;

    [[nodiscard]] static Motion none() { return {}; }
    [[nodiscard]] static Motion linear(double duration);
    [[nodiscard]] static Motion easeIn(double duration);
    [[nodiscard]] static Motion easeOut(double duration);
    [[nodiscard]] static Motion easeInOut(double duration);
    [[nodiscard]] static Motion timingCurve(QPointF control1, QPointF control2, double duration);
    [[nodiscard]] static Motion spring(double response, double dampingFraction, double blendDuration = 0);
    [[nodiscard]] Motion delayed(double seconds) const;

    [[nodiscard]] bool isAnimated() const { return kind != Kind::none; }

    /// Share of the way from start to target `elapsed` seconds after the motion was started (delay included):
    /// 0 until the delay has passed, 1 from the end of a curve on; a spring may pass 1 on the way.
    /// `none` is 1 at once.
    [[nodiscard]] double progress(double elapsed) const;
    /// Derivative of `progress` per second.
    [[nodiscard]] double velocity(double elapsed) const;
    /// The motion has arrived: a curve at its end, a spring once within 1e-4 of the target and nearly still.
    [[nodiscard]] bool isFinished(double elapsed) const;
    /// Seconds after the start at which a curve ends (delay included); none for a spring.
    [[nodiscard]] double curveEnd() const { return delay + duration; }

    friend bool operator==(const Motion&, const Motion&) = default;
};

} // namespace pinwharf
