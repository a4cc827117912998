#pragma once

#include "model/NoteAttachment.h"
#include "platform/Clock.h"
#include "platform/CostLimitedCache.h"
#include "platform/ImageDecoding.h"
#include "platform/InFlightJoin.h"
#include "ui/images/NoteImageDecodeLimiter.h"

#include <QtCore/QObject>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace pinwharf {

/// Decoded images of note attachments bounded to a pixel size: the reader rules shared by the thumbnails and
/// the full-size preview.
namespace NoteImageDecoding {
inline constexpr int kAllocationLimitMiB = kImageAllocationLimitMiB;
/// Upright, the longer side at most `maxPixelSize` (never enlarged); embedded thumbnails are never used.
[[nodiscard]] QImage makeThumbnail(const QByteArray& bytes, int maxPixelSize);
} // namespace NoteImageDecoding

/// The gallery's thumbnails of note attachments: one decode per key through the decode limiter, shared by all
/// callers of that key, kept in a bounded cache. Lives on the GUI thread; only QImages cross threads.
class NoteThumbnailProvider : public QObject {
    Q_OBJECT
public:
    /// Reads and decodes one attachment on a worker thread, inside a limiter slot; a null image on failure.
    using Decoder = std::function<QImage(const QByteArray& data, const std::optional<QString>& storagePath,
                                         int maxPixelSize)>;

    static constexpr qsizetype kMaxEntries = 180;
    static constexpr qint64 kMaxCost = 100'663'296;

    explicit NoteThumbnailProvider(Decoder decoder = &decodeThumbnail,
                                   NoteImageDecodeLimiter& limiter = NoteImageDecodeLimiter::shared(),
                                   QObject* parent = nullptr);

    /// The one provider of the process, made on first use on the GUI thread and never released.
    [[nodiscard]] static NoteThumbnailProvider& shared();

    /// The attachment at `maxPixelSize`: cached, joined or decoded. A caller cancelled meanwhile gets a null
    /// pixmap, though the picture is still cached; failures are not cached.
    [[nodiscard]] QCoro::Task<QPixmap> thumbnail(NoteAttachment attachment, int maxPixelSize,
                                                 CancellationToken token = {});
    /// For painters: the cached picture under `key`, else a null pixmap.
    [[nodiscard]] QPixmap cached(const QString& key);
    /// For painters: starts the decode of `key` unless cached or running; `thumbnailReady` follows.
    void request(const NoteAttachment& attachment, int maxPixelSize);

    /// The id in upper case + "#" + pixels.
    [[nodiscard]] static QString key(const QUuid& id, int pixels);
    /// Reads the attachment's bytes and makes its thumbnail.
    [[nodiscard]] static QImage decodeThumbnail(const QByteArray& data, const std::optional<QString>& storagePath,
                                                int maxPixelSize);

    [[nodiscard]] bool isDecoding(const QString& key) const { return m_inFlight.isRunning(key); }
    /// No decode running: an owner other than the process may release the provider.
    [[nodiscard]] bool isIdle() const { return m_inFlight.isEmpty(); }
    [[nodiscard]] qsizetype cachedCount() const { return m_cache.count(); }
    [[nodiscard]] qint64 cachedCost() const { return m_cache.totalCost(); }

Q_SIGNALS:
    /// A picture was cached under `key`.
    void thumbnailReady(const QString& key);

private:
    Decoder m_decoder;
    NoteImageDecodeLimiter& m_limiter;
    CostLimitedCache<QString, QPixmap> m_cache;
    InFlightJoin<QString, QImage> m_inFlight;
};

} // namespace pinwharf
