#pragma once

#include "platform/Clock.h"
#include "ui/motion/MotionActivity.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QObject>

#include <functional>

namespace pinwharf {

/// A value animated from 0 to 1 on the injected clock, one frame every 1/60 s, so tests drive it with
/// `ManualClock::advance`. Example: `start(1.8, easeInOut(), f)` and advancing 0.9 s calls f(0.5) last.
class ClockAnimation : public QObject {
    Q_OBJECT
public:
    explicit ClockAnimation(Clock& clock, QObject* parent = nullptr);
    ~ClockAnimation() override;

    /// Restarts from 0; `onValue` gets the eased value at every frame, 1 at the end, then `onFinished` runs.
    void start(double durationSeconds, const QEasingCurve& curve, std::function<void(double)> onValue,
               std::function<void()> onFinished = {});
    /// Stops where it is; neither callback runs again.
    void stop();
    [[nodiscard]] bool isRunning() const { return m_running; }

    static constexpr double kFrameInterval = 1.0 / 60.0;

    /// The standard ease-in-out: the cubic Bézier (0.42, 0) (0.58, 1).
    [[nodiscard]] static QEasingCurve easeInOut();
    /// The standard ease-out: the cubic Bézier (0, 0) (0.58, 1).
    [[nodiscard]] static QEasingCurve easeOut();

private:
    void frame();

    Clock& m_clock;
    QEasingCurve m_curve;
    double m_duration = 0;
    double m_startedAt = 0;
    bool m_running = false;
    quint64 m_generation = 0;
    TimerHandle m_timer;
    std::function<void(double)> m_onValue;
    std::function<void()> m_onFinished;
    MotionActivity m_activity;
};

} // namespace pinwharf
