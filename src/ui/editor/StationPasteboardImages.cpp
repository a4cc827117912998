/*
 * Adapts the QMimeData an editor is handed to the pasteboard readers: each override wraps it in a
 * short-lived Pasteboard and calls the free function of the same name, which needs the
 * `pinwharf::` qualifier because the member would hide it.
 */
#include "ui/editor/StationPasteboardImages.h"

#include "capture/Pasteboard.h"
#include "capture/PasteboardReading.h"

namespace pinwharf {

QList<NoteAttachment> StationPasteboardImages::readPasteboardImages(const QMimeData& pasteboard, int limit)
{
    const Pasteboard board(&pasteboard);
    return pinwharf::readPasteboardImages(board, limit);
}

std::optional<QString> StationPasteboardImages::stripPastedFileLines(const std::optional<QString>& text,
                                                                     const QMimeData& pasteboard)
{
    const Pasteboard board(&pasteboard);
    return pinwharf::stripPastedFileLines(text, board);
}

bool StationPasteboardImages::listsImageFiles(const QMimeData& pasteboard)
{
    return pinwharf::listsImageFiles(Pasteboard(&pasteboard));
}

} // namespace pinwharf
