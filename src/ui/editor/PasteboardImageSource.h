#pragma once

#include "model/NoteAttachment.h"

#include <QtCore/QList>

#include <memory>
#include <optional>

class QMimeData;

namespace pinwharf {

/// What paste asks of the clipboard station: the images on the clipboard, whether the clipboard's text only
/// repeats the names of pasted files, and whether it lists image files at all.
class PasteboardImageSource {
public:
    virtual ~PasteboardImageSource() = default;
    /// At most `limit` images (none when limit < 1).
    [[nodiscard]] virtual QList<NoteAttachment> readPasteboardImages(const QMimeData& pasteboard, int limit) = 0;
    /// `text`, or nothing when it only names the pasted files.
    [[nodiscard]] virtual std::optional<QString> stripPastedFileLines(const std::optional<QString>& text,
                                                                      const QMimeData& pasteboard) = 0;
    /// The paste lists files of which at least one is named as an image, readable or not.
    [[nodiscard]] virtual bool listsImageFiles(const QMimeData& pasteboard) = 0;
};

/// What editors use when no source is installed (tests): no images, text unchanged. The app installs
/// `StationPasteboardImages` at start-up.
class NoPasteboardImages final : public PasteboardImageSource {
public:
    QList<NoteAttachment> readPasteboardImages(const QMimeData&, int) override { return {}; }
    std::optional<QString> stripPastedFileLines(const std::optional<QString>& text, const QMimeData&) override
    {
        return text;
    }
    bool listsImageFiles(const QMimeData&) override { return false; }
};

/// The source every editor uses; the app installs the station's at start-up, tests install fakes.
[[nodiscard]] PasteboardImageSource& pasteboardImageSource();
void setPasteboardImageSource(std::shared_ptr<PasteboardImageSource> source);

} // namespace pinwharf
