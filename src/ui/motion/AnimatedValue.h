#pragma once

#include "platform/Clock.h"
#include "ui/motion/Motion.h"
#include "ui/motion/MotionActivity.h"

#include <QtCore/QObject>

#include <vector>

namespace pinwharf {

/// A drawn number that follows its target with a `Motion`, on the injected clock. Retargeting in flight keeps
/// the drawn value and its velocity: each change adds its own motion over its own distance, and the running
/// ones carry on (for springs of one kind this is exactly the spring retargeted with its velocity).
/// Frames run every 1/60 s while something moves, and stop once everything rests.
///
/// Example: at 0, `setTarget(1, Motion::easeInOut(1))`; after advancing 0.5 s `value()` is 0.5.
class AnimatedValue : public QObject {
    Q_OBJECT
public:
    explicit AnimatedValue(Clock& clock, double value = 0, QObject* parent = nullptr);
    ~AnimatedValue() override;

    /// The value to draw now.
    [[nodiscard]] double value() const;
    /// Its change per second now.
    [[nodiscard]] double velocity() const;
    [[nodiscard]] double target() const { return m_target; }
    [[nodiscard]] bool isAnimating() const { return !m_segments.empty(); }

    /// Moves towards `target` with `motion`; `Motion::none()` jumps there and drops what was running.
    void setTarget(double target, const Motion& motion);

Q_SIGNALS:
    /// At every frame and at every jump, with `value()`.
    void valueChanged(double value);

private:
    struct Segment {
        double distance;
        double startedAt;
        Motion motion;
    };
    void frame();
    void scheduleFrame();
    void dropFinished(double now);

    Clock& m_clock;
    double m_target;
    std::vector<Segment> m_segments;
    TimerHandle m_timer;
    MotionActivity m_activity;
};

} // namespace pinwharf
