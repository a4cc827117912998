#include "ui/today/TodayThumbnail.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/GlassControlBackground.h"
#include "ui/today/TodayAttachmentBytes.h"
#include "ui/today/TodayTexts.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QFutureWatcher>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace pinwharf {

TodayThumbnail::TodayThumbnail(const NoteAttachment& attachment, std::optional<QSizeF> previewBounds, QWidget* parent)
    : QWidget(parent), m_attachment(attachment), m_previewBounds(previewBounds)
{
    if (const QImage* cached = cache().object(cacheKey(attachment.id)))
        m_image = *cached;
    if (m_previewBounds)
        setFixedSize(sizeHint());
}

QCache<QString, QImage>& TodayThumbnail::cache()
{
    static QCache<QString, QImage> shared(160);
    return shared;
}

QString TodayThumbnail::cacheKey(const QUuid& attachmentID)
{
    return attachmentID.toString(QUuid::WithoutBraces).toUpper();
}

QImage TodayThumbnail::decodeThumbnail(const NoteAttachment& attachment)
{
    QByteArray bytes = todayAttachmentBytes(attachment);
    if (bytes.isEmpty())
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid())
        return {};
    // The stored orientation may swap the sides; the longer side is the same either way.
    const int longer = std::max(size.width(), size.height());
    if (longer > kTodayThumbnailMaxPixels) {
        const double scale = double(kTodayThumbnailMaxPixels) / longer;
        size = QSize(std::max(1, int(std::lround(size.width() * scale))),
                     std::max(1, int(std::lround(size.height() * scale))));
        reader.setScaledSize(size);
    }
    QImage image = reader.read();
    return image;
}

QSize TodayThumbnail::sizeHint() const
{
    if (!m_previewBounds)
        return {176, 116};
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
    if (!m_image.isNull() || m_loading)
        return;
    m_loading = true;
    // The watcher goes with the widget: a picture for a widget already gone is dropped and not cached.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_loading = false;
        const QImage picture = watcher->result();
        if (picture.isNull())
            return;
        cache().insert(cacheKey(m_attachment.id), new QImage(picture));
        m_image = picture;
        if (m_previewBounds)
            setFixedSize(sizeHint());
        updateGeometry();
        update();
        Q_EMIT imageLoaded();
    });
    watcher->setFuture(QtConcurrent::run([attachment = m_attachment] { return decodeThumbnail(attachment); }));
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
        const QSizeF target =
            picture.scaled(frame.size(), m_previewBounds ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(frame.center() - QPointF(target.width() / 2, target.height() / 2), target), m_image);
    }
    if (!m_badge.isEmpty()) {
        p.fillPath(shape, QColor(0, 0, 0, int(255 * 0.35)));
        p.setPen(Qt::white);
        p.setFont(designFont(TextStyle::title3, QFont::DemiBold));
        p.drawText(frame, Qt::AlignCenter, m_badge);
    }
    if (m_cornerRadius > 0) {
        p.setClipping(false);
        p.setPen(QPen(withOpacity(schemeColors(this).primary, 0.08), 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(roundedRectPath(frame.adjusted(0.25, 0.25, -0.25, -0.25), m_cornerRadius));
    }
}

} // namespace pinwharf
