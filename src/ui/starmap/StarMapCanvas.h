#pragma once

#include "platform/Clock.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/starmap/ConnectionsGraphModel.h"
#include "ui/starmap/StarLooks.h"
#include "ui/starmap/StarMapPainter.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QWidget>

#include <deque>
#include <optional>

namespace pinwharf {

/// The painted map: it draws the model's sky through its camera, turns pointer, wheel, pinch and keys into the
/// model's operations, and runs its own frames on the injected clock (1/60 s during a flight, 1/30 s during a
/// line cross-fade, filaments at most 15 a second while the window is exposed, nothing while the map is still).
class StarMapCanvas : public QWidget {
    Q_OBJECT
public:
    StarMapCanvas(ConnectionsGraphModel& model, Clock& clock, QWidget* parent = nullptr);
    ~StarMapCanvas() override;

    /// The camera drawn now (it follows the model's effective camera with the model's motions).
    [[nodiscard]] double drawnScale() const;
    [[nodiscard]] QSizeF drawnOffset() const;
    [[nodiscard]] QTransform canvasTransform() const;
    [[nodiscard]] QPointF canvasPoint(QPointF viewPoint) const;
    [[nodiscard]] QPointF viewPoint(QPointF canvasPoint) const;
    /// The stars' scales, opacities and nebula intensities drawn now.
    [[nodiscard]] StarLookSnapshot drawnLooks() const;
    /// The selected star's 44-point frame × its star scale, in this widget's coordinates.
    [[nodiscard]] std::optional<QRectF> selectedNoteAnchor() const;
    /// The line from the selected star to the preview, painted over the map.
    void setConnector(std::optional<QLineF> line);

    /// Renders the current frame (the tests read it back).
    [[nodiscard]] QImage renderFrame(double devicePixelRatio = 1.0);
    [[nodiscard]] int frameRequests() const { return m_frameRequests; }
    [[nodiscard]] ConnectionsGraphModel& model() const { return m_model; }
    /// Counts layout replacements (the accessibility elements follow it).
    [[nodiscard]] quint64 layoutGeneration() const { return m_layoutGeneration; }
    [[nodiscard]] bool hasFrameTimer() const { return m_frameTimer.isActive(); }
    [[nodiscard]] bool hasFilamentTimer() const { return m_filamentTimer.isActive(); }

Q_SIGNALS:
    /// The drawn camera moved (the overlays follow it).
    void cameraChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void onStateChanged(const Motion& motion);
    void scheduleFrames();
    void scheduleFilaments();
    void click(QPointF viewPoint);
    [[nodiscard]] StarMapFrame frame(const GraphLineStyleSnapshot& styles) const;
    [[nodiscard]] GraphLineStyleSnapshot paintedLineStyles() const;
    [[nodiscard]] bool showsNebula() const;

    ConnectionsGraphModel& m_model;
    Clock& m_clock;
    StarMapPainter m_painter;
    QImage m_frameBuffer;
    AnimatedValue m_scale;
    AnimatedValue m_offsetX;
    AnimatedValue m_offsetY;
    StarLookMotion m_looks;
    /// The looks of the frame being painted while they move.
    mutable StarLookSnapshot m_frameLooks;
    TimerHandle m_frameTimer;
    TimerHandle m_filamentTimer;
    int m_frameRequests = 0;
    quint64 m_layoutGeneration = 1;
    std::optional<QLineF> m_connector;
    bool m_focusedOnce = false;

    struct DragSample {
        QPointF position;
        double time;
    };
    std::optional<QPointF> m_pressPoint;
    bool m_panning = false;
    std::deque<DragSample> m_dragSamples;

    std::optional<QPointF> m_pinchAnchor;
    double m_magnification = 1;
};

} // namespace pinwharf
