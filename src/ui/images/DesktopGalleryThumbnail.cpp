/*
 * Keeps one attachment's picture matched to the pixel size the widget needs. Being shown, being
 * resized while visible and moving to another screen all lead to load(), which asks the provider
 * for a pixmap through a keyed task. Its completion stores the picture and the failure flag, then
 * updates the accessible name and schedules a repaint. Painting only reads that state and starts
 * no work itself.
 */
#include "ui/images/DesktopGalleryThumbnail.h"

#include "platform/AppLanguage.h"
#include "ui/capture/AttachmentThumbnailProvider.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Icons.h"
#include "ui/images/NoteThumbnailProvider.h"

#include <QtGui/QPainter>

namespace pinwharf {

DesktopGalleryThumbnail::DesktopGalleryThumbnail(NoteAttachment attachment, qreal maxPointSize, QWidget* parent,
                                                 NoteThumbnailProvider* provider)
    : QWidget(parent), m_attachment(std::move(attachment)), m_maxPointSize(maxPointSize),
      m_provider(provider ? provider : &NoteThumbnailProvider::shared())
{
    updateAccessibleName();
}

// The result depends on the point size given at construction and on the screen's ratio, not on the
// widget's own width, so a plain resize asks for the same key again.
int DesktopGalleryThumbnail::pixelSize() const
{
    return AttachmentThumbnailProvider::pixelSize(m_maxPointSize, devicePixelRatioF());
}

void DesktopGalleryThumbnail::load()
{
    const int pixels = pixelSize();
    // Keyed by the pixel size alone: a new size cancels the old request, the old image stays until then.
    m_task.run<QPixmap>(
        QString::number(pixels),
        [provider = m_provider, attachment = m_attachment, pixels](CancellationToken token) {
            return provider->thumbnail(attachment, pixels, std::move(token));
        },
        [this](QPixmap picture) {
            // Read before the move below takes the pixmap away. A null result also replaces an
            // earlier picture, so the warning symbol appears in its place.
            m_failed = picture.isNull();
            m_image = std::move(picture);
            updateAccessibleName();
            update();
        });
}

void DesktopGalleryThumbnail::updateAccessibleName()
{
    if (!m_image.isNull())
        setAccessibleName(QString());
    else
        setAccessibleName(m_failed ? L(QStringLiteral("图片无法显示")) : L(QStringLiteral("正在加载图片")));
}

void DesktopGalleryThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

void DesktopGalleryThumbnail::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A hidden widget waits for showEvent(), so layout passes before that start no decode.
    if (isVisible())
        load();
}

bool DesktopGalleryThumbnail::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ScreenChangeInternal) { // another screen may have another ratio
        if (isVisible())
            load();
    }
    return handled;
}

void DesktopGalleryThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF frame = rect();
    if (!m_image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // One image pixel per device pixel at its natural size, then fitted to the frame.
        const QSizeF fitted = (QSizeF(m_image.size()) / devicePixelRatioF()).scaled(frame.size(), Qt::KeepAspectRatio);
        // A 400×200 picture in a 100×100 frame is fitted to 100×50 and starts at (0, 25).
        const QRectF target(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawPixmap(target, m_image, QRectF(m_image.rect()));
        return;
    }
    const QColor color = schemeColors(this).secondary;
    // Three tenths of the shorter side, within limits: a 100×80 frame gives 24, a 200×200 one
    // stops at 40.
    const int side = int(std::clamp(std::min(frame.width(), frame.height()) * 0.3, 12.0, 40.0));
    const QPixmap symbol = symbolPixmap(m_failed ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("photo"),
                                        side, color, devicePixelRatioF());
    const QPointF origin = frame.center() - QPointF(side / 2.0, side / 2.0);
    painter.drawPixmap(origin, symbol);
}

} // namespace pinwharf
