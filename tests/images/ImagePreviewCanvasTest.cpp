/*
 * Sends synthetic Qt events to the image canvas and checks zooming, panning, paging and the reset
 * for a new picture. CanvasFixture holds a 600 × 400 canvas with a 100 px square and collects in
 * pages the steps reported through onPage. Events are delivered synchronously and carry timestamps
 * given by the test, so the gesture timing needs no real waiting. Zoom 1 is the fitted size:
 * there, horizontal gestures turn pages, while above it they pan.
 */
#include "ui/images/ImagePreviewCanvas.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QNativeGestureEvent>
#include <QtGui/QPointingDevice>
#include <QtGui/QWheelEvent>

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

QImage squareImage(int side = 100)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image;
}

struct CanvasFixture {
    ImagePreviewCanvas canvas;
    QList<int> pages;
    QUuid id = QUuid::createUuid();

    CanvasFixture()
    {
        canvas.resize(600, 400);
        canvas.onPage = [this](int delta) { pages << delta; };
        canvas.setImage(squareImage(), id);
    }

    // The timestamp is set by hand because the canvas separates phaseless gestures by the time
    // between events. The defaults describe a plain mouse wheel over the centre, without a scroll
    // phase.
    void wheel(QPoint pixelDelta, QPoint angleDelta, quint64 timestamp, Qt::ScrollPhase phase = Qt::NoScrollPhase,
               QPointF at = {300, 200})
    {
        QWheelEvent event(at, at, pixelDelta, angleDelta, Qt::NoButton, Qt::NoModifier, phase, false);
        event.setTimestamp(timestamp);
        QCoreApplication::sendEvent(&canvas, &event);
    }
    // A trackpad-like scroll: it has a pixel delta and a phase, where a plain wheel has only an
    // angle delta.
    void precise(int dx, int dy, quint64 timestamp, Qt::ScrollPhase phase = Qt::ScrollUpdate)
    {
        wheel({dx, dy}, {dx, dy}, timestamp, phase);
    }
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        QMouseEvent event(type, at, at, Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &event);
    }
    // The meaning of value depends on the type: a relative change for a zoom, a direction in
    // degrees for a swipe.
    void gesture(Qt::NativeGestureType type, qreal value, QPointF at = {300, 200})
    {
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, at, value, QPointF());
        QCoreApplication::sendEvent(&canvas, &event);
    }
    /// The image point (0…1 on each axis) under `at`.
    QPointF imagePointAt(QPointF at) const
    {
        const QRectF r = canvas.imageRect();
        return {(at.x() - r.left()) / r.width(), (at.y() - r.top()) / r.height()};
    }
};

void expectNear(QPointF a, QPointF b)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-6);
    EXPECT_NEAR(a.y(), b.y(), 1e-6);
}

} // namespace

TEST(ImagePreviewCanvasTest, FitsCentredAndZoomsWithinLimits)
{
    CanvasFixture f;
    // The fit scale is the smaller of 600 / 100 and 400 / 100, so 4: the square becomes 400 × 400
    // and leaves 100 px on each side.
    EXPECT_EQ(f.canvas.imageRect(), QRectF(100, 0, 400, 400));

    // The value goes far beyond the range and zoom stops at 6; the two shrinking gestures after it
    // stop at the fitted size.
    f.gesture(Qt::ZoomNativeGesture, 20);
    EXPECT_DOUBLE_EQ(f.canvas.zoom(), 6);
    f.gesture(Qt::ZoomNativeGesture, -0.99);
    f.gesture(Qt::ZoomNativeGesture, -0.5);
    EXPECT_DOUBLE_EQ(f.canvas.zoom(), 1);
    EXPECT_EQ(f.canvas.imageRect(), QRectF(100, 0, 400, 400));
}

