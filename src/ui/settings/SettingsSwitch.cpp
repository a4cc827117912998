/*
 * Draws and slides an on/off switch, sets it beside a label, and ties it to a stored Boolean. The
 * knob's place and the track's colour come from m_position, which slides after a user's click and
 * jumps when code sets the state. A bound switch and its setting update one another through two
 * connections, and comparing values stops a change from being written back.
 */
#include "ui/settings/SettingsSwitch.h"

#include "app/SettingBinding.h"
#include "ui/design/Accessibility.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/settings/SettingsRowLabel.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>

namespace pinwharf {

SettingsSwitch::SettingsSwitch(QWidget* parent)
    : QAbstractButton(parent), m_animation(new QVariantAnimation(this))
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_position = value.toReal();
        update();
    });
}

void SettingsSwitch::checkStateSet()
{
    // Set from code (a binding): no animation.
    m_animation->stop();
    m_position = isChecked() ? 1 : 0;
    update();
}

void SettingsSwitch::nextCheckState()
{
    // During a click Qt holds back checkStateSet(), so m_position still has the old place and the
    // slide can start from it.
    QAbstractButton::nextCheckState();
    animateTo(isChecked());
}

void SettingsSwitch::animateTo(bool on)
{
    m_animation->stop();
    const MotionCurve motion = standardMotion();
    m_animation->setDuration(motion.durationMs);
    m_animation->setEasingCurve(QEasingCurve::Type(motion.easing));
    // Starting from the current position, a second click in mid-slide turns the knob back without
    // a jump: from 0.6 to 0.
    m_animation->setStartValue(m_position);
    m_animation->setEndValue(on ? 1.0 : 0.0);
    m_animation->start();
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = colorSchemeOf(window());
    const QRectF track = QRectF(QPointF(0, 0), QSizeF(kSize)).adjusted(1, 1, -1, -1);

    const QColor off = scheme == ColorScheme::dark ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 36);
    QColor fill = AppColor::appAccent();
    // Blends colour and alpha together. The dark scheme's off alpha is 46/255, about 0.18, so
    // halfway it is 0.18 + 0.82 × 0.5 = 0.59.
    fill.setRgbF(off.redF() + (fill.redF() - off.redF()) * m_position,
                 off.greenF() + (fill.greenF() - off.greenF()) * m_position,
                 off.blueF() + (fill.blueF() - off.blueF()) * m_position,
                 off.alphaF() + (1 - off.alphaF()) * m_position);
    if (!isEnabled())
        fill = withOpacity(fill, 0.45);
    painter.fillPath(capsulePath(track), fill);

    const qreal knobDiameter = track.height() - 4;
    // At 36 × 20 the track is 34 × 18, the knob 14 and the travel 34 − 4 − 14 = 16: the knob's
    // left edge runs from 3 to 19, with a gap of 2 at both ends.
    const qreal travel = track.width() - 4 - knobDiameter;
    const QRectF knob(track.left() + 2 + travel * m_position, track.top() + 2, knobDiameter, knobDiameter);
    paintSoftShadow(painter, capsulePath(knob), QColor(0, 0, 0, 60), 2, QPointF(0, 0.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(245, 245, 245));
    painter.drawEllipse(knob);

    if (hasFocus() && m_keyboardFocus) {
        QPen ring(withOpacity(AppColor::appAccent(), 0.55), 2);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(capsulePath(track.adjusted(-0.5, -0.5, 0.5, 0.5)));
    }
}

SettingsSwitchRow::SettingsSwitchRow(SettingsRowLabel* label, QWidget* parent)
    : QWidget(parent), m_label(label), m_switch(new SettingsSwitch(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_label->setParent(this);
    // Announced once, by the switch that carries its title.
    hideFromAccessibility(m_label);
    row->addWidget(m_label, 1);
    row->addSpacing(kMinimumGap);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    const auto name = [this] { m_switch->setAccessibleName(m_label->title()); };
    connect(m_label, &SettingsRowLabel::textChanged, this, name);
    name();
}

void bindSwitchToSetting(SettingsSwitch& toggle, UserDefaults& defaults, const QString& key)
{
    auto* binding = new SettingBinding(defaults, key, &toggle);
    // Loaded before `toggled` is connected, so showing the stored value writes nothing.
    toggle.setChecked(binding->boolValue());
    QObject::connect(binding, &SettingBinding::changed, &toggle,
                     [&toggle, binding] { toggle.setChecked(binding->boolValue()); });
    QObject::connect(&toggle, &QAbstractButton::toggled, binding, [binding](bool on) {
        // A change made elsewhere also arrives here through setChecked(); the setting then already
        // equals `on`, and the check ends the loop.
        if (binding->boolValue() != on)
            binding->setBool(on);
    });
}

void SettingsSwitch::focusInEvent(QFocusEvent* event)
{
    m_keyboardFocus = isKeyboardFocusReason(event->reason());
    QAbstractButton::focusInEvent(event);
}

void SettingsSwitch::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

} // namespace pinwharf

