#pragma once

#include "capture/CaptureImages.h"
#include "model/NoteAttachment.h"

#include <optional>

namespace pinwharf {

class Pasteboard;

/// Up to `limit` images of a paste as attachments. File URLs decide: when the paste lists any, only the image
/// files among them count (read as they are), even when none is an image. Otherwise the first image format
/// that decodes gives one PNG "剪贴板图片.png", else the paste's image does.
[[nodiscard]] QList<NoteAttachment> readPasteboardImages(const Pasteboard& pasteboard, int limit,
                                                         const CaptureFileReader& read = readCapturedFile);
/// The paste lists files and at least one is named as an image: it was meant to bring images, whether or not
/// any of them can be read.
[[nodiscard]] bool listsImageFiles(const Pasteboard& pasteboard);
/// The paste's first image as PNG bytes; a PNG file comes back byte for byte.
[[nodiscard]] std::optional<QByteArray> readPasteboardImagePNG(const Pasteboard& pasteboard,
                                                               const CaptureFileReader& read = readCapturedFile);

/// `text`, unless every non-blank line of it only repeats a pasted file's name, path or URL (or it has no such
/// line): then nothing. Absent or empty text gives nothing; a text is never partly cut.
[[nodiscard]] std::optional<QString> stripPastedFileLines(const std::optional<QString>& text,
                                                          const Pasteboard& pasteboard);

} // namespace pinwharf
