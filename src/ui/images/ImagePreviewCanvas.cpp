/*
 * Turns pointer, wheel and touchpad input into a zoom factor and an offset from the widget's
 * centre, and draws the image from these two. Changes to image, zoom, offset or widget size go
 * through layoutImage(), which limits the offset and recomputes the rectangle that painting reads.
 * Scrolling keeps state between events: a gesture settles on zooming, panning or paging at its
 * first movement and stays with it. Paging is only requested, through onPage.
 */
#include "ui/images/ImagePreviewCanvas.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>

#include <cmath>

namespace pinwharf {

namespace {
// Scroll events further apart than this belong to separate gestures, even when the device reports
// no phases.
constexpr quint64 kGesturePauseMs = 200;
// Sideways movement must exceed vertical movement by this factor: 13 against 10 counts as
// horizontal, 11 against 10 still zooms.
constexpr qreal kHorizontalDominance = 1.2;
constexpr qreal kPreciseZoomPerPoint = 0.006;
constexpr qreal kLineZoomPerLine = 0.12;
constexpr qreal kPrecisePageDistance = 42;
constexpr qreal kLinePageDistance = 1;
} // namespace

ImagePreviewCanvas::ImagePreviewCanvas(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setFocusPolicy(Qt::NoFocus);
}

void ImagePreviewCanvas::setImage(const QImage& image, const QUuid& id)
{
    // The cache key identifies the pixel data, so a shared copy of the same image counts as
    // unchanged. A different image under the same id goes on and keeps the zoom.
    if (m_imageID == id && m_image.cacheKey() == image.cacheKey())
        return;
    if (m_imageID != id) {
        m_imageID = id;
        m_zoom = 1.0;
        m_offset = QPointF();
    }
    m_image = image;
    // Cleared first because layoutImage() returns early for a null image and would leave the old
    // rectangle in place.
    m_imageRect = QRectF();
    layoutImage();
    update();
}

void ImagePreviewCanvas::layoutImage()
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const qreal w = m_image.width();
    const qreal h = m_image.height();
    const qreal fit = std::min(width() / w, height() / h);
    const QSizeF display(w * fit * m_zoom, h * fit * m_zoom);
    // Half of what sticks out may be shifted to either side: an image shown 1000 wide in a widget
    // of 600 moves by at most 200. One that fits gets a limit of 0 and stays centred.
    const qreal limitX = std::max(0.0, (display.width() - width()) / 2);
    const qreal limitY = std::max(0.0, (display.height() - height()) / 2);
    m_offset = QPointF(std::clamp(m_offset.x(), -limitX, limitX), std::clamp(m_offset.y(), -limitY, limitY));
    const QPointF centre = QRectF(rect()).center();
    m_imageRect = QRectF(centre.x() - display.width() / 2 + m_offset.x(),
                         centre.y() - display.height() / 2 + m_offset.y(), display.width(), display.height());
    update();
}

void ImagePreviewCanvas::setZoom(qreal target, QPointF anchor)
{
    if (m_image.isNull())
        return;
    const qreal next = std::min(kMaxZoom, std::max(kMinZoom, target));
    // m_zoom starts at 1 and is only set to values within the zoom limits, so this never divides
    // by zero.
    const qreal ratio = next / m_zoom;
    const QPointF d = anchor - QRectF(rect()).center();
    // Scales the distance between the anchor and the image's centre. From zoom 1 to 2 with the
    // anchor 100 right of the centre and no offset, the new offset is 100 + (0 - 100) * 2 = -100.
    // layoutImage() may still limit it, so near an edge the point can shift.
    m_offset = d + (m_offset - d) * ratio;
    m_zoom = next;
    layoutImage();
}

void ImagePreviewCanvas::toggleZoom(QPointF anchor)
{
    setZoom(m_zoom > 1 ? kMinZoom : kToggleZoom, anchor);
}

void ImagePreviewCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutImage();
}

