/*
 * Snapshots a widget into an overlay placed on its parent at the same geometry, then fades that
 * picture out while an opacity effect fades the live widget in. `begin` sets up both and drives
 * the progress value; `apply` runs on its changes, splits the opacity between the two and removes
 * them once the value rests.
 */
#include "ui/design/CrossFade.h"

#include "ui/motion/AnimatedValue.h"

#include <QtGui/QPainter>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace pinwharf {

namespace {

/// The old look, drawn over the widget while it fades.
class CrossFadeOverlay final : public QWidget {
public:
    CrossFadeOverlay(QPixmap picture, QWidget* parent) : QWidget(parent), m_picture(std::move(picture))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    double opacity = 1;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(std::clamp(opacity, 0.0, 1.0));
        p.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
};

} // namespace

CrossFade::CrossFade(QWidget* target, Clock& clock)
    : QObject(target), m_target(target), m_progress(new AnimatedValue(clock, 1, this))
{
    connect(m_progress, &AnimatedValue::valueChanged, this, &CrossFade::apply);
}

CrossFade::~CrossFade()
{
    // The overlay is a child of the target's parent, so destroying this object would not take it
    // along; the guarded pointer is null if that parent already deleted it.
    delete m_overlay.data();
}

void CrossFade::begin(const Motion& motion)
{
    if (!motion.isAnimated() || !m_target->isVisible() || !m_target->parentWidget() || m_target->size().isEmpty())
        return;
    delete m_overlay.data();
    auto* overlay = new CrossFadeOverlay(m_target->grab(), m_target->parentWidget());
    overlay->setGeometry(m_target->geometry());
    overlay->show();
    overlay->raise();
    m_overlay = overlay;
    if (!m_effect) {
        m_effect = new QGraphicsOpacityEffect(m_target);
        m_target->setGraphicsEffect(m_effect);
    }
    m_progress->setTarget(0, Motion::none());
    m_progress->setTarget(1, motion);
}

double CrossFade::progress() const
{
    return m_progress->value();
}

void CrossFade::apply(double progress)
{
    // At progress 0.25 the picture is drawn at 0.75 and the widget at 0.25.
    const double shown = std::clamp(progress, 0.0, 1.0);
    if (auto* overlay = static_cast<CrossFadeOverlay*>(m_overlay.data())) {
        overlay->opacity = 1 - shown;
        overlay->update();
    }
    if (m_effect)
        m_effect->setOpacity(shown);
    if (m_progress->isAnimating())
        return;
    // At rest the widget draws plainly again.
    delete m_overlay.data();
    if (m_effect) {
        // Removing the effect deletes it, so the plain pointer is cleared and the next `begin`
        // creates a new one.
        m_target->setGraphicsEffect(nullptr);
        m_effect = nullptr;
    }
}

} // namespace pinwharf
