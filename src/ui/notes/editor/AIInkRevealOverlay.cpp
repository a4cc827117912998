#include "ui/notes/editor/AIInkRevealOverlay.h"

#include "ui/design/DesignSystem.h"
#include "ui/notes/editor/AIInkRevealView.h"
#include "ui/motion/ClockAnimation.h"

#include <QtCore/QEvent>

namespace pinwharf {

AIInkRevealOverlay::AIInkRevealOverlay(Clock& clock, QWidget* parent)
    : QWidget(parent),
      m_clock(clock),
      m_arrival(new ClockAnimation(clock, this)),
      m_departure(new ClockAnimation(clock, this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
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
    const bool animated = !DesignEnvironment::reduceMotion();

    // The current card leaves (a card already leaving goes at once).
    if (m_leaving)
        delete m_leaving.data();
    m_departure->stop();
    m_arrival->stop();
    if (m_card) {
        m_leaving = m_card;
        m_card = nullptr;
        if (animated) {
            m_departurePresence = m_arrivalPresence;
            const double from = m_departurePresence;
            m_departure->start(kTransitionDuration, ClockAnimation::easeOut(), [this, from](double v) {
                m_departurePresence = from * (1 - v);
                placeCards();
            }, [this] {
                // Called from a clock timer, never from inside the card.
                delete m_leaving.data();
                m_leaving = nullptr;
                setVisible(m_card);
            });
        } else {
            delete m_leaving.data();
            m_leaving = nullptr;
        }
    }

    if (reveal) {
        m_card = new AIInkRevealView(reveal->text, DesignEnvironment::reduceMotion(), m_clock, this);
        m_arrivalPresence = animated ? 0 : 1;
        placeCards();
        m_card->show();
        if (animated)
            m_arrival->start(kTransitionDuration, ClockAnimation::easeOut(), [this](double v) {
                m_arrivalPresence = v;
                placeCards();
            });
    }
    setVisible(m_card || m_leaving);
    if (isVisible())
        raise();
}

void AIInkRevealOverlay::placeCards()
{
    if (m_card)
        placeCard(m_card, m_arrivalPresence);
    if (m_leaving)
        placeCard(m_leaving, m_departurePresence);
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
    const int restingY = height() - kPadding - (size.height() - shadow.bottom());
    // Coming from the bottom edge: at presence 0 the card sits just below the visible area.
    const int travel = height() - restingY;
    card->setGeometry(x, restingY + int((1 - presence) * travel), size.width(), size.height());
    card->setPresence(presence);
}

} // namespace pinwharf
