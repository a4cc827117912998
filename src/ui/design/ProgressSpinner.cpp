/*
 * Paints a spinner and keeps its angle moving on the injected clock. Starting to spin or showing
 * the target schedules one frame; each frame computes the angle, asks for a repaint and schedules
 * the next. Stopping or hiding cancels the pending one.
 */
#include "ui/design/ProgressSpinner.h"

#include "ui/design/DesignSystem.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

#include <cmath>

namespace pinwharf {

void paintProgressSpinner(QPainter& painter, const QRectF& ring, double angle, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(color, 0.35), 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock, so the negated
    // angle turns the arc clockwise.
    painter.drawArc(ring, int(-angle * 16), 90 * 16);
    painter.restore();
}

SpinnerTurn::SpinnerTurn(QWidget& target, Clock& clock) : QObject(&target), m_target(target), m_clock(clock)
{
    target.installEventFilter(this);
}

SpinnerTurn::~SpinnerTurn() { m_timer.cancel(); }

void SpinnerTurn::setSpinning(bool spinning)
{
    if (spinning == m_spinning)
        return;
    m_spinning = spinning;
    m_startedAt = m_clock.monotonic();
    m_angle = 0;
    run();
}

double SpinnerTurn::angle() const { return m_angle; }

bool SpinnerTurn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_target && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        run();
    return QObject::eventFilter(watched, event);
}

void SpinnerTurn::run()
{
    // Frames only while someone can see them.
    if (m_spinning && m_target.isVisible()) {
        // A frame already pending is kept, so repeated calls don't push it back.
        if (!m_timer.isActive())
            m_timer = m_clock.schedule(1.0 / 60, this, [this] { frame(); });
    } else {
        m_timer.cancel();
    }
}

void SpinnerTurn::frame()
{
    const double turns = (m_clock.monotonic() - m_startedAt) / kTurnSeconds;
    // Taken from elapsed time, so late frames don't slow the turn: after 2.25 s it is 2.5 turns,
    // or 180 degrees.
    m_angle = 360 * (turns - std::floor(turns));
    m_target.update();
    run();
}

} // namespace pinwharf
