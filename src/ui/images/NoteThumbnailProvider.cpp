/*
 * Turns attachments into cached pixmaps, sharing one decode among simultaneous requests for the
 * same id and size. thumbnail() looks in the cache, then joins or starts a decode in a limiter
 * slot, awaits it, converts the image and announces it. Painters go through request() and cached()
 * instead and learn of the result from thumbnailReady.
 */
#include "ui/images/NoteThumbnailProvider.h"

#include "capture/CaptureImages.h"
#include "platform/Timing.h"
#include "storage/DataDirectory.h"

#include <QtCore/QBuffer>
#include <QtCore/QMetaObject>
#include <QtGui/QImageReader>

#include <qcorofuture.h>

namespace pinwharf {

QImage NoteImageDecoding::makeThumbnail(const QByteArray& bytes, int maxPixelSize)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kAllocationLimitMiB);
    reader.setAutoTransform(true);
    // Read before decoding, because the limit on the longer side is worked out from it. If the
    // reader cannot tell the size, the result is a null image.
    const QSize full = reader.size();
    if (!full.isValid())
        return {};
    limitLongerSide(reader, full, maxPixelSize);
    return reader.read();
}

NoteThumbnailProvider::NoteThumbnailProvider(Decoder decoder, NoteImageDecodeLimiter& limiter, QObject* parent)
    : QObject(parent), m_decoder(std::move(decoder)), m_limiter(limiter), m_cache(kMaxEntries, kMaxCost)
{
}

NoteThumbnailProvider& NoteThumbnailProvider::shared()
{
    static auto* provider = new NoteThumbnailProvider;
    return *provider;
}

QString NoteThumbnailProvider::key(const QUuid& id, int pixels)
{
    // The size is part of the key, so one attachment at 160 and at 320 pixels takes two entries
    // and two decodes.
    return id.toString(QUuid::WithoutBraces).toUpper() + u'#' + QString::number(pixels);
}

QImage NoteThumbnailProvider::decodeThumbnail(const QByteArray& data, const std::optional<QString>& storagePath,
                                              int maxPixelSize)
{
    return NoteImageDecoding::makeThumbnail(readAttachmentBytes(data, storagePath), maxPixelSize);
}

QCoro::Task<QPixmap> NoteThumbnailProvider::thumbnail(NoteAttachment attachment, int maxPixelSize,
                                                      CancellationToken token)
{
    const QString cacheKey = key(attachment.id, maxPixelSize);
    if (std::optional<QPixmap> hit = m_cache.object(cacheKey))
        co_return *hit;
    const auto run = m_inFlight.join(cacheKey, [&] {
        return m_limiter.run<QImage>(
            [decoder = m_decoder, data = attachment.data, path = attachment.storagePath, maxPixelSize] {
                return decoder(data, path, maxPixelSize);
            });
    });
    QFuture<QImage> decoding = run.future;
    const QImage image = co_await decoding;
    m_inFlight.finish(cacheKey, run);
    QPixmap picture;
    // Joined callers share the first one's pixmap rather than converting again.
    if (std::optional<QPixmap> hit = m_cache.object(cacheKey)) {
        picture = *hit;
    } else if (!image.isNull()) {
        picture = QPixmap::fromImage(image);
        // The cost is the size of the decoded pixels: 400×300 at four bytes each counts as
        // 480,000.
        m_cache.insert(cacheKey, picture, image.bytesPerLine() * qint64(image.height()));
        // Told on a later turn, never inside the call that asked: a decode can be over before the await (the
        // answer then comes at once), and a painter that asks while painting, or a view that connects right
        // after asking, would miss the news and wait for a picture that is already there.
        QMetaObject::invokeMethod(this, [this, cacheKey] { Q_EMIT thumbnailReady(cacheKey); }, Qt::QueuedConnection);
    }
    // Checked after caching, so a cancelled caller does not waste a decode that others may have
    // joined.
    if (token.isCancelled())
        co_return QPixmap();
    co_return picture;
}

QPixmap NoteThumbnailProvider::cached(const QString& cacheKey)
{
    return m_cache.object(cacheKey).value_or(QPixmap());
}

void NoteThumbnailProvider::request(const NoteAttachment& attachment, int maxPixelSize)
{
    const QString cacheKey = key(attachment.id, maxPixelSize);
    if (m_cache.contains(cacheKey) || m_inFlight.isRunning(cacheKey))
        return;
    // The lambda captures nothing and takes its values as parameters: a coroutine keeps parameters
    // in its frame, whereas captures would vanish with the temporary lambda at the first
    // suspension.
    detach([](NoteThumbnailProvider* provider, NoteAttachment a, int pixels) -> QCoro::Task<void> {
        QCoro::Task<QPixmap> loading = provider->thumbnail(std::move(a), pixels);
        co_await std::move(loading);
    }(this, attachment, maxPixelSize));
}

} // namespace pinwharf
