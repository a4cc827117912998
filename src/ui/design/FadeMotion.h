#pragma once

#include "ui/design/DesignSystem.h"

#include <functional>

class QGraphicsOpacityEffect;
class QVariantAnimation;
class QWidget;

namespace pinwharf {

/// Fades `target` in and out along `curve` (asked at every change, so reduce motion is read then): the
/// widget shows when a fade-in starts and hides when a fade-out ends. `moved` hears every step.
class FadeMotion {
public:
    FadeMotion(QWidget* target, std::function<MotionCurve()> curve, std::function<void()> moved = nullptr);
    ~FadeMotion();
    FadeMotion(const FadeMotion&) = delete;
    FadeMotion& operator=(const FadeMotion&) = delete;

    void setShown(bool shown);
    [[nodiscard]] bool isShown() const { return m_shown; }
    /// 0 hidden … 1 shown; the target's opacity.
    [[nodiscard]] double progress() const { return m_progress; }

private:
    QWidget* m_target;
    std::function<MotionCurve()> m_curve;
    std::function<void()> m_moved;
    QGraphicsOpacityEffect* m_effect = nullptr;
    QVariantAnimation* m_animation = nullptr;
    double m_progress = 0;
    bool m_shown = false;
};

/// Ends every animation running under `root` at its end value, as a frame clock would after their
/// durations; for tests and for screenshots taken right after a change.
void finishAnimations(QObject* root);

} // namespace pinwharf
