/*
 * Loads small pictures for notes and clipboard items through one coroutine, loadThumbnail(). The
 * two public wrappers build a key and an image source and hand both over. A request is answered
 * from the cache if it can be; otherwise it joins or starts a decoding on the global thread pool,
 * and back on the GUI thread the image becomes a pixmap and is cached. Sources are closures, so
 * the file or buffer is opened on the worker and not by the caller.
 */
#include "ui/capture/AttachmentThumbnailProvider.h"

#include "capture/CaptureImages.h"
#include "storage/DataDirectory.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QThreadPool>
#include <QtGui/QImageReader>

#include <qcorofuture.h>

#include <cmath>

namespace pinwharf {

AttachmentThumbnailProvider::AttachmentThumbnailProvider(Decoder decoder, qsizetype maxEntries, qint64 maxCost)
    : m_decoder(std::move(decoder)), m_cache(maxEntries, maxCost)
{
}

AttachmentThumbnailProvider& AttachmentThumbnailProvider::shared()
{
    // Held through a static pointer, so no destructor runs at process exit and the cached pixmaps
    // are not torn down after the GUI application has gone.
    static auto* provider = new AttachmentThumbnailProvider;
    return *provider;
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle across the wait.
QCoro::Task<QPixmap> AttachmentThumbnailProvider::loadThumbnail(QString key, int maxPixelSize, ImageSource source,
                                                                CancellationToken token)
{
    if (std::optional<QPixmap> cached = m_cache.object(key))
        co_return *cached;
    // The worker gets its own copy of the decoder, so the closure does not touch this object from
    // another thread.
    const Decoder decoder = m_decoder;
    const auto run = m_inFlight.join(key, [&] {
        return QtConcurrent::run(QThreadPool::globalInstance(),
                                 [decoder, source, maxPixelSize] { return decoder(source, maxPixelSize); });
    });
    QFuture<QImage> decoding = run.future;
    const QImage image = co_await decoding;
    // The decoding is finished before the cancellation check, so a cancelled wait also gives up
    // its entry. Returning earlier would leave the key marked as in flight.
    m_inFlight.finish(key, run);
    if (token.isCancelled() || image.isNull())
        co_return QPixmap();
    QPixmap picture = QPixmap::fromImage(image);
    // The cost is the decoded size in bytes. A 192 by 192 picture at 4 bytes a pixel costs
    // 147,456, so with the default limits 64 such entries (9,437,184) reach the entry limit before
    // the cost limit.
    m_cache.insert(key, picture, image.bytesPerLine() * qint64(image.height()));
    co_return picture;
}

// Not a coroutine itself: the attachment is read during the call and its parts are copied into the
// key and source, so the reference need not survive the wait.
QCoro::Task<QPixmap> AttachmentThumbnailProvider::attachmentThumbnail(const NoteAttachment& attachment,
                                                                      int maxPixelSize, CancellationToken token)
{
    return loadThumbnail(attachmentKey(attachment.id, maxPixelSize), maxPixelSize,
                         attachmentImageSource(attachment.data, attachment.storagePath), std::move(token));
}

QCoro::Task<QPixmap> AttachmentThumbnailProvider::itemThumbnail(const ClipboardHistoryItem& item, int maxPixelSize,
                                                                CancellationToken token)
{
    return loadThumbnail(itemKey(item.id, maxPixelSize), maxPixelSize,
                         itemImageSource(item.imageData, item.filePath), std::move(token));
}

static QString thumbnailIDText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The pixel size is part of the key, so one picture asked for at two sizes is decoded and cached
// twice. The prefix keeps a note attachment and a clipboard item with equal ids apart.
QString AttachmentThumbnailProvider::attachmentKey(const QUuid& id, int pixels)
{
    return QStringLiteral("note#") + thumbnailIDText(id) + u'#' + QString::number(pixels);
}

QString AttachmentThumbnailProvider::itemKey(const QUuid& id, int pixels)
{
    return QStringLiteral("clipboard#") + thumbnailIDText(id) + u'#' + QString::number(pixels);
}

int AttachmentThumbnailProvider::pixelSize(qreal points, qreal devicePixelRatio)
{
    // Rounding up avoids a picture smaller than its square: 30 points at a ratio of 1.25 are 37.5,
    // so 38 pixels. The lower bound keeps a zero size from asking for no pixels.
    return std::max(1, int(std::ceil(devicePixelRatio * points)));
}

static std::unique_ptr<QIODevice> thumbnailBytesDevice(const QByteArray& bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    // The data must be set while the buffer is closed; decodeThumbnail() opens it later.
    buffer->setData(bytes);
    return buffer;
}

AttachmentThumbnailProvider::ImageSource AttachmentThumbnailProvider::attachmentImageSource(
    QByteArray data, std::optional<QString> storagePath)
{
    return [data = std::move(data), storagePath = std::move(storagePath)]() -> std::unique_ptr<QIODevice> {
        if (!data.isEmpty())
            return thumbnailBytesDevice(data);
        if (!storagePath)
            return nullptr;
        // The guard keeps a stored path from reaching outside the note storage.
        const std::optional<QString> url = existingAttachmentFileURL(*storagePath);
        if (!url)
            return nullptr;
        return std::make_unique<QFile>(*url);
    };
}

AttachmentThumbnailProvider::ImageSource AttachmentThumbnailProvider::itemImageSource(
    std::optional<QByteArray> imageData, std::optional<QString> filePath)
{
    return [imageData = std::move(imageData), filePath = std::move(filePath)]() -> std::unique_ptr<QIODevice> {
        if (imageData && !imageData->isEmpty())
            return thumbnailBytesDevice(*imageData);
        if (filePath)
            return std::make_unique<QFile>(*filePath);
        return nullptr;
    };
}

QImage AttachmentThumbnailProvider::decodeThumbnail(const ImageSource& source, int maxPixelSize)
{
    // An empty source, a source without a device and a device that will not open all end in a null
    // image, which loadThumbnail() does not cache. The reader does not own the device, so the
    // device is declared first and outlives it.
    std::unique_ptr<QIODevice> device = source ? source() : nullptr;
    if (!device || !device->open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(device.get());
    reader.setAutoTransform(true);
    // The limit is set before read() so that it applies to the decoding. A quarter turn from the
    // orientation swaps the sides but leaves the longer one the same length.
    limitLongerSide(reader, reader.size(), maxPixelSize);
    return reader.read();
}

} // namespace pinwharf