TEST(ImagePreviewCanvasTest, DoubleClickTogglesAroundThePointer)
{
    CanvasFixture f;
    const QPointF at(200, 100);
    // This is (0.25, 0.25): 100 px into a 400 px square on both axes. At zoom 2 the square is 800
    // px, so keeping that point under the pointer puts its top left corner at (0, -100).
    const QPointF before = f.imagePointAt(at);
    f.mouse(QEvent::MouseButtonDblClick, at);
    EXPECT_DOUBLE_EQ(f.canvas.zoom(), 2);
    expectNear(f.imagePointAt(at), before);

    // Any zoom above 1 toggles back to 1, not only the 2 that a double click sets, and the picture
    // is centred again wherever the click was.
    f.canvas.setZoom(1.5, at);
    f.mouse(QEvent::MouseButtonDblClick, {500, 300});
    EXPECT_DOUBLE_EQ(f.canvas.zoom(), 1);
    EXPECT_EQ(f.canvas.imageRect(), QRectF(100, 0, 400, 400));

    // The smart-zoom gesture is the same toggle.
    f.gesture(Qt::SmartZoomNativeGesture, 0, at);
    EXPECT_DOUBLE_EQ(f.canvas.zoom(), 2);
    expectNear(f.imagePointAt(at), before);
}

TEST(ImagePreviewCanvasTest, DragsPanOnlyWhenZoomedAndSwipesPageOnlyAtOne)
{
    CanvasFixture f;
    f.mouse(QEvent::MouseButtonPress, {300, 200});
    f.mouse(QEvent::MouseMove, {340, 230});
    EXPECT_EQ(f.canvas.offset(), QPointF());
    // 180 degrees gives the next page and 0 degrees the previous one.
    f.gesture(Qt::SwipeNativeGesture, 180);
    f.gesture(Qt::SwipeNativeGesture, 0);
    EXPECT_EQ(f.pages, (QList<int>{1, -1}));

    // Even this slight zoom is enough to keep a swipe from turning the page.
    f.canvas.setZoom(1.01, {300, 200});
    f.gesture(Qt::SwipeNativeGesture, 180);
    EXPECT_EQ(f.pages.size(), 2);

    // Zooming around the canvas centre leaves the offset at zero, so the drag below gives exactly
    // the distance moved. The fitted 400 px square is now 1200 px.
    f.canvas.setZoom(3, {300, 200});
    f.mouse(QEvent::MouseButtonPress, {300, 200});
    f.mouse(QEvent::MouseMove, {340, 230});
    // The image follows the pointer: right and down.
    EXPECT_EQ(f.canvas.offset(), QPointF(40, 30));
    // Offsets stop at the image's edges: 1200 wide in 600 leaves 300 a side; 1200 high in 400 leaves 400.
    f.mouse(QEvent::MouseMove, {2000, -2000});
    EXPECT_EQ(f.canvas.offset(), QPointF(300, -400));
}

TEST(ImagePreviewCanvasTest, HorizontalScrollsPageOncePerGesture)
{
    CanvasFixture f;
    // Content moving left adds up to −42: the next image, once.
    f.precise(0, 0, 1000, Qt::ScrollBegin);
    f.precise(-20, 0, 1010);
    f.precise(-21, 0, 1020);
    EXPECT_TRUE(f.pages.isEmpty());
    // The sum is -41 before this event and -42 after it, which is where the page turns. The -60
    // that follows belongs to the same gesture, so it turns no second page.
    f.precise(-1, 0, 1030);
    f.precise(-60, 0, 1040);
    EXPECT_EQ(f.pages, QList<int>{1});
    // Without a phase, a pause over 0.2 s starts the next gesture; one within it does not.
    f.wheel({50, 0}, {50, 0}, 1240);
    EXPECT_EQ(f.pages, QList<int>{1});
    // The event at 1240 came exactly 200 ms after the one at 1040 and still belonged to the
    // gesture that had paged. This one comes 201 ms after 1240, so the pause counts from the last
    // event, even an ignored one.
    f.wheel({50, 0}, {50, 0}, 1441);
    EXPECT_EQ(f.pages, (QList<int>{1, -1}));
    // A mouse wheel's single horizontal notch pages.
    f.wheel({}, {-120, 0}, 3000);
    EXPECT_EQ(f.pages, (QList<int>{1, -1, 1}));
    // Momentum changes nothing.
    f.precise(-100, 0, 5000, Qt::ScrollMomentum);
    f.precise(0, 100, 5010, Qt::ScrollMomentum);
    EXPECT_EQ(f.pages.size(), 3);
    EXPECT_DOUBLE_EQ(f.canvas.zoom(), 1);
}

