/*
 * Fades a widget with one animation that serves both directions. setShown() retargets it; its
 * steps update the progress, the opacity effect and the listener, and its end hides the widget
 * after a fade-out.
 */
#include "ui/design/FadeMotion.h"

#include <QtCore/QVariantAnimation>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QWidget>

namespace pinwharf {

FadeMotion::FadeMotion(QWidget* target, std::function<MotionCurve()> curve, std::function<void()> moved)
    : m_target(target), m_curve(std::move(curve)), m_moved(std::move(moved))
{
    m_effect = new QGraphicsOpacityEffect(target);
    m_effect->setOpacity(0);
    target->setGraphicsEffect(m_effect);
    m_animation = new QVariantAnimation(target);
    QObject::connect(m_animation, &QVariantAnimation::valueChanged, target, [this](const QVariant& value) {
        m_progress = value.toDouble();
        m_effect->setOpacity(m_progress);
        if (m_moved)
            m_moved();
    });
    QObject::connect(m_animation, &QVariantAnimation::finished, target, [this] {
        if (!m_shown)
            m_target->hide();
    });
}

// The animation's callbacks capture `this`, so it must not outlive this object.
FadeMotion::~FadeMotion() { delete m_animation; }

void FadeMotion::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    const MotionCurve curve = m_curve();
    m_animation->stop();
    // Starting at the current progress avoids a jump: reversed at 0.4, a fade-in goes from 0.4
    // back to 0.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(shown ? 1.0 : 0.0);
    m_animation->setDuration(curve.durationMs);
    m_animation->setEasingCurve(QEasingCurve::Type(curve.easing));
    if (shown)
        m_target->show();
    m_animation->start();
}

void finishAnimations(QObject* root)
{
    const QList<QVariantAnimation*> running = root->findChildren<QVariantAnimation*>();
    for (QVariantAnimation* animation : running) {
        // Seeking to the end, unlike stopping, still delivers the end value and the finished
        // signal that hides a faded-out widget.
        if (animation->state() == QAbstractAnimation::Running)
            animation->setCurrentTime(animation->totalDuration());
    }
}

} // namespace pinwharf
