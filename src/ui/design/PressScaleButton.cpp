/*
 * Draws a button whose label shrinks and dims while it is held down. One number drives both
 * effects: the press progress, 0 at rest and 1 fully pressed. The pressed and released signals
 * send the same animation towards 1 or 0, each new value is stored and asks for a repaint, and
 * painting derives scale and opacity from it.
 */
#include "ui/design/PressScaleButton.h"

#include "ui/design/DesignSystem.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

namespace pinwharf {

PressScaleButton::PressScaleButton(QWidget* parent) : QAbstractButton(parent)
{
    m_animation = new QVariantAnimation(this);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_pressProgress = v.toDouble();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, [this] {
        const MotionCurve c = pressMotion();
        m_animation->stop();
        m_animation->setDuration(c.durationMs);
        m_animation->setEasingCurve(QEasingCurve::Type(c.easing));
        // Starts from the progress reached so far, so a release halfway through the press turns
        // back from there without a jump.
        m_animation->setStartValue(m_pressProgress);
        m_animation->setEndValue(1.0);
        m_animation->start();
    });
    connect(this, &QAbstractButton::released, this, [this] {
        const MotionCurve c = pressMotion();
        m_animation->stop();
        m_animation->setDuration(c.durationMs);
        m_animation->setEasingCurve(QEasingCurve::Type(c.easing));
        m_animation->setStartValue(m_pressProgress);
        m_animation->setEndValue(0.0);
        m_animation->start();
    });
}

qreal PressScaleButton::currentScale() const
{
    const qreal pressed = PressScaleButtonStyle::scale(true, DesignEnvironment::reduceMotion());
    // At progress 0.5 this gives 1 + (0.975 - 1) * 0.5 = 0.9875; with reduce motion the pressed
    // scale is 1, so the result stays 1.
    return 1.0 + (pressed - 1.0) * m_pressProgress;
}

qreal PressScaleButton::currentOpacity() const
{
    return 1.0 + (PressScaleButtonStyle::kPressedOpacity - 1.0) * m_pressProgress;
}

void PressScaleButton::paintLabel(QPainter& painter, const QRectF& rect)
{
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect, Qt::AlignCenter, text());
}

void PressScaleButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    const qreal s = currentScale();
    // Scales about the button's centre; without the two translations the label would shrink
    // towards the top left corner.
    p.translate(r.center());
    p.scale(s, s);
    p.translate(-r.center());
    p.setOpacity(currentOpacity());
    paintLabel(p, r);
}

} // namespace pinwharf
