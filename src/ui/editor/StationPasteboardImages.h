#pragma once

#include "ui/editor/PasteboardImageSource.h"

namespace pinwharf {

/// The station's pasteboard readers over the paste an editor is handed.
class StationPasteboardImages final : public PasteboardImageSource {
public:
    QList<NoteAttachment> readPasteboardImages(const QMimeData& pasteboard, int limit) override;
    bool listsImageFiles(const QMimeData& pasteboard) override;
    std::optional<QString> stripPastedFileLines(const std::optional<QString>& text,
                                                const QMimeData& pasteboard) override;
};

} // namespace pinwharf
