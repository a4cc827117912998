/*
 * Brings a widget in and out by animating one progress value, 0 for gone and 1 for in place.
 * `setShown` sets the target; each new value passes through `apply` to a graphics effect that
 * draws the widget faded, scaled and moved, and `settle` fixes the end state once the animation
 * stops. The motion is a child of its widget, which is how `of` finds it and why it is destroyed
 * with it. `moveTo` carries a running motion over to another widget.
 */
#include "ui/design/PresenceMotion.h"

#include "ui/motion/AnimatedValue.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsEffect>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace pinwharf {

/// Draws its widget moved, scaled about its centre and faded; plain when in place.
class PresenceEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    void set(double opacity, double scale, QPointF offset)
    {
        // An unchanged state returns early and costs no repaint.
        if (opacity == m_opacity && scale == m_scale && offset == m_offset)
            return;
        m_opacity = opacity;
        m_scale = scale;
        m_offset = offset;
        updateBoundingRect();
        update();
    }
    void setUnderlay(double margin, std::function<void(QPainter&, const QRectF&)> underlay)
    {
        m_margin = margin;
        m_underlay = std::move(underlay);
        updateBoundingRect();
        update();
    }
    [[nodiscard]] double opacity() const { return m_opacity; }
    [[nodiscard]] double scale() const { return m_scale; }
    [[nodiscard]] QPointF offset() const { return m_offset; }

    // Covers the moved and scaled picture as well as the resting place. For a 100 × 40 widget at
    // scale 1.1 and offset (0, 10), the picture spans x -5 to 105 and y 8 to 52; united with the
    // widget and widened by 1, the result is -6 to 106 and -1 to 53. Scales below 1 count as 1.
    [[nodiscard]] QRectF boundingRectFor(const QRectF& rect) const override
    {
        const QPointF c = rect.center();
        const double grown = std::max(1.0, m_scale);
        const QSizeF size = rect.size() * grown;
        return QRectF(c - QPointF(size.width() / 2, size.height() / 2), size)
            .translated(m_offset)
            .united(rect)
            .adjusted(-1 - m_margin, -1 - m_margin, 1 + m_margin, 1 + m_margin);
    }

protected:
    void draw(QPainter* painter) override
    {
        if (m_opacity <= 0)
            return;
        const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
        // In place, the widget is drawn straight to the painter, without a detour through a
        // pixmap; only the opacity still applies.
        if (m_scale == 1 && m_offset.isNull()) {
            painter->save();
            painter->setOpacity(painter->opacity() * std::min(1.0, m_opacity));
            if (m_underlay)
                m_underlay(*painter, source);
            drawSource(painter);
            painter->restore();
            return;
        }
        QPoint at;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &at, QGraphicsEffect::NoPad);
        if (picture.isNull())
            return;
        const QPointF centre = source.center();
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setOpacity(painter->opacity() * std::min(1.0, m_opacity));
        // Read from the last call up: the centre goes to the origin, is scaled there, then moves
        // to its shifted place. With the centre at (50, 20), scale 0.9 and no offset, the point
        // (0, 20) lands on (5, 20).
        painter->translate(centre + m_offset);
        painter->scale(m_scale, m_scale);
        painter->translate(-centre);
        // Drawn under the same transform and opacity, so the underlay moves and fades with the
        // widget.
        if (m_underlay)
            m_underlay(*painter, source);
        painter->drawPixmap(at, picture);
        painter->restore();
    }

private:
    double m_opacity = 1;
    double m_scale = 1;
    QPointF m_offset;
    double m_margin = 0;
    std::function<void(QPainter&, const QRectF&)> m_underlay;
};

PresenceMotion::PresenceMotion(QWidget* target, Clock& clock, std::function<void()> moved)
    : QObject(target),
      m_target(target),
      m_effect(new PresenceEffect(target)),
      m_progress(new AnimatedValue(clock, 0, this)),
      m_moved(std::move(moved))
{
    setObjectName(QStringLiteral("presenceMotion"));
    target->setGraphicsEffect(m_effect);
    // Notes the widget's own click-through setting before the motion changes it, so that it can be
    // kept while shown and given back in `moveTo`.
    m_passesClicks = target->testAttribute(Qt::WA_TransparentForMouseEvents);
    target->hide();
    apply(0);
    connect(m_progress, &AnimatedValue::valueChanged, this, [this](double value) {
        apply(value);
        // Runs before `settle`, so on the last step of a leave the callback still finds the widget
        // unhidden.
        if (m_moved)
            m_moved();
        if (!m_progress->isAnimating())
            settle();
    });
}

