#include "ui/notes/editor/AIInkRevealOverlay.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/StatusToastOverlay.h"
#include "ui/notes/editor/AIInkRevealView.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/MotionPresets.h"

#include <QtCore/QEvent>

#include <algorithm>
#include <utility>

namespace pinwharf {

AIInkRevealOverlay::AIInkRevealOverlay(Clock& clock, QWidget* parent)
    : QWidget(parent),
      m_clock(clock),
      m_arrival(new AnimatedValue(clock, 1, this)),
      m_departure(new AnimatedValue(clock, 0, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    connect(m_arrival, &AnimatedValue::valueChanged, this, &AIInkRevealOverlay::placeCards);
    connect(m_departure, &AnimatedValue::valueChanged, this, &AIInkRevealOverlay::departureMoved);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    hide();
}

AIInkRevealOverlay::~AIInkRevealOverlay() = default;

bool AIInkRevealOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placeCards();
    }
    return QWidget::eventFilter(watched, event);
}

void AIInkRevealOverlay::setReveal(const std::optional<AIInkReveal>& reveal)
{
    const bool sameCard = reveal && m_reveal && reveal->id == m_reveal->id && m_card;
    m_reveal = reveal;
    if (sameCard)
        return;
    // Read now, so a switch of the setting takes effect from the next card on.
    const bool reduceMotion = DesignEnvironment::reduceMotion();
    const Motion motion = MotionPreset::standard(reduceMotion);

    // The current card leaves from where it is (a card already leaving goes at once).
    delete m_leaving.data();
    m_leaving = nullptr;
    if (m_card) {
        m_leaving = std::exchange(m_card, nullptr);
        m_departure->setTarget(std::clamp(m_arrival->value(), 0.0, 1.0), Motion::none());
        m_departure->setTarget(0, motion);
    }

    if (reveal) {
        m_card = new AIInkRevealView(reveal->text, reduceMotion, m_clock, this);
        m_arrival->setTarget(0, Motion::none());
        m_card->show();
        m_arrival->setTarget(1, motion);
    }
    placeCards();
    if (isVisible())
        raise();
}

void AIInkRevealOverlay::departureMoved()
{
    // Gone: called from a clock frame, never from inside the card.
    if (m_leaving && !m_departure->isAnimating() && m_departure->value() <= 0) {
        delete m_leaving.data();
        m_leaving = nullptr;
    }
    placeCards();
}

void AIInkRevealOverlay::placeCards()
{
    if (m_card)
        placeCard(m_card, std::clamp(m_arrival->value(), 0.0, 1.0));
    if (m_leaving)
        placeCard(m_leaving, std::clamp(m_departure->value(), 0.0, 1.0));
    setVisible(m_card || m_leaving);
}

void AIInkRevealOverlay::placeCard(AIInkRevealView* card, double presence)
{
    card->setAvailableWidth(width() - 2 * kPadding);
    const QSize size = card->sizeHint();
    const QMargins shadow = AIInkRevealView::shadowMargins();
    // The card's own edge sits 24 points from the corner; its shadow spills into that room.
    const int x = isRightToLeft() ? width() - kPadding - (size.width() - shadow.right())
                                  : kPadding - shadow.left();
    int restingY = height() - kPadding - (size.height() - shadow.bottom());
    // The AI action tells its result in a toast at the same time: the card rests above the toast's place.
    if (const StatusToastOverlay* toasts = StatusToastOverlay::inWindow(window())) {
        const QRect area = toasts->reservedArea();
        const QRect reserved(mapFromGlobal(area.topLeft()), area.size());
        const QRect own(x + shadow.left(), restingY + shadow.top(), size.width() - shadow.left() - shadow.right(),
                        size.height() - shadow.top() - shadow.bottom());
        if (own.intersects(reserved))
            restingY = std::max(kPadding - shadow.top(), restingY - (own.bottom() - reserved.top() + 1 + kToastGap));
    }
    // Coming from the bottom edge: at presence 0 the card sits just below the visible area.
    const int travel = height() - restingY;
    card->setGeometry(x, restingY + int((1 - presence) * travel), size.width(), size.height());
    card->setPresence(presence);
}

} // namespace pinwharf
