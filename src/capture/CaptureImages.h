#pragma once

#include "capture/ContentType.h"
#include "model/NoteAttachment.h"

#include <QtCore/QUrl>
#include <QtGui/QImage>

class QImageReader;

#include <functional>
#include <optional>

namespace pinwharf {

/// Reads a whole file, none when it cannot. The import takes one as a parameter so tests can see what is read.
using CaptureFileReader = std::function<std::optional<QByteArray>(const QString& path)>;
[[nodiscard]] std::optional<QByteArray> readCapturedFile(const QString& path);

/// The bytes decoded by content (not by any name), within Qt's allocation limit; null when they do not decode.
[[nodiscard]] QImage decodeCapturedImage(const QByteArray& bytes);
/// Asks `reader` for the image scaled so its longer side is at most `maxPixelSize` (never enlarged); `full` is
/// the reader's own size. JPEG then decodes at reduced scale. Nothing for an invalid size or no bound.
void limitLongerSide(QImageReader& reader, QSize full, int maxPixelSize);
/// The image type the bytes' content shows (JPEG bytes → image/jpeg whatever their name); none when unreadable.
[[nodiscard]] std::optional<ContentType> imageTypeOfData(const QByteArray& bytes);
/// PNG bytes of the image; none for a null image or a failed encoding.
[[nodiscard]] std::optional<QByteArray> makePNGData(const QImage& image);

/// A file: URL whose extension names an image type.
[[nodiscard]] bool isImageFileURL(const QUrl& url);
/// The MIME type of the bytes' content, else of the name's extension, else the bare word "image".
[[nodiscard]] QString imageAttachmentContentType(const QByteArray& bytes, const QString& fileName);
/// The file as an attachment with its own bytes and name; none when it cannot be read or does not decode.
[[nodiscard]] std::optional<NoteAttachment> loadImageFileAttachment(const QUrl& url,
                                                                    const CaptureFileReader& read = readCapturedFile);

} // namespace pinwharf