PresenceMotion::~PresenceMotion() = default;

PresenceMotion* PresenceMotion::of(const QWidget* target)
{
    return target ? target->findChild<PresenceMotion*>(QStringLiteral("presenceMotion"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void PresenceMotion::setShown(bool shown, const Motion& motion, const PresenceTransition& transition)
{
    // Stored even when `shown` does not change, so a running animation takes up the new transition
    // from its next value.
    m_transition = transition;
    if (shown == m_shown)
        return;
    m_shown = shown;
    // A leaving widget takes no clicks: what is under it already answers.
    m_target->setAttribute(Qt::WA_TransparentForMouseEvents, !shown || m_passesClicks);
    if (shown)
        m_target->show();
    m_progress->setTarget(shown ? 1 : 0, motion);
    // When the change leaves nothing running, as with a motion that does not animate, the end
    // state is fixed here.
    if (!m_progress->isAnimating())
        settle();
}

void PresenceMotion::dismiss(const Motion& motion, const PresenceTransition& transition)
{
    // Set before `setShown`, because an unanimated leave reaches `settle` inside that call and the
    // flag is read there.
    m_deleteWhenGone = true;
    if (!m_shown) {
        settle();
        return;
    }
    setShown(false, motion, transition);
}

void PresenceMotion::moveTo(QWidget* target)
{
    if (target == m_target)
        return;
    // This also deletes the old effect, so `m_effect` must not be used until it is replaced below.
    m_target->setGraphicsEffect(nullptr);
    m_target->setAttribute(Qt::WA_TransparentForMouseEvents, m_passesClicks);
    m_target = target;
    // Without the new parent, deleting the old widget would take the motion with it, and `of`
    // would not find it on the new one.
    setParent(target);
    m_effect = new PresenceEffect(target);
    target->setGraphicsEffect(m_effect);
    m_passesClicks = target->testAttribute(Qt::WA_TransparentForMouseEvents);
    target->setAttribute(Qt::WA_TransparentForMouseEvents, !m_shown || m_passesClicks);
    // A fresh effect starts at full opacity, so the current progress is applied before the widget
    // becomes visible; otherwise it would flash in place.
    apply(m_progress->value());
    target->setVisible(m_shown || m_progress->isAnimating());
}

void PresenceMotion::settle()
{
    apply(m_progress->value());
    if (m_shown)
        return;
    m_target->hide();
    // Deferred, because this can run inside a signal of `m_progress`, which is destroyed along
    // with the widget.
    if (m_deleteWhenGone)
        m_target->deleteLater();
}

void PresenceMotion::setUnderlay(double margin, std::function<void(QPainter&, const QRectF&)> underlay)
{
    m_effect->setUnderlay(margin, std::move(underlay));
}

double PresenceMotion::progress() const { return m_progress->value(); }
bool PresenceMotion::isAnimating() const { return m_progress->isAnimating(); }
double PresenceMotion::drawnOpacity() const { return m_effect->opacity(); }
double PresenceMotion::drawnScale() const { return m_effect->scale(); }
QPointF PresenceMotion::drawnOffset() const { return m_effect->offset(); }

// Scale and offset follow progress past 1, while opacity is clamped. With scale 0.9 and offset (0,
// -20), progress 0.5 gives 0.95 and (0, -10), and an overshoot to 1.05 gives 1.005 and (0, 1).
// Without fading, the widget is fully opaque as soon as progress is above 0.
void PresenceMotion::apply(double progress)
{
    const double p = progress;
    const PresenceTransition& t = m_transition;
    m_effect->set(t.fades ? std::clamp(p, 0.0, 1.0) : (p > 0 ? 1.0 : 0.0), t.scale + (1 - t.scale) * p,
                  t.offset * (1 - p));
}

} // namespace pinwharf
