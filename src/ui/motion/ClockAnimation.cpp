/*
 * Runs one eased value from 0 to 1 on a clock, one timer call per frame. start() reports the value
 * at 0 and schedules frame(), which works out the progress from the elapsed time, reports it and
 * schedules itself again until the duration is over. Callbacks may call start() or stop() from
 * inside, so a generation number, raised by stop(), tells the code after a callback whether its
 * run is still the current one.
 */
#include "ui/motion/ClockAnimation.h"

#include <QtCore/QPointF>

#include <algorithm>

namespace pinwharf {

ClockAnimation::ClockAnimation(Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

ClockAnimation::~ClockAnimation() { m_timer.cancel(); }

void ClockAnimation::start(double durationSeconds, const QEasingCurve& curve, std::function<void(double)> onValue,
                           std::function<void()> onFinished)
{
    stop();
    // Read after stop(), which raises it. If the first onValue restarts or stops the animation,
    // the numbers differ and this call must not schedule a timer over the newer state.
    const quint64 generation = m_generation;
    m_curve = curve;
    m_duration = std::max(0.0, durationSeconds);
    m_startedAt = m_clock.monotonic();
    m_onValue = std::move(onValue);
    m_onFinished = std::move(onFinished);
    m_running = true;
    m_activity.setActive(true);
    if (m_onValue)
        m_onValue(m_curve.valueForProgress(0));
    if (generation != m_generation)
        return;
    // A zero duration still ends through frame(), so onFinished comes from the clock and not from
    // inside start().
    m_timer = m_clock.schedule(m_duration > 0 ? kFrameInterval : 0, this, [this] { frame(); });
}

void ClockAnimation::stop()
{
    m_timer.cancel();
    m_timer = {};
    m_running = false;
    m_activity.setActive(false);
    ++m_generation;
}

void ClockAnimation::frame()
{
    if (!m_running)
        return;
    const double elapsed = m_clock.monotonic() - m_startedAt;
    // Within a microsecond of the end counts as the end: a frame due "now" would otherwise repeat forever.
    const double t = m_duration - elapsed <= 1e-6 ? 1.0 : std::clamp(elapsed / m_duration, 0.0, 1.0);
    // A callback may stop or restart this animation: work on copies and check the generation after it.
    const quint64 generation = m_generation;
    const auto onValue = m_onValue;
    if (t >= 1.0) {
        // The state is cleared before the callbacks, so one that calls start() sets up a run that
        // nothing below overwrites.
        m_running = false;
        m_activity.setActive(false);
        m_timer = {};
        const auto onFinished = std::move(m_onFinished);
        if (onValue)
            onValue(1.0);
        if (onFinished)
            onFinished();
        return;
    }
    if (onValue)
        onValue(m_curve.valueForProgress(t));
    // The last wait is shortened to land on the end: a run of 0.02 s has a frame at about 0.0167 s
    // and the next after 0.0033 s.
    if (generation == m_generation && m_running)
        m_timer = m_clock.schedule(std::min(kFrameInterval, m_startedAt + m_duration - m_clock.monotonic()), this,
                                   [this] { frame(); });
}

QEasingCurve ClockAnimation::easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QEasingCurve ClockAnimation::easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace pinwharf
