/*
 * Shows one image attachment, taking the picture from the shared provider's cache at construction
 * or loading it when the widget is first shown without one. Until then a plain fill is painted at
 * a placeholder size. With preview bounds the widget fixes its own size to the fitted picture and
 * fixes it again once a load succeeds, then emits imageLoaded so that a container can follow.
 * Without bounds the layout decides the size and the picture is cropped to fill it.
 */
#include "ui/today/TodayThumbnail.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/images/NoteThumbnailProvider.h"
#include "ui/today/TodayTexts.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace pinwharf {

TodayThumbnail::TodayThumbnail(const NoteAttachment& attachment, std::optional<QSizeF> previewBounds, QWidget* parent)
    : QWidget(parent), m_attachment(attachment), m_previewBounds(previewBounds)
{
    // The key must be built from the same id and pixel limit as in load(), or a picture decoded
    // earlier would not be found. A hit here means that imageLoaded is never emitted.
    m_image = NoteThumbnailProvider::shared().cached(NoteThumbnailProvider::key(attachment.id, kTodayThumbnailMaxPixels));
    if (m_previewBounds)
        setFixedSize(sizeHint());
}

QSize TodayThumbnail::sizeHint() const
{
    if (!m_previewBounds)
        return {176, 116};
    // Pixmap sizes are in device pixels; dividing by the ratio gives layout units, so 480 pixels
    // at ratio 2 count as 240.
    const std::optional<QSizeF> picture =
        m_image.isNull() ? std::nullopt : std::optional<QSizeF>(QSizeF(m_image.size()) / m_image.devicePixelRatio());
    const QSizeF shown = todayThumbnailDisplaySize(*m_previewBounds, picture);
    return {int(std::lround(shown.width())), int(std::lround(shown.height()))};
}

void TodayThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    load();
}

void TodayThumbnail::load()
{
    // Showing the widget again neither reloads a picture it has nor starts a second load beside a
    // running one.
    if (!m_image.isNull() || m_loading)
        return;
    m_loading = true;
    NoteThumbnailProvider* provider = &NoteThumbnailProvider::shared();
    // The job works on this copy and the provider pointer and does not touch the widget; only the
    // completion handler uses `this`.
    const NoteAttachment attachment = m_attachment;
    // Cancelled with the widget: a picture for a widget already gone is not applied.
    m_load.run<QPixmap>(
        NoteThumbnailProvider::key(attachment.id, kTodayThumbnailMaxPixels),
        [provider, attachment](CancellationToken token) {
            return provider->thumbnail(attachment, kTodayThumbnailMaxPixels, token);
        },
        [this](QPixmap picture) {
            m_loading = false;
            // A failure is tried again at the next showing.
            m_load.cancel();
            if (picture.isNull())
                return;
            m_image = std::move(picture);
            // The new size is set before imageLoaded is emitted, because a listener such as the
            // image strip reads height() in its handler.
            if (m_previewBounds)
                setFixedSize(sizeHint());
            updateGeometry();
            update();
            Q_EMIT imageLoaded();
        });
}

void TodayThumbnail::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void TodayThumbnail::setBadge(const QString& badge)
{
    m_badge = badge;
    update();
}

void TodayThumbnail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(rect());
    QPainterPath shape;
    if (m_cornerRadius > 0)
        shape = roundedRectPath(frame, m_cornerRadius);
    else
        shape.addRect(frame);
    p.setClipPath(shape);
    p.fillPath(shape, quinaryFill(this));
    if (!m_image.isNull()) {
        const QSizeF picture = QSizeF(m_image.size());
        // Fitting can leave the fill visible: a 216 × 18 picture sits centred in a cell 48 high.
        // Expanding overflows instead: 480 × 240 in a 100 × 100 frame becomes 200 × 100, and the
        // clip cuts 50 from each side.
        const QSizeF target =
            picture.scaled(frame.size(), m_previewBounds ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        p.drawPixmap(QRectF(frame.center() - QPointF(target.width() / 2, target.height() / 2), target), m_image,
                     QRectF(QPointF(0, 0), m_image.size()));
    }
    if (!m_badge.isEmpty()) {
        p.fillPath(shape, QColor(0, 0, 0, int(255 * 0.35)));
        p.setPen(Qt::white);
        p.setFont(designFont(TextStyle::title3, QFont::DemiBold));
        p.drawText(frame, Qt::AlignCenter, m_badge);
    }
    if (m_cornerRadius > 0) {
        // The border is drawn without the clip so that its edge is not trimmed. The 0.25 inset
        // keeps the 0.5 wide stroke inside the widget.
        p.setClipping(false);
        p.setPen(QPen(withOpacity(schemeColors(this).primary, 0.08), 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(roundedRectPath(frame.adjusted(0.25, 0.25, -0.25, -0.25), m_cornerRadius));
    }
}

} // namespace pinwharf
