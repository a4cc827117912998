#pragma once

#include "platform/Clock.h"
#include "ui/motion/Motion.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QGraphicsOpacityEffect;
class QWidget;

namespace pinwharf {

class AnimatedValue;

/// Cross-fades a change of one widget on the injected clock: what it showed fades out over it while its new
/// look fades in. Lives as a child of the widget.
class CrossFade : public QObject {
    Q_OBJECT
public:
    CrossFade(QWidget* target, Clock& clock);
    ~CrossFade() override;

    /// Call right before changing the widget. Does nothing with `Motion::none()` or while it is hidden.
    void begin(const Motion& motion);
    /// 0 showing the old look … 1 only the new one.
    [[nodiscard]] double progress() const;

private:
    void apply(double progress);

    QWidget* m_target;
    AnimatedValue* m_progress;
    QPointer<QWidget> m_overlay;
    QGraphicsOpacityEffect* m_effect = nullptr;
};

} // namespace pinwharf
