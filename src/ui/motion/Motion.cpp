/*
 * Evaluates a motion as a pure function of the time since it was started. The factories fill in a
 * kind and its numbers; progress(), velocity() and isFinished() first take off the delay, then use
 * either an easing curve over the duration or the closed-form spring. Nothing is stepped from
 * frame to frame, so the result does not depend on how often or in what order it is asked for.
 */
#include "ui/motion/Motion.h"

#include "ui/motion/ClockAnimation.h"

#include <QtCore/QEasingCurve>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pinwharf {

namespace {

QEasingCurve motionBezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

QEasingCurve motionCurve(const Motion& m)
{
    switch (m.kind) {
    case Motion::Kind::easeIn: return motionBezier(QPointF(0.42, 0), QPointF(1, 1));
    case Motion::Kind::easeOut: return ClockAnimation::easeOut();
    case Motion::Kind::easeInOut: return ClockAnimation::easeInOut();
    case Motion::Kind::timingCurve: return motionBezier(m.control1, m.control2);
    default: return QEasingCurve(QEasingCurve::Linear);
    }
}

/// The spring's distance from its target, released from rest at distance 1, and its derivative.
struct SpringState {
    double x;
    double dx;
};

// Solves x'' + 2 * zeta * w0 * x' + w0 * w0 * x = 0 from x = 1 and x' = 0. The solution needs
// three forms, because wd is zero at zeta = 1, where the first would divide by it, and is not real
// above.
SpringState springAt(double response, double zeta, double t)
{
    // The floor keeps a zero response from dividing by zero; such a spring arrives almost at once.
    const double w0 = 2 * std::numbers::pi / std::max(response, 1e-6);
    if (zeta < 1) {
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        const double decay = std::exp(-zeta * w0 * t);
        return {decay * (std::cos(wd * t) + zeta * w0 / wd * std::sin(wd * t)),
                -decay * (w0 * w0 / wd) * std::sin(wd * t)};
    }
    if (zeta == 1) {
        const double decay = std::exp(-w0 * t);
        return {decay * (1 + w0 * t), -w0 * w0 * t * decay};
    }
    // Above 1 the motion is a slow and a fast decay, weighted so that a + b = 1 and the starting
    // speed is 0. For zeta = 1.25, root is 0.75, the rates are -0.5 * w0 and -2 * w0, and the
    // weights are 4/3 and -1/3.
    const double root = std::sqrt(zeta * zeta - 1);
    const double r1 = -w0 * (zeta - root);
    const double r2 = -w0 * (zeta + root);
    const double a = r2 / (r2 - r1);
    const double b = -r1 / (r2 - r1);
    return {a * std::exp(r1 * t) + b * std::exp(r2 * t), a * r1 * std::exp(r1 * t) + b * r2 * std::exp(r2 * t)};
}

} // namespace

Motion Motion::linear(double duration) { return Motion{.kind = Kind::linear, .duration = duration}; }
Motion Motion::easeIn(double duration) { return Motion{.kind = Kind::easeIn, .duration = duration}; }
Motion Motion::easeOut(double duration) { return Motion{.kind = Kind::easeOut, .duration = duration}; }
Motion Motion::easeInOut(double duration) { return Motion{.kind = Kind::easeInOut, .duration = duration}; }

Motion Motion::timingCurve(QPointF control1, QPointF control2, double duration)
{
    return Motion{.kind = Kind::timingCurve, .duration = duration, .control1 = control1, .control2 = control2};
}

Motion Motion::spring(double response, double dampingFraction, double blendDuration)
{
    return Motion{.kind = Kind::spring,
                  .response = response,
                  // An undamped spring would ring for ever and keep the frames running.
                  .dampingFraction = std::max(dampingFraction, 0.01),
                  .blendDuration = blendDuration};
}

// Replaces an earlier delay instead of adding to it: delayed(0.2).delayed(0.1) waits 0.1 s.
Motion Motion::delayed(double seconds) const
{
    Motion m = *this;
    m.delay = seconds;
    return m;
}

double Motion::progress(double elapsed) const
{
    if (kind == Kind::none)
        return 1;
    const double t = elapsed - delay;
    if (t <= 0)
        return 0;
    if (kind == Kind::spring)
        return 1 - springAt(response, dampingFraction, t).x;
    if (duration <= 0 || t >= duration)
        return 1;
    return motionCurve(*this).valueForProgress(t / duration);
}

double Motion::velocity(double elapsed) const
{
    const double t = elapsed - delay;
    if (kind == Kind::none || t <= 0)
        return 0;
    if (kind == Kind::spring)
        return -springAt(response, dampingFraction, t).dx;
    if (duration <= 0 || t >= duration)
        return 0;
    const QEasingCurve curve = motionCurve(*this);
    // The slope is measured over a small step to both sides, cut off at the curve's ends, hence
    // the division by the real width b - a. Dividing by the duration turns it into a rate per
    // second: a linear motion of 0.5 s gives 2.
    const double h = 1e-4;
    const double a = std::max(0.0, t / duration - h);
    const double b = std::min(1.0, t / duration + h);
    return (curve.valueForProgress(b) - curve.valueForProgress(a)) / ((b - a) * duration);
}

bool Motion::isFinished(double elapsed) const
{
    if (kind == Kind::none)
        return true;
    const double t = elapsed - delay;
    // The tolerance absorbs rounding in clock sums, so a frame due at the end counts as the end.
    if (kind != Kind::spring)
        return t >= duration - 1e-9;
    if (t <= 0)
        return false;
    const SpringState s = springAt(response, dampingFraction, t);
    const double w0 = 2 * std::numbers::pi / std::max(response, 1e-6);
    // Distance alone is not enough: a spring with damping below 1 passes its target at speed, with
    // x = 0. Dividing by w0 puts the speed on the scale of the distance, whatever the response.
    return std::abs(s.x) < 1e-4 && std::abs(s.dx) / w0 < 1e-4;
}

} // namespace pinwharf
