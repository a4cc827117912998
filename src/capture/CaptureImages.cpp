/*
 * Judges images by two separate signs, the content of their bytes and the extension of their name,
 * and builds attachments from files that decode. An extension is enough to pick out a candidate
 * URL, but loading it reads the file and decodes it in full before an attachment comes out. The
 * MIME type follows the content first and falls back to the name. The functions share no state and
 * report failure as an empty optional or a null image.
 */
#include "capture/CaptureImages.h"

#include "platform/FileSystem.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

#include <algorithm>
#include <cmath>

namespace pinwharf {

std::optional<QByteArray> readCapturedFile(const QString& path)
{
    // A dropped FIFO or device would hold up the reader for ever: only regular files are read.
    FileResult<QByteArray> bytes = readWholeFile(path);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

void limitLongerSide(QImageReader& reader, QSize full, int maxPixelSize)
{
    if (!full.isValid() || maxPixelSize <= 0)
        return;
    const int longer = std::max(full.width(), full.height());
    if (longer <= maxPixelSize)
        return;
    // A 4000 x 3000 image with a bound of 1000 gets the scale 0.25 and becomes 1000 x 750. The
    // floor of 1 matters for thin images: 5000 x 2 gives 0.2, and the height of 0.4 would round to
    // 0, an empty size.
    const double scale = double(maxPixelSize) / longer;
    reader.setScaledSize(QSize(std::max(1, int(std::lround(full.width() * scale))),
                               std::max(1, int(std::lround(full.height() * scale)))));
}

QImage decodeCapturedImage(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();
}

std::optional<ContentType> imageTypeOfData(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Only the format is probed here, so a type does not prove that the whole image decodes.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format.isEmpty())
        return std::nullopt;
    // Qt's format names are the formats' usual extensions ("jpeg", "png", "webp").
    const std::optional<ContentType> type = ContentType::fromFileName(QStringLiteral("x.") + QString::fromLatin1(format));
    if (!type || !type->conformsTo(ContentType::image))
        return std::nullopt;
    return type;
}

std::optional<QByteArray> makePNGData(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes;
}

bool isImageFileURL(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const std::optional<ContentType> type = ContentType::fromFileName(url.fileName());
    return type && type->conformsTo(ContentType::image);
}

QString imageAttachmentContentType(const QByteArray& bytes, const QString& fileName)
{
    std::optional<ContentType> type = imageTypeOfData(bytes);
    if (!type)
        type = ContentType::fromFileName(fileName);
    if (type)
        if (std::optional<QString> mime = type->preferredMIMEType())
            return *mime;
    return QStringLiteral("image");
}

std::optional<NoteAttachment> loadImageFileAttachment(const QUrl& url, const CaptureFileReader& read)
{
    std::optional<QByteArray> bytes = read(url.toLocalFile());
    // The decoded image serves as a test and is dropped; the attachment keeps the file's own
    // bytes.
    if (!bytes || decodeCapturedImage(*bytes).isNull())
        return std::nullopt;
    NoteAttachment attachment;
    attachment.filename = url.fileName();
    attachment.contentType = imageAttachmentContentType(*bytes, attachment.filename);
    attachment.data = std::move(*bytes);
    return attachment;
}

} // namespace pinwharf
