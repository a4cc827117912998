/*
 * Shows the star map, passes input to the model and animates what the model reports back. The
 * input handlers do not move the drawn camera themselves: they call the model, and its state
 * change gives the animated scale, offset and star looks new targets. Painting combines the
 * model's state with those animated values into one frame. Two self-renewing timers ask for
 * repaints, one while a flight, look change or cross-fade runs, and a slower one for the nebula
 * filaments.
 */
#include "ui/starmap/StarMapCanvas.h"

#include "ui/design/AppShortcuts.h"
#include "ui/design/DesignSystem.h"
#include "ui/starmap/StarMapAccessibility.h"
#include "ui/starmap/StarStyles.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtGui/QWheelEvent>
#include <QtGui/QWindow>

#include <cmath>

namespace pinwharf {

namespace {
// Distance in view points the pointer must travel from the press before a click becomes a pan.
constexpr double kPanThreshold = 8;
// Seconds of drag history that count towards the speed at release.
constexpr double kVelocityWindow = 0.1;
constexpr double kFlingSeconds = 0.25;
} // namespace

StarMapCanvas::StarMapCanvas(ConnectionsGraphModel& model, Clock& clock, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_clock(clock),
      m_scale(clock, model.effectiveScale()),
      m_offsetX(clock, model.effectiveOffset().width()),
      m_offsetY(clock, model.effectiveOffset().height())
{
    setObjectName(QStringLiteral("starMapCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    // Each step of a glide repaints and announces the camera, so whatever is placed by canvas
    // coordinates can keep up with it.
    for (AnimatedValue* v : {&m_scale, &m_offsetX, &m_offsetY})
        connect(v, &AnimatedValue::valueChanged, this, [this] {
            update();
            Q_EMIT cameraChanged();
        });
    connect(&m_model, &ConnectionsGraphModel::stateChanged, this, &StarMapCanvas::onStateChanged);
    // Reduce motion switched off while the map is open: the filaments move again without waiting for a change.
    connect(&DesignEnvironment::changes(), &DesignEnvironmentSignals::changed, this, [this] {
        update();
        scheduleFilaments();
    });
    StarMapAccessible::install();
    m_looks.reset(StarLookSnapshot::of(m_model.layout(), m_model.state()));
    connect(&m_model, &ConnectionsGraphModel::layoutChanged, this, [this] {
        // New stars take their looks at once, as they take their places.
        m_looks.reset(StarLookSnapshot::of(m_model.layout(), m_model.state()));
        // Tells the accessibility interface that its elements are out of date; it rebuilds them at
        // the next query.
        ++m_layoutGeneration;
        m_painter.layoutChanged();
        update();
    });

    const auto shortcut = [this](const QKeySequence& keys, std::function<void()> action) {
        auto* s = new QShortcut(keys, this);
        // Works wherever the focus is in the window, not just on the map.
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, std::move(action));
    };
    // 1.25 and 0.8 are each other's inverse, so zooming in and out again returns to the same scale
    // unless a bound cuts in.
    shortcut(QKeySequence(AppShortcuts::zoomIn), [this] { m_model.zoom(1.25); });
    shortcut(QKeySequence(AppShortcuts::zoomOut), [this] { m_model.zoom(0.8); });
    shortcut(QKeySequence(AppShortcuts::resetZoom), [this] { m_model.resetZoom(); });
}

StarMapCanvas::~StarMapCanvas()
{
    // The scheduled callbacks use `this`, so none may stay pending once the canvas goes.
    m_frameTimer.cancel();
    m_filamentTimer.cancel();
}

double StarMapCanvas::drawnScale() const { return m_scale.value(); }
QSizeF StarMapCanvas::drawnOffset() const { return {m_offsetX.value(), m_offsetY.value()}; }

// Built from the animated values, not the model's targets. Painting, hit tests and accessibility
// rectangles therefore agree on where things are, even in the middle of a glide.
QTransform StarMapCanvas::canvasTransform() const
{
    return StarMapPainter::canvasTransform(size(), drawnScale(), drawnOffset());
}

QPointF StarMapCanvas::canvasPoint(QPointF viewPoint) const { return canvasTransform().inverted().map(viewPoint); }
QPointF StarMapCanvas::viewPoint(QPointF canvasPoint) const { return canvasTransform().map(canvasPoint); }

StarLookSnapshot StarMapCanvas::drawnLooks() const { return m_looks.displayed(m_clock.monotonic()); }

std::optional<QRectF> StarMapCanvas::selectedNoteAnchor() const
{
    const NoteNode* node = m_model.selectedNoteNode();
    if (!node)
        return std::nullopt;
    const QPointF c = StarStyles::notePoint(*node, m_model.layout());
    // Takes the scale the star is heading for, not the spring's present value, so the anchor does
    // not wobble while the star grows. The camera part does follow the glide.
    const double half = 22 * StarStyles::noteStarScale(*node, m_model.state());
    return canvasTransform().mapRect(QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half));
}

void StarMapCanvas::setConnector(std::optional<QLineF> line)
{
    if (m_connector == line)
        return;
    m_connector = line;
    update();
}

// One topic with a nebula position is enough. The filament timer runs only while this holds.
bool StarMapCanvas::showsNebula() const
{
    if (m_model.reduceTransparency())
        return false;
    for (const TopicNode& topic : m_model.layout().topicNodes)
        if (!m_model.layout().nebulaPositionsByTopicID.value(topic.id).isEmpty())
            return true;
    return false;
}

GraphLineStyleSnapshot StarMapCanvas::paintedLineStyles() const
{
    // A cross-fade is painted from its two ends; the styles between them are not needed.
    if (const std::optional<GraphLineTransition>& fade = m_model.state().lineTransition)
        return fade->to;
    return m_model.displayedLineStyles();
}

// The frame points into the model's state and at `m_frameLooks`, so it must be used up before the
// state changes or frame() is called again.
StarMapFrame StarMapCanvas::frame(const GraphLineStyleSnapshot& styles) const
{
    StarMapFrame f{m_model.layout(), m_model.state(), styles};
    f.monotonic = m_clock.monotonic();
    if (const std::optional<GraphLineTransition>& fade = m_model.state().lineTransition) {
        f.lineTransition = &*fade;
        f.lineTransitionProgress = lineTransitionProgress(*fade, f.monotonic);
    }
    // A constant time holds the filaments still when motion is reduced.
    f.filamentTime = m_model.reduceMotion() ? 0 : m_clock.now().referenceSeconds();
    f.reduceTransparency = m_model.reduceTransparency();
    f.scale = drawnScale();
    f.offset = drawnOffset();
    if (m_looks.isAnimating(f.monotonic)) {
        // Kept in a member because the frame carries only a pointer to it, which has to stay good
        // after this function returns.
        m_frameLooks = m_looks.displayed(f.monotonic);
        f.looks = &m_frameLooks;
    }
    return f;
}

// Paints the whole map into a new image, without the connector, which only paintEvent() draws.
QImage StarMapCanvas::renderFrame(double dpr)
{
    QImage image(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(AppColor::starMapNight());
    QPainter p(&image);
    const GraphLineStyleSnapshot styles = paintedLineStyles();
    m_painter.paint(p, size(), dpr, frame(styles));
    return image;
}

void StarMapCanvas::paintEvent(QPaintEvent* event)
{
    // The map is painted into a picture of its own: the painter then blends its glows itself instead of through
    // the raster engine's thread pool, and the picture is copied out in one step.
    const double dpr = devicePixelRatioF();
    // Rounded up so that a fractional ratio leaves no uncovered edge: 801 points at 1.25 are
    // 1001.25 and become 1002 pixels. The minimum of 1 keeps the image paintable when the widget
    // has no size.
    const QSize pixels(std::max(1, int(std::ceil(width() * dpr))), std::max(1, int(std::ceil(height() * dpr))));
    if (m_frameBuffer.size() != pixels || m_frameBuffer.devicePixelRatio() != dpr) {
        // The new image's pixels are undefined. They are not shown, because only the area filled
        // below is copied out.
        m_frameBuffer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_frameBuffer.setDevicePixelRatio(dpr);
    }
    const QRect area = event->rect() & rect();
    {
        QPainter buffer(&m_frameBuffer);
        buffer.setClipRect(area);
        // Replaces what the last paint left in the buffer instead of blending with it.
        buffer.setCompositionMode(QPainter::CompositionMode_Source);
        buffer.fillRect(area, AppColor::starMapNight());
        buffer.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const GraphLineStyleSnapshot styles = paintedLineStyles();
        m_painter.paint(buffer, size(), dpr, frame(styles));
    }
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // The source rectangle is in the image's own pixels: at a ratio of 2, an area starting at (10,
    // 20) is read from (20, 40).
    p.drawImage(area, m_frameBuffer, QRectF(QPointF(area.topLeft()) * dpr, QSizeF(area.size()) * dpr));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Drawn on the widget after the copy and in view coordinates, so the camera does not move it
    // and the buffer holds no trace of it.
    if (m_connector) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(AppColor::appAccent(), 0.32), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
        p.drawLine(*m_connector);
    }
}

void StarMapCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_model.setViewportSize(size());
}

void StarMapCanvas::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_model.setViewportSize(size());
    // Hiding cancels the filament timer and an invisible map does not start it, so showing the map
    // has to.
    scheduleFilaments();
}

