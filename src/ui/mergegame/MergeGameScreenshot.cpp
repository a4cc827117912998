/*
 * Looks a card's picture up in the shared thumbnail provider and, on a miss, requests it at the
 * same size as the key; the caller asks again later.
 */
#include "ui/mergegame/MergeGameScreenshot.h"

#include "ui/images/NoteThumbnailProvider.h"

namespace pinwharf {

QString MergeGameScreenshot::cacheKey(const NoteAttachment& attachment)
{
    return NoteThumbnailProvider::key(attachment.id, kMaxPixelSize);
}

QPixmap MergeGameScreenshot::image(const NoteAttachment& attachment)
{
    NoteThumbnailProvider& provider = NoteThumbnailProvider::shared();
    QPixmap cached = provider.cached(cacheKey(attachment));
    if (cached.isNull())
        provider.request(attachment, kMaxPixelSize);
    return cached;
}

} // namespace pinwharf
