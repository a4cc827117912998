#pragma once

#include "model/NoteAttachment.h"

#include <QtGui/QPixmap>

namespace pinwharf {

/// Card images: decoded off the GUI thread, upright, the larger side at most 720 px, kept in the process-wide
/// thumbnail cache (cost-bounded LRU) under the attachment id.
namespace MergeGameScreenshot {
inline constexpr int kMaxPixelSize = 720;
/// The cached picture of `attachment`, else a null pixmap after starting its decode (the shared provider's
/// `thumbnailReady` follows).
[[nodiscard]] QPixmap image(const NoteAttachment& attachment);
/// The cache key of `attachment`'s picture.
[[nodiscard]] QString cacheKey(const NoteAttachment& attachment);
} // namespace MergeGameScreenshot

} // namespace pinwharf
