/*
 * Shrinks a widget in a vertical layout by reporting a scaled-down height while its content keeps
 * its full size. A change of the animated presence runs `applyPresence`, which sets the fade,
 * places the content and calls `updateGeometry`; the layout then asks for the height again and
 * resizes the slot, and `resizeEvent` places the content once more. Size hints, opacity and
 * deletion derive from that one presence value.
 */
#include "ui/design/CollapsingPresence.h"

#include "ui/motion/AnimatedValue.h"

#include <QtCore/QEvent>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLayout>

#include <algorithm>
#include <cmath>

namespace pinwharf {

CollapsingSlot::CollapsingSlot(QWidget* content, Clock& clock, Anchor anchor, QWidget* parent)
    : QWidget(parent), m_content(content), m_presence(new AnimatedValue(clock, 1, this)), m_anchor(anchor)
{
    content->setParent(this);
    content->show();
    // A fixed vertical policy makes the layout keep to the reported height instead of stretching
    // the slot, so its neighbours move as it shrinks.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(m_presence, &AnimatedValue::valueChanged, this, [this] { applyPresence(); });
}

CollapsingSlot::~CollapsingSlot() = default;

double CollapsingSlot::share() const { return std::clamp(m_presence->value(), 0.0, 1.0); }

void CollapsingSlot::deleteWhenGone()
{
    const auto dropIfGone = [this] {
        // Later: the change may come from inside one of the row's own clicks.
        if (!m_presence->isAnimating() && m_presence->value() <= 0)
            QMetaObject::invokeMethod(this, &QObject::deleteLater, Qt::QueuedConnection);
    };
    connect(m_presence, &AnimatedValue::valueChanged, this, dropIfGone);
    // The presence may already rest at 0, and then no further change would come to trigger the
    // deletion.
    dropIfGone();
}

int CollapsingSlot::naturalHeight(int width) const
{
    // A negative answer means there is no height for this width, so the size hint stands in.
    const int forWidth = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : -1;
    return forWidth >= 0 ? forWidth : m_content->sizeHint().height();
}

QSize CollapsingSlot::sizeHint() const
{
    const QSize natural = m_content->sizeHint();
    return {natural.width(), int(std::lround(natural.height() * share()))};
}

QSize CollapsingSlot::minimumSizeHint() const { return {m_content->minimumSizeHint().width(), sizeHint().height()}; }

int CollapsingSlot::heightForWidth(int width) const { return int(std::lround(naturalHeight(width) * share())); }

void CollapsingSlot::applyPresence()
{
    const double shown = share();
    if (shown < 1) {
        if (!m_opacity) {
            m_opacity = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(m_opacity);
        }
        m_opacity->setOpacity(shown);
    } else if (m_opacity) {
        setGraphicsEffect(nullptr); // deletes it; a still row paints without the offscreen pass
        m_opacity = nullptr;
    }
    placeContent();
    updateGeometry();
}

void CollapsingSlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeContent();
}

bool CollapsingSlot::event(QEvent* event)
{
    // The row's own height may change (a wrapped text at a new width): the slot follows it.
    if (event->type() == QEvent::LayoutRequest) {
        placeContent();
        updateGeometry();
    }
    return QWidget::event(event);
}

void CollapsingSlot::placeContent()
{
    const int natural = naturalHeight(width());
    // With a natural height of 40 in a slot of 15, the bottom anchor puts the content at y = -25,
    // hiding its upper 25 pixels.
    m_content->setGeometry(0, m_anchor == Anchor::bottom ? height() - natural : 0, width(), natural);
}

} // namespace pinwharf