void StarMapCanvas::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The frame timer needs no cancelling here: it stops renewing itself when nothing is left to
    // animate.
    m_filamentTimer.cancel();
}

// ---- Frames ------------------------------------------------------------------------------------------------

void StarMapCanvas::onStateChanged(const Motion& motion)
{
    // A change that leaves the camera where it is heading (a flight's departure, a line settling) carries on
    // the glide already running instead of cutting it short.
    const auto follow = [&motion](AnimatedValue& value, double target) {
        if (motion.isAnimated() || value.target() != target)
            value.setTarget(target, motion);
    };
    const QSizeF offset = m_model.effectiveOffset();
    follow(m_scale, m_model.effectiveScale());
    follow(m_offsetX, offset.width());
    follow(m_offsetY, offset.height());
    // A note star's scale springs on its own; the other looks move with the change.
    m_looks.setTarget(StarLookSnapshot::of(m_model.layout(), m_model.state()), motion,
                      m_model.reduceMotion() ? Motion::none() : Motion::spring(0.28, 1), m_clock.monotonic());
    // The lines a cross-fade ends on are drawn aside while its first frames show where it starts.
    if (m_model.state().lineTransition && isVisible())
        m_painter.prepareLines(size(), devicePixelRatioF(), frame(paintedLineStyles()));
    // Without the focus, Escape would not reach keyPressEvent() after a note is selected.
    if (m_model.state().isGraphFocused && !hasFocus() && m_model.state().selectedNoteID)
        setFocus(Qt::OtherFocusReason);
    update();
    Q_EMIT cameraChanged();
    // Has to follow setTarget() above, because it asks the looks whether they are moving.
    scheduleFrames();
    scheduleFilaments();
}

