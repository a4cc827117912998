/*
 * Plays a number towards its target as a sum of overlapping motions. Each animated retarget
 * appends a segment with its own distance and start time, and the drawn value is the target minus
 * what the segments still have to cover. A one-shot timer drives the frames: each one drops
 * finished segments, emits the value and schedules the next, until no segment is left.
 */
#include "ui/motion/AnimatedValue.h"

#include "ui/motion/ClockAnimation.h"

#include <algorithm>

namespace pinwharf {

AnimatedValue::AnimatedValue(Clock& clock, double value, QObject* parent)
    : QObject(parent), m_clock(clock), m_target(value)
{
}

AnimatedValue::~AnimatedValue() { m_timer.cancel(); }

double AnimatedValue::value() const
{
    const double now = m_clock.monotonic();
    double v = m_target;
    // Retargeting leaves no jump. From 0 to 1, then back to 0 half way: the segments are +1 and
    // -1, so the value is 0 - 1 * 0.5 + 1 * 1 = 0.5, where it was.
    for (const Segment& s : m_segments)
        v -= s.distance * (1 - s.motion.progress(now - s.startedAt));
    return v;
}

double AnimatedValue::velocity() const
{
    const double now = m_clock.monotonic();
    double v = 0;
    for (const Segment& s : m_segments)
        v += s.distance * s.motion.velocity(now - s.startedAt);
    return v;
}

void AnimatedValue::setTarget(double target, const Motion& motion)
{
    const double distance = target - m_target;
    m_target = target;
    if (!motion.isAnimated()) {
        m_segments.clear();
        m_timer.cancel();
        m_timer = {};
        m_activity.setActive(false);
        Q_EMIT valueChanged(m_target);
        return;
    }
    // Running segments already end at this target, so they carry on untouched.
    if (distance == 0)
        return;
    m_segments.push_back({distance, m_clock.monotonic(), motion});
    scheduleFrame();
}

void AnimatedValue::dropFinished(double now)
{
    std::erase_if(m_segments, [now](const Segment& s) { return s.motion.isFinished(now - s.startedAt); });
}

void AnimatedValue::scheduleFrame()
{
    m_activity.setActive(!m_segments.empty());
    if (m_timer.isActive() || m_segments.empty())
        return;
    // Land the last frame of a curve exactly on its end, as ClockAnimation does.
    const double now = m_clock.monotonic();
    double delay = ClockAnimation::kFrameInterval;
    for (const Segment& s : m_segments) {
        // A spring has no fixed end time; isFinished() decides when it rests.
        if (s.motion.kind == Motion::Kind::spring)
            continue;
        const double left = s.startedAt + s.motion.curveEnd() - now;
        if (left > 1e-9)
            delay = std::min(delay, left);
    }
    m_timer = m_clock.schedule(delay, this, [this] { frame(); });
}

void AnimatedValue::frame()
{
    // Cleared first, so that scheduleFrame() can set a new timer. If a slot retargets during the
    // signal, that timer is already active and the call below leaves it alone.
    m_timer = {};
    // Dropping before emitting makes the last value exactly the target, without a spring's small
    // remainder.
    dropFinished(m_clock.monotonic());
    Q_EMIT valueChanged(value());
    scheduleFrame();
}

} // namespace pinwharf