void ImagePreviewCanvas::paintEvent(QPaintEvent*)
{
    if (m_image.isNull() || m_imageRect.isEmpty())
        return;
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (m_imageRect.size() * ratio).toSize();
    // The scaled copy depends on the image and its size in device pixels. Panning changes neither,
    // so it reuses the copy.
    if (m_scaled.isNull() || m_scaledKey != m_image.cacheKey() || m_scaledSize != pixels) {
        // Large zooms draw straight from the image rather than keeping a huge scaled copy.
        const bool huge = qint64(pixels.width()) * pixels.height() > 64LL * 1024 * 1024 / 4;
        m_scaled = huge ? QPixmap()
                        : QPixmap::fromImage(
                              m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(ratio);
        m_scaledKey = m_image.cacheKey();
        m_scaledSize = pixels;
    }
    if (!m_scaled.isNull()) {
        painter.drawPixmap(m_imageRect.topLeft(), m_scaled);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(m_imageRect, m_image);
    }
}

void ImagePreviewCanvas::mousePressEvent(QMouseEvent* event)
{
    m_lastDragPosition = event->position();
    QWidget::mousePressEvent(event);
}

void ImagePreviewCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        toggleZoom(event->position());
}

void ImagePreviewCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF delta = event->position() - m_lastDragPosition;
    // Updated even when the move does not pan, so a later drag starts from the latest position
    // instead of jumping.
    m_lastDragPosition = event->position();
    if (!(event->buttons() & Qt::LeftButton) || m_zoom <= 1)
        return;
    // The image follows the pointer (widget y grows downward, like the pointer's).
    m_offset += delta;
    layoutImage();
}

void ImagePreviewCanvas::wheelEvent(QWheelEvent* event)
{
    event->accept();
    const Qt::ScrollPhase phase = event->phase();
    // Returns before the timestamp is stored, so inertia does not prolong the gesture it follows.
    if (phase == Qt::ScrollMomentum)
        return; // inertia never zooms, pans or pages
    const quint64 time = event->timestamp();
    // A timestamp that runs backwards starts a new gesture too.
    const bool newGesture = !m_lastScrollTime || time < *m_lastScrollTime || time - *m_lastScrollTime > kGesturePauseMs;
    m_lastScrollTime = time;
    if (phase == Qt::ScrollBegin || newGesture) {
        m_scrollAction.reset();
        m_swipeDistance = 0;
        m_didPage = false;
    }
    if (phase == Qt::ScrollEnd) {
        m_scrollAction.reset();
        return;
    }
    // Without pixel deltas the angle is used, where 120 units make one wheel notch, so delta is
    // then counted in notches.
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    const qreal dx = delta.x();
    const qreal dy = delta.y();
    if (dx == 0 && dy == 0)
        return;
    if (!m_scrollAction) {
        // Chosen once per gesture: a swipe that later drifts vertically keeps paging and does not
        // begin to zoom.
        if (std::abs(dx) > kHorizontalDominance * std::abs(dy))
            m_scrollAction = m_zoom > 1 ? ScrollAction::pan : ScrollAction::page;
        else
            m_scrollAction = ScrollAction::zoom;
    }
    switch (*m_scrollAction) {
    case ScrollAction::zoom:
        // Positive y (a wheel turned away from the user) zooms in.
        setZoom(m_zoom * std::exp(dy * (precise ? kPreciseZoomPerPoint : kLineZoomPerLine)), event->position());
        break;
    case ScrollAction::pan:
        m_offset += QPointF(dx, dy);
        layoutImage();
        break;
    case ScrollAction::page: {
        m_swipeDistance += dx;
        if (m_didPage)
            break;
        const qreal threshold = precise ? kPrecisePageDistance : kLinePageDistance;
        if (std::abs(m_swipeDistance) >= threshold) {
            // Set before the callback and cleared only by a new gesture, so one long swipe turns a
            // single page.
            m_didPage = true;
            // Content moving left (negative x) brings the next image.
            if (onPage)
                onPage(m_swipeDistance <= 0 ? 1 : -1);
        }
        break;
    }
    }
}

bool ImagePreviewCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        nativeGesture(static_cast<QNativeGestureEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void ImagePreviewCanvas::nativeGesture(QNativeGestureEvent* event)
{
    switch (event->gestureType()) {
    case Qt::ZoomNativeGesture:
        setZoom(m_zoom * (1 + event->value()), event->position());
        break;
    case Qt::SmartZoomNativeGesture:
        toggleZoom(event->position());
        break;
    case Qt::SwipeNativeGesture: {
        // The swipe's angle: 180° is a swipe to the left (the next image), 0° one to the right.
        if (m_zoom != 1 || !onPage)
            break;
        const qreal angle = event->value();
        // qFuzzyCompare cannot compare with zero, hence qFuzzyIsNull for the other direction.
        // Vertical swipes match neither and do nothing.
        if (qFuzzyCompare(angle, 180.0))
            onPage(1);
        else if (qFuzzyIsNull(angle))
            onPage(-1);
        break;
    }
    default:
        break;
    }
    event->accept();
}

} // namespace pinwharf
