/*
 * Turns a drawn widget into a keyboard button by filtering its events. Focus events decide whether
 * the ring is due and ask for a repaint; key presses are sorted by the two key tests and run the
 * stored callbacks. A key that matches is consumed, while the rest go on to the widget.
 */
#include "ui/design/KeyboardButtonBehavior.h"

#include "ui/design/Accessibility.h"
#include "ui/design/DesignSystem.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace pinwharf {

bool isContextMenuKey(const QKeyEvent& event)
{
    // Keypad is masked out before the comparison, so the remaining modifiers must be exactly
    // Shift: Ctrl+Shift+F10 does not match.
    return event.key() == Qt::Key_Menu
        || (event.key() == Qt::Key_F10 && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier);
}

bool isActivationKey(const QKeyEvent& event)
{
    // Shift and Keypad are not in the mask, so Shift+Return and the number pad's Enter still
    // activate.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter || event.key() == Qt::Key_Space;
}

void paintKeyboardFocusRing(QPainter& painter, const QRectF& rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(AppColor::appAccent(), 0.55), 2));
    painter.setBrush(Qt::NoBrush);
    // The 2-wide pen straddles its path, so an inset of 1 puts its outer edge on `rect`. A radius
    // of 8 becomes 7 to stay concentric.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), std::max<qreal>(0, radius - 1), std::max<qreal>(0, radius - 1));
    painter.restore();
}

KeyboardButtonBehavior::KeyboardButtonBehavior(QWidget& target, std::function<void()> activate,
                                               std::function<void(const QPoint&)> openMenu)
    : QObject(&target), m_target(target), m_activate(std::move(activate)), m_openMenu(std::move(openMenu))
{
    // Reached by Tab only: a click opens the row and leaves no ring behind.
    target.setFocusPolicy(Qt::TabFocus);
    target.installEventFilter(this);
    markAsButton(&target, m_activate);
}

void KeyboardButtonBehavior::setActionName(const QString& key)
{
    markAsButton(&m_target, m_activate, key);
}

bool KeyboardButtonBehavior::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_target)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        m_keyboardFocus = isKeyboardFocusReason(static_cast<QFocusEvent*>(event)->reason());
        m_target.update();
        break;
    case QEvent::FocusOut:
        m_keyboardFocus = false;
        m_target.update();
        break;
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isActivationKey(*key)) {
            // A held key is consumed but runs the action only once.
            if (!key->isAutoRepeat() && m_activate)
                m_activate();
            return true;
        }
        if (m_openMenu && isContextMenuKey(*key)) {
            m_openMenu(m_target.mapToGlobal(QPoint(0, m_target.height())));
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace pinwharf
