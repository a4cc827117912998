#pragma once

#include "platform/Clock.h"

#include <QtCore/QObject>

class QColor;
class QPainter;
class QRectF;
class QWidget;

namespace pinwharf {

/// The small indeterminate progress indicator: a faint ring with a quarter arc turned by `angle` degrees.
void paintProgressSpinner(QPainter& painter, const QRectF& ring, double angle, const QColor& color);

/// The turn of a progress indicator painted by `target`: one turn every 0.9 s on the clock, repainting the
/// target at every frame while it spins and is shown. It turns with reduce motion too, as the platform's does.
class SpinnerTurn : public QObject {
public:
    static constexpr double kTurnSeconds = 0.9;

    SpinnerTurn(QWidget& target, Clock& clock);
    ~SpinnerTurn() override;

    void setSpinning(bool spinning);
    [[nodiscard]] bool isSpinning() const { return m_spinning; }
    /// Degrees, 0 … 360.
    [[nodiscard]] double angle() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run();
    void frame();

    QWidget& m_target;
    Clock& m_clock;
    bool m_spinning = false;
    double m_startedAt = 0;
    double m_angle = 0;
    TimerHandle m_timer;
};

} // namespace pinwharf
