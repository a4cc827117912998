/*
 * Loads and paints a square thumbnail that lets mouse events through to what lies below. Loads
 * start only for a visible widget: showing starts one, hiding cancels it, and setItem on a hidden
 * widget just stores the item for the next show. A finished load replaces the picture, repaints
 * and emits pictureChanged.
 */
#include "ui/station/ClipboardImageThumbnail.h"

#include "ui/capture/AttachmentThumbnailProvider.h"

#include <QtGui/QPainter>
#include <QtGui/QWindow>

namespace pinwharf {

ClipboardImageThumbnail::ClipboardImageThumbnail(ClipboardHistoryItem item, qreal side, QWidget* parent,
                                                 AttachmentThumbnailProvider* provider)
    : QWidget(parent),
      m_item(std::move(item)),
      m_side(side),
      m_provider(provider ? provider : &AttachmentThumbnailProvider::shared())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
}

void ClipboardImageThumbnail::setItem(const ClipboardHistoryItem& item)
{
    // The old picture is not cleared, so it stays on screen until the new load delivers.
    m_item = item;
    if (isVisible())
        startLoad();
}

int ClipboardImageThumbnail::pixels() const
{
    return AttachmentThumbnailProvider::pixelSize(m_side, devicePixelRatioF());
}

void ClipboardImageThumbnail::setClipShape(const QPainterPath& shape)
{
    m_clip = shape;
    update();
}

void ClipboardImageThumbnail::startLoad()
{
    const int size = pixels();
    const ClipboardHistoryItem item = m_item;
    AttachmentThumbnailProvider* provider = m_provider;
    m_load.run<QPixmap>(
        item.id.toString(QUuid::WithoutBraces) + u'#' + QString::number(size),
        [provider, item, size](CancellationToken token) { return provider->itemThumbnail(item, size, token); },
        [this](QPixmap picture) {
            m_picture = std::move(picture);
            update();
            Q_EMIT pictureChanged();
        });
}

void ClipboardImageThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    startLoad();
}

void ClipboardImageThumbnail::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_load.cancel();
}

void paintPictureFilling(QPainter& painter, const QPixmap& picture, const QRectF& target)
{
    if (picture.isNull() || target.isEmpty())
        return;
    const QSizeF size = picture.deviceIndependentSize();
    // The larger ratio covers the target. A 200 by 100 picture in a 100 by 100 target has ratios
    // 0.5 and 1, so it is drawn 200 wide with 50 overflowing on each side.
    const qreal scale = std::max(target.width() / size.width(), target.height() / size.height());
    const QSizeF drawn = size * scale;
    const QRectF rect(target.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect, picture, QRectF(QPointF(0, 0), picture.size()));
}

void ClipboardImageThumbnail::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    if (!m_clip.isEmpty())
        painter.setClipPath(m_clip);
    paintPictureFilling(painter, m_picture, QRectF(0, 0, m_side, m_side));
}

} // namespace pinwharf
