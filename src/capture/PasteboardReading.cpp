/*
 * Works out what a paste means to a note: which images it brings and whether its text says more
 * than the names of the pasted files. `readPasteboardImages` tries files, then encoded image
 * formats, then the pasteboard's ready image, and the single-PNG reader is built on it with a
 * limit of one. `stripPastedFileLines` compares the text line by line with the spellings of the
 * file URLs.
 */
#include "capture/PasteboardReading.h"

#include "capture/Pasteboard.h"
#include "platform/LineBreaks.h"

#include <QtCore/QSet>

#include <algorithm>

namespace pinwharf {
namespace {

NoteAttachment pastedPNG(QByteArray png)
{
    NoteAttachment attachment;
    attachment.filename = QStringLiteral("剪贴板图片.png");
    attachment.contentType = QStringLiteral("image/png");
    attachment.data = std::move(png);
    return attachment;
}

} // namespace

QList<NoteAttachment> readPasteboardImages(const Pasteboard& pasteboard, int limit, const CaptureFileReader& read)
{
    QList<NoteAttachment> attachments;
    if (limit < 1)
        return attachments;
    // Once files are listed this branch returns even with an empty result, so a file's icon or
    // preview offered as image data is not taken for the image.
    if (const QList<QUrl> files = pasteboard.fileURLs(); !files.isEmpty()) {
        for (const QUrl& url : files) {
            // The limit counts loaded attachments, not files tried. With a limit of 2 and three
            // image files of which the first cannot be read, the second and third are returned.
            if (attachments.size() == limit)
                break;
            if (!isImageFileURL(url))
                continue;
            if (std::optional<NoteAttachment> attachment = loadImageFileAttachment(url, read))
                attachments.push_back(std::move(*attachment));
        }
        return attachments;
    }
    // One paste is one item: its first image format that converts gives its one attachment.
    for (const QString& type : pasteboard.types()) {
        const std::optional<ContentType> own = ContentType::fromIdentifier(type);
        if (!own || !own->conformsTo(ContentType::image))
            continue;
        // A format that cannot be decoded or converted leaves `png` empty, and the loop goes on to
        // the next type.
        if (std::optional<QByteArray> png = makePNGData(decodeCapturedImage(pasteboard.data(type)))) {
            attachments.push_back(pastedPNG(std::move(*png)));
            return attachments;
        }
    }
    // Reached when no listed format converted, for example when the image is held only as a
    // `QImage`.
    if (const std::optional<QImage> image = pasteboard.image())
        if (std::optional<QByteArray> png = makePNGData(*image))
            attachments.push_back(pastedPNG(std::move(*png)));
    return attachments;
}

bool listsImageFiles(const Pasteboard& pasteboard)
{
    const QList<QUrl> files = pasteboard.fileURLs();
    return std::any_of(files.begin(), files.end(), [](const QUrl& url) { return isImageFileURL(url); });
}

std::optional<QByteArray> readPasteboardImagePNG(const Pasteboard& pasteboard, const CaptureFileReader& read)
{
    const QList<NoteAttachment> first = readPasteboardImages(pasteboard, 1, read);
    if (first.isEmpty())
        return std::nullopt;
    // Bytes that are already PNG are passed through without decoding; an image file of another
    // type is decoded and encoded again.
    if (first.front().contentType == QLatin1String("image/png"))
        return first.front().data;
    return makePNGData(decodeCapturedImage(first.front().data));
}

std::optional<QString> stripPastedFileLines(const std::optional<QString>& text, const Pasteboard& pasteboard)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const QList<QUrl> files = pasteboard.fileURLs();
    if (files.isEmpty())
        return text;
    QSet<QString> known;
    for (const QUrl& url : files) {
        known.insert(url.fileName());
        known.insert(url.path(QUrl::FullyDecoded));
        known.insert(QString::fromUtf8(url.toEncoded()));
    }
    qsizetype start = 0;
    // Checks the line from `start` up to `end`. Blank lines count as known, so gaps between file
    // lines do not keep the text.
    const auto lineIsKnown = [&](qsizetype end) {
        const QString line = text->mid(start, end - start).trimmed();
        return line.isEmpty() || known.contains(line);
    };
    for (qsizetype i = 0; i < text->size(); ++i) {
        if (!isLineBreak(text->at(i)))
            continue;
        // One unknown line is enough to return the whole text, known lines included.
        if (!lineIsKnown(i))
            return text;
        start = i + 1;
    }
    // The last line has no break after it, so the loop has not checked it. For "a.png\nhello" the
    // loop passes "a.png" and this check finds "hello". After a closing break the rest is empty
    // and passes.
    if (!lineIsKnown(text->size()))
        return text;
    return std::nullopt;
}

} // namespace pinwharf
