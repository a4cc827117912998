#pragma once

#include "model/ClipboardHistoryItem.h"
#include "model/NoteAttachment.h"
#include "platform/Clock.h"
#include "platform/CostLimitedCache.h"
#include "platform/InFlightJoin.h"

#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <qcorotask.h>

#include <functional>
#include <memory>

class QIODevice;
class QWidget;

namespace pinwharf {

/// Small pictures of note attachments and station images, decoded at a bounded pixel size on a worker thread,
/// cached by key and shared between concurrent requests for one key. Lives on the GUI thread; only QImages
/// cross threads.
class AttachmentThumbnailProvider {
public:
    /// Opens the bytes to decode, or none; called once per decoding, on the worker thread.
    using ImageSource = std::function<std::unique_ptr<QIODevice>()>;
    /// Decodes a source at most `maxPixelSize` on its longer side; a null image when it cannot.
    using Decoder = std::function<QImage(const ImageSource& source, int maxPixelSize)>;

    static constexpr qsizetype kMaxEntries = 64;
    static constexpr qint64 kMaxCost = 12'582'912;

    explicit AttachmentThumbnailProvider(Decoder decoder = &decodeThumbnail, qsizetype maxEntries = kMaxEntries,
                                         qint64 maxCost = kMaxCost);

    /// The one instance of the process, made on first use and never released.
    [[nodiscard]] static AttachmentThumbnailProvider& shared();

    /// The cached picture under `key`, else the one decoded from `source` (joining a decoding of the key already
    /// under way). A null pixmap when there is no picture or `token` was cancelled during the wait; failures and
    /// cancelled waits cache nothing.
    [[nodiscard]] QCoro::Task<QPixmap> loadThumbnail(QString key, int maxPixelSize, ImageSource source,
                                                     CancellationToken token = {});
    [[nodiscard]] QCoro::Task<QPixmap> attachmentThumbnail(const NoteAttachment& attachment, int maxPixelSize,
                                                           CancellationToken token = {});
    [[nodiscard]] QCoro::Task<QPixmap> itemThumbnail(const ClipboardHistoryItem& item, int maxPixelSize,
                                                     CancellationToken token = {});

    /// "note#" / "clipboard#" + the id in upper case + "#" + pixels.
    [[nodiscard]] static QString attachmentKey(const QUuid& id, int pixels);
    [[nodiscard]] static QString itemKey(const QUuid& id, int pixels);
    /// max(1, ceil(ratio × points)): the pixels of a square of `points` on a screen of `ratio`.
    [[nodiscard]] static int pixelSize(qreal points, qreal devicePixelRatio);

    /// The attachment's bytes when not empty, else its stored file when one exists inside the note storage.
    [[nodiscard]] static ImageSource attachmentImageSource(QByteArray data, std::optional<QString> storagePath);
    /// The item's inline bytes when not empty, else the file at its absolute path (not checked here).
    [[nodiscard]] static ImageSource itemImageSource(std::optional<QByteArray> imageData,
                                                     std::optional<QString> filePath);
    /// Reads the size, scales the longer side down to `maxPixelSize` (never up) and applies the EXIF
    /// orientation; embedded thumbnails are never used.
    [[nodiscard]] static QImage decodeThumbnail(const ImageSource& source, int maxPixelSize);

    [[nodiscard]] bool isCached(const QString& key) { return m_cache.contains(key); }
    [[nodiscard]] qsizetype cachedCount() const { return m_cache.count(); }
    [[nodiscard]] qint64 cachedCost() const { return m_cache.totalCost(); }

private:
    Decoder m_decoder;
    CostLimitedCache<QString, QPixmap> m_cache;
    InFlightJoin<QString, QImage> m_inFlight;
};

} // namespace pinwharf