void StarMapCanvas::scheduleFrames()
{
    // One pending frame at a time. If a flight starts during a cross-fade, the frame already
    // waiting still comes first, and the faster rate applies from the next one.
    if (m_frameTimer.isActive())
        return;
    const ConnectionsGraphState& s = m_model.state();
    double interval = 0;
    // The first reason that holds sets the rate, so a cross-fade runs at 30 frames a second only
    // when no flight or look change needs 60.
    if (s.journeyFlight)
        interval = 1.0 / 60;
    else if (m_looks.isAnimating(m_clock.monotonic()))
        interval = 1.0 / 60;
    else if (s.lineTransition)
        interval = 1.0 / 30;
    else
        return;
    m_frameTimer = m_clock.schedule(interval, this, [this] {
        ++m_frameRequests;
        update();
        // Decides afresh after each frame and ends the chain when no reason is left. This depends
        // on the timer no longer counting as active inside its own callback.
        scheduleFrames();
    });
}

void StarMapCanvas::scheduleFilaments()
{
    if (m_filamentTimer.isActive())
        return;
    // Ends the chain as well as refusing to start it. Showing the map, a state change or a change
    // of the design environment calls this again.
    if (!isVisible() || !showsNebula() || m_model.reduceMotion())
        return;
    m_filamentTimer = m_clock.schedule(1.0 / 15, this, [this] {
        const QWindow* window = this->window() ? this->window()->windowHandle() : nullptr;
        // A window that is not exposed gets no repaint, but the timer carries on, so the filaments
        // move again by themselves once it is.
        if (window && window->isExposed()) {
            const GraphLineStyleSnapshot none;
            // Repaints only the part the nebulae cover, with 2 points of margin on each side.
            update(m_painter.nebulaBounds(size(), frame(none)).toAlignedRect().adjusted(-2, -2, 2, 2));
        }
        scheduleFilaments();
    });
}

// ---- Input -------------------------------------------------------------------------------------------------

void StarMapCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressPoint = event->position();
    m_panning = false;
    m_dragSamples.clear();
    // The press is the first sample, so even a short flick has a point to measure its speed from.
    m_dragSamples.push_back({event->position(), m_clock.monotonic()});
    event->accept();
}

void StarMapCanvas::mouseMoveEvent(QMouseEvent* event)
{
    // Set only between a left press and its release, so other moves are ignored.
    if (!m_pressPoint)
        return;
    const QPointF translation = event->position() - *m_pressPoint;
    // Once begun, a pan stays a pan even if the pointer comes back. A move of (5, 5) is 7.07 and
    // still a click, while (6, 6) is 8.49 and pans.
    if (!m_panning && std::hypot(translation.x(), translation.y()) >= kPanThreshold)
        m_panning = true;
    const double now = m_clock.monotonic();
    m_dragSamples.push_back({event->position(), now});
    // Keeps the history short during a long drag; the release drops old samples once more, against
    // its own time.
    while (m_dragSamples.size() > 2 && now - m_dragSamples.front().time > kVelocityWindow)
        m_dragSamples.pop_front();
    // Passes the whole way since the press, not the step since the last move.
    if (m_panning)
        m_model.updatePan(QSizeF(translation.x(), translation.y()));
    event->accept();
}

void StarMapCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressPoint || event->button() != Qt::LeftButton)
        return;
    const QPointF translation = event->position() - *m_pressPoint;
    m_pressPoint.reset();
    if (!m_panning) {
        click(event->position());
        event->accept();
        return;
    }
    m_panning = false;
    // The fling: the velocity over the last 100 ms carried on for a quarter second; none after a pause.
    const double now = m_clock.monotonic();
    QPointF velocity(0, 0);
    while (!m_dragSamples.empty() && now - m_dragSamples.front().time > kVelocityWindow)
        m_dragSamples.pop_front();
    if (m_dragSamples.size() >= 1) {
        const DragSample& first = m_dragSamples.front();
        const double dt = now - first.time;
        // A release at the same instant as the oldest sample left would divide by zero; the
        // velocity then stays 0.
        if (dt > 0)
            velocity = (event->position() - first.position) / dt;
    }
    m_dragSamples.clear();
    // A drag of 100 points whose last 0.1 s covered 40 has a speed of 400 a second, which adds 100
    // and predicts 200.
    const QPointF predicted = translation + velocity * kFlingSeconds;
    m_model.finishPan(QSizeF(predicted.x(), predicted.y()));
    event->accept();
}

void StarMapCanvas::click(QPointF viewPoint)
{
    const QPointF p = canvasPoint(viewPoint);
    const StarStyles::StarHit hit = StarStyles::starAt(p, m_model.layout(), m_model.state());
    // A note wins over a topic when the hit reports both.
    if (hit.note)
        m_model.selectNoteStar(hit.note->id);
    else if (hit.topic)
        m_model.toggleTopicSelection(hit.topic->id);
    // The map's own tap runs for every click, as it does beside the stars' buttons; it stops near a star.
    m_model.handleMapTap(p);
}

void StarMapCanvas::wheelEvent(QWheelEvent* event)
{
    // Pixel deltas or a scroll phase mean a touchpad, which pans; a plain wheel zooms. Testing the
    // phase too keeps the events that begin or end a scroll with no delta from being handled as
    // wheel turns.
    if (!event->pixelDelta().isNull() || event->phase() != Qt::NoScrollPhase) {
        const QPoint delta = event->pixelDelta();
        m_model.setClampedOffset(m_model.state().settledOffset + QSizeF(delta.x(), delta.y()));
        event->accept();
        return;
    }
    // Qt counts 120 units to a usual wheel notch, so one notch zooms by 1.12.
    double dy = event->angleDelta().y() / 120.0;
    if (dy == 0) {
        // A purely sideways turn is left for the parent widget.
        event->ignore();
        return;
    }
    // Undoes the system's reversed scrolling, so the same turn of the wheel zooms the same way
    // under either setting.
    if (event->inverted())
        dy = -dy;
    // Limits one event to a factor of about 1.97, which is 1.12 to the sixth power.
    dy = std::clamp(dy, -6.0, 6.0);
    m_model.zoom(std::pow(1.12, dy), event->position());
    event->accept();
}

bool StarMapCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_pinchAnchor.reset();
            m_magnification = 1;
            break;
        case Qt::ZoomNativeGesture: {
            // Fixed at the first zoom step, before the camera moves, and kept until the pinch
            // ends. Taking it anew at each step would measure it against a camera the pinch has
            // already changed.
            if (!m_pinchAnchor)
                m_pinchAnchor = canvasPoint(gesture->position()) / ConnectionsGraphModel::canvasSize;
            // Each event brings only its own increment, so they multiply up: two of 0.1 give 1.21.
            m_magnification *= 1 + gesture->value();
            m_model.updateMagnification(m_magnification, *m_pinchAnchor);
            break;
        }
        case Qt::EndNativeGesture:
            // A gesture that ends without any zoom step has no anchor and leaves the model alone.
            if (m_pinchAnchor)
                m_model.finishMagnification(m_magnification, *m_pinchAnchor);
            m_pinchAnchor.reset();
            m_magnification = 1;
            break;
        default:
            return QWidget::event(event);
        }
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void StarMapCanvas::keyPressEvent(QKeyEvent* event)
{
    // The model is asked only for Escape without modifiers. If it has nothing to leave, the key
    // goes on to the default handling, which lets a parent widget have it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_model.handleExit()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace pinwharf
