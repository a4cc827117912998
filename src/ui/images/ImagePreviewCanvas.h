#pragma once

#include <QtCore/QPointF>
#include <QtCore/QUuid>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QNativeGestureEvent;

namespace pinwharf {

/// Shows one image fitted to the widget, zoomed by pinch, double-click or vertical scroll and panned by drag or
/// horizontal scroll while zoomed. It never pages by itself: swipes and horizontal scrolls at zoom 1 ask
/// `onPage` for +1 (next) or −1 (previous).
class ImagePreviewCanvas : public QWidget {
    Q_OBJECT
public:
    enum class ScrollAction { zoom, pan, page };

    static constexpr qreal kMinZoom = 1.0;
    static constexpr qreal kMaxZoom = 6.0;
    static constexpr qreal kToggleZoom = 2.0;

    explicit ImagePreviewCanvas(QWidget* parent = nullptr);

    std::function<void(int)> onPage;

    /// The same id and image do nothing; a new id resets zoom and offset; the same id keeps them.
    void setImage(const QImage& image, const QUuid& id);
    /// Zooms to `target` (kept within [1, 6]) so the image point under `anchor` stays there.
    void setZoom(qreal target, QPointF anchor);

    [[nodiscard]] qreal zoom() const { return m_zoom; }
    [[nodiscard]] QPointF offset() const { return m_offset; }
    [[nodiscard]] const QImage& image() const { return m_image; }
    [[nodiscard]] const std::optional<QUuid>& imageID() const { return m_imageID; }
    /// Where the image is drawn; empty without an image.
    [[nodiscard]] QRectF imageRect() const { return m_imageRect; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layoutImage();
    void toggleZoom(QPointF anchor);
    void nativeGesture(QNativeGestureEvent* event);

    std::optional<QUuid> m_imageID;
    QImage m_image;
    qreal m_zoom = 1.0;
    QPointF m_offset;
    QRectF m_imageRect;
    std::optional<ScrollAction> m_scrollAction;
    std::optional<quint64> m_lastScrollTime;
    qreal m_swipeDistance = 0;
    bool m_didPage = false;
    QPointF m_lastDragPosition;
    // The image scaled to the shown size, so panning redraws without rescaling.
    QPixmap m_scaled;
    qint64 m_scaledKey = 0;
    QSize m_scaledSize;
};

} // namespace pinwharf