TEST(ImagePreviewCanvasTest, ScrollsPanWhenZoomedAndZoomAroundThePointer)
{
    CanvasFixture f;
    // Mostly vertical: zooms; a wheel turned away from the user zooms in around the pointer.
    const QPointF at(300, 200);
    f.wheel({}, {0, 120}, 1000, Qt::NoScrollPhase, at);
    // A notch of 120 adds 0.12 to the exponent, so zoom becomes about 1.127.
    EXPECT_NEAR(f.canvas.zoom(), std::exp(0.12), 1e-9);
    f.precise(0, 100, 2000, Qt::ScrollBegin);
    // Pixel deltas weigh more than wheel angles: 100 px add 0.6, that is 0.006 per pixel against
    // 0.001 per angle unit. Exponents add up, giving exp(0.72), about 2.05.
    EXPECT_NEAR(f.canvas.zoom(), std::exp(0.12 + 0.6), 1e-9);
    f.precise(0, -10000, 2010);
    EXPECT_DOUBLE_EQ(f.canvas.zoom(), 1);

    f.canvas.setZoom(2, at);
    // The new phase begin lets the gesture choose again, and a mostly horizontal one pans while
    // zoomed. At zoom 2 the limits are 100 px sideways and 200 px up or down, so the sum (60, 5)
    // is not cut.
    f.precise(30, 5, 3000, Qt::ScrollBegin);
    f.precise(30, 0, 3010);
    EXPECT_EQ(f.canvas.offset(), QPointF(60, 5));
    EXPECT_TRUE(f.pages.isEmpty());
    EXPECT_DOUBLE_EQ(f.canvas.zoom(), 2); // the gesture stays a pan
    f.precise(-30, 0, 3020, Qt::ScrollMomentum);
    EXPECT_EQ(f.canvas.offset(), QPointF(60, 5));
}

TEST(ImagePreviewCanvasTest, NewIDResetsAndItsLateImageStaysCentred)
{
    CanvasFixture f;
    const QImage first = squareImage();
    f.canvas.setImage(first, f.id);
    f.canvas.setZoom(3, {100, 100});
    // The same id with another image keeps the zoom.
    f.canvas.setImage(squareImage(200), f.id);
    EXPECT_DOUBLE_EQ(f.canvas.zoom(), 3);

    const QUuid next = QUuid::createUuid();
    // A null image with a new id is the state while the next picture is still decoding: the old
    // picture, zoom and offset must all be gone.
    f.canvas.setImage(QImage(), next);
    EXPECT_DOUBLE_EQ(f.canvas.zoom(), 1);
    EXPECT_EQ(f.canvas.offset(), QPointF());
    EXPECT_TRUE(f.canvas.image().isNull());
    EXPECT_TRUE(f.canvas.imageRect().isEmpty());
    // Without an image, zoom gestures do nothing.
    f.mouse(QEvent::MouseButtonDblClick, {10, 10});
    EXPECT_DOUBLE_EQ(f.canvas.zoom(), 1);

    // 50 × 100 fits at scale 4 as 200 × 400, leaving 200 px on each side. Only the size matters,
    // so the pixels stay unfilled.
    f.canvas.setImage(QImage(50, 100, QImage::Format_RGB32), next);
    EXPECT_DOUBLE_EQ(f.canvas.zoom(), 1);
    EXPECT_EQ(f.canvas.imageRect(), QRectF(200, 0, 200, 400));
}
