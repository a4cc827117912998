#pragma once

#include "platform/Clock.h"
#include "ui/motion/Motion.h"

#include <QtCore/QObject>
#include <QtCore/QPointF>

#include <functional>

class QPainter;
class QRectF;
class QWidget;

namespace pinwharf {

class AnimatedValue;
class PresenceEffect;

/// How a widget comes and goes: faded or not, grown from `scale` about its centre, slid in from `offset` (where it
/// starts, relative to where it rests). Example: a card that fades in with a scale of 0.94 is {true, 0.94, {}}.
struct PresenceTransition {
    bool fades = true;
    double scale = 1;
    QPointF offset;
};

/// Inserts and removes one widget with a transition, on the injected clock: it shows when it starts to come,
/// takes no clicks while it goes, and hides (or is deleted) once gone. `Motion::none()` shows or hides at once.
/// Lives as a child of its widget; `of` finds it.
class PresenceMotion : public QObject {
    Q_OBJECT
public:
    PresenceMotion(QWidget* target, Clock& clock, std::function<void()> moved = {});
    ~PresenceMotion() override;

    [[nodiscard]] static PresenceMotion* of(const QWidget* target);

    /// Paints `underlay` (a shadow) beneath the widget, within `margin` around it, moving with it.
    void setUnderlay(double margin, std::function<void(QPainter&, const QRectF&)> underlay);
    void setShown(bool shown, const Motion& motion, const PresenceTransition& transition);
    /// Takes the widget away with the transition and deletes it once gone.
    void dismiss(const Motion& motion, const PresenceTransition& transition);
    /// Carries the motion, where it is now, over to `target` (a new build of the same widget); the widget it
    /// leaves is drawn plain again.
    void moveTo(QWidget* target);
    [[nodiscard]] bool isShown() const { return m_shown; }
    /// 0 gone … 1 in place (a spring may pass 1 on the way).
    [[nodiscard]] double progress() const;
    [[nodiscard]] bool isAnimating() const;
    /// What the widget is drawn with now.
    [[nodiscard]] double drawnOpacity() const;
    [[nodiscard]] double drawnScale() const;
    [[nodiscard]] QPointF drawnOffset() const;

private:
    void apply(double progress);
    /// At rest: a widget that has gone hides, or is deleted when dismissed.
    void settle();

    QWidget* m_target;
    PresenceEffect* m_effect;
    AnimatedValue* m_progress;
    std::function<void()> m_moved;
    PresenceTransition m_transition;
    bool m_shown = false;
    bool m_deleteWhenGone = false;
    /// The widget lets clicks through of its own accord.
    bool m_passesClicks = false;
};

} // namespace pinwharf
