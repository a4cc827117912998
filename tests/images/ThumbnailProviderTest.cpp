/*
 * Checks the note thumbnail provider and the gallery cell that shows its pictures: shared decodes,
 * cancellation, failures, cache limits and upright scaling. A request runs through the decode
 * limiter to a decoder, and its result comes back as a coroutine result, a cache entry and the
 * thumbnailReady signal. GatedDecoder wraps the real decoder to count its runs and hold them at
 * chosen moments. Where a test builds a provider, it creates the limiter first, so that the
 * limiter is destroyed last.
 */
#include "storage/DataDirectory.h"
#include "support/TestSupport.h"
#include "ui/capture/AttachmentThumbnailProvider.h"
#include "ui/images/DesktopGalleryThumbnail.h"
#include "ui/images/NoteThumbnailProvider.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtGui/QImageReader>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <atomic>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

QByteArray encodedImage(QSize size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The number becomes the attachment's id and with it part of the cache key, so attachments that
// must not share a cached picture need different numbers.
NoteAttachment imageAttachment(QByteArray data, int n = 1)
{
    NoteAttachment attachment;
    attachment.id = numberedID(n);
    attachment.contentType = QStringLiteral("image/png");
    attachment.data = std::move(data);
    return attachment;
}

/// Counts decodings; while `gate` is set, each decoding waits for a release of it.
struct GatedDecoder {
    // Shared with every decoder made from this struct, so the test reads the same counter that the
    // worker threads raise.
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<QSemaphore> gate;

    // Copies both pointers into the decoder, which therefore works without this struct. A gate set
    // after this call would have no effect on a decoder already made.
    NoteThumbnailProvider::Decoder decoder() const
    {
        return [count = count, gate = gate](const QByteArray& data, const std::optional<QString>& path, int size) {
            // Counted before the wait, so a decode held at the gate is already included.
            ++*count;
            if (gate)
                gate->acquire();
            return NoteThumbnailProvider::decodeThumbnail(data, path, size);
        };
    }
};

// waitFor runs an event loop until the task is done, so results meant for this thread can arrive
// meanwhile.
QPixmap load(NoteThumbnailProvider& provider, const NoteAttachment& attachment, int pixels)
{
    return QCoro::waitFor(provider.thumbnail(attachment, pixels));
}

} // namespace

TEST(NoteThumbnailProviderTest, OneDecodePerKeySharedByCallersAndKeptForCancelledOnes)
{
    NoteImageDecodeLimiter limiter;
    GatedDecoder gated{.gate = std::make_shared<QSemaphore>()};
    NoteThumbnailProvider provider(gated.decoder(), limiter);
    const NoteAttachment attachment = imageAttachment(encodedImage({80, 40}, "PNG"));
    const QString key = NoteThumbnailProvider::key(attachment.id, 64);
    QStringList ready;
    QObject::connect(&provider, &NoteThumbnailProvider::thumbnailReady, [&](const QString& k) { ready << k; });

    CancellationToken gone;
    QCoro::Task<QPixmap> first = provider.thumbnail(attachment, 64);
    QCoro::Task<QPixmap> second = provider.thumbnail(attachment, 64);
    QCoro::Task<QPixmap> cancelled = provider.thumbnail(attachment, 64, gone);
    // A task starts running when it is called, not when it is awaited, so the decode is already
    // registered here.
    EXPECT_TRUE(provider.isDecoding(key));
    gone.cancel();
    // One permit is enough for three callers because they share one decode; a second decode would
    // stay blocked at the gate.
    gated.gate->release();
    // The longer side is brought to the asked size: 80 × 40 at 64 gives 64 × 32.
    EXPECT_EQ(QCoro::waitFor(std::move(first)).size(), QSize(64, 32));
    EXPECT_EQ(QCoro::waitFor(std::move(second)).size(), QSize(64, 32));
    // The cancelled caller gets a null pixmap, while the decode it had joined goes on for the
    // other two.
    EXPECT_TRUE(QCoro::waitFor(std::move(cancelled)).isNull());
    EXPECT_EQ(gated.count->load(), 1);
    EXPECT_FALSE(provider.isDecoding(key));
    QCoreApplication::processEvents();
    // One signal for the key, not one for each caller.
    EXPECT_EQ(ready, QStringList{key});

    // A caller that alone was cancelled still leaves the picture for the next one.
    CancellationToken alone;
    // Size 32 makes a different key from size 64, so this starts the second decode.
    QCoro::Task<QPixmap> leaving = provider.thumbnail(attachment, 32, alone);
    alone.cancel();
    gated.gate->release();
    EXPECT_TRUE(QCoro::waitFor(std::move(leaving)).isNull());
    EXPECT_EQ(provider.cached(NoteThumbnailProvider::key(attachment.id, 32)).size(), QSize(32, 16));
    // Answered from the cache. No permit is left, so a new decode would block here, and the count
    // below would not stay at 2.
    EXPECT_EQ(load(provider, attachment, 32).size(), QSize(32, 16));
    EXPECT_EQ(gated.count->load(), 2);
    EXPECT_TRUE(waitUntil([&] { return limiter.activeCount() == 0; }));
}

TEST(NoteThumbnailProviderTest, ReadyIsToldOnALaterTurnEvenWhenTheDecodeWasAlreadyOver)
{
    NoteImageDecodeLimiter limiter;
    GatedDecoder gated{.gate = std::make_shared<QSemaphore>()};
    NoteThumbnailProvider provider(gated.decoder(), limiter);
    const NoteAttachment attachment = imageAttachment(encodedImage({80, 40}, "PNG"));
    const QString key = NoteThumbnailProvider::key(attachment.id, 64);
    QStringList ready;
    QObject::connect(&provider, &NoteThumbnailProvider::thumbnailReady, [&](const QString& k) { ready << k; });

    QCoro::Task<QPixmap> first = provider.thumbnail(attachment, 64);
    // The wait below sleeps without running the event loop, so whatever the decode has queued for
    // this thread stays undelivered. It gives up after 5000 rounds of 1 ms, about 5 s.
    gated.gate->release();
    // The decode ends and gives its slot back; the GUI thread has not been told yet.
    for (int i = 0; i < 5000 && limiter.activeCount() != 0; ++i)
        QThread::msleep(1);
    ASSERT_EQ(limiter.activeCount(), 0);

    // A caller joining the finished decode gets its answer inside the call, but the news waits for the loop:
    // a view that connects right after asking still hears it.
    QCoro::Task<QPixmap> joined = provider.thumbnail(attachment, 64);
    EXPECT_TRUE(ready.isEmpty());
    EXPECT_EQ(QCoro::waitFor(std::move(joined)).size(), QSize(64, 32));
    EXPECT_EQ(QCoro::waitFor(std::move(first)).size(), QSize(64, 32));
    EXPECT_TRUE(waitUntil([&] { return !ready.isEmpty(); }));
    QCoreApplication::processEvents();
    // The caller that joined late did not cause a second signal for the same key.
    EXPECT_EQ(ready, QStringList{key});
    EXPECT_EQ(gated.count->load(), 1);
}

TEST(NoteThumbnailProviderTest, FailuresAreNotCachedAndGiveTheSlotBack)
{
    IsolatedHome home;
    NoteImageDecodeLimiter limiter;
    GatedDecoder counting;
    NoteThumbnailProvider provider(counting.decoder(), limiter);

    NoteAttachment missing = imageAttachment({}, 1);
    missing.storagePath = QStringLiteral("attachments/missing.png");
    NoteAttachment outside = imageAttachment({}, 2);
    // A real image outside the attachments folder must still be refused.
    const QString outsidePath = home.dataHome() + QStringLiteral("/outside.png");
    QFile outsideFile(outsidePath);
    ASSERT_TRUE(outsideFile.open(QIODevice::WriteOnly));
    outsideFile.write(encodedImage({20, 20}, "PNG"));
    outsideFile.close();
    outside.storagePath = QStringLiteral("attachments/../outside.png");
    // Makes sure that this path really is one the resolver refuses; otherwise the null picture
    // below would prove nothing about it.
    ASSERT_FALSE(attachmentFileURL(*outside.storagePath));
    NoteAttachment noBytes = imageAttachment({}, 3);
    static const char id3Header[] = "ID3\x03\x00\x00\x00\x00\x00\x00 not a picture";
    // The length is passed because the header contains zero bytes, at which a plain C string would
    // end. The 1 taken off is the closing zero of the literal.
    NoteAttachment audio = imageAttachment(QByteArray(id3Header, sizeof id3Header - 1), 4);
    audio.contentType = QStringLiteral("audio/mpeg");

    for (const NoteAttachment& attachment : {missing, outside, noBytes, audio}) {
        SCOPED_TRACE(attachment.id.toString().toStdString());
        const int before = counting.count->load();
        EXPECT_TRUE(load(provider, attachment, 96).isNull());
        EXPECT_TRUE(load(provider, attachment, 96).isNull());
        // Both requests reached the decoder: a failure leaves nothing in the cache, so the next
        // request tries again.
        EXPECT_EQ(counting.count->load(), before + 2);
        // Checked for each attachment, so a slot that is not given back shows up at the kind of
        // failure that kept it.
        EXPECT_TRUE(waitUntil([&] { return limiter.activeCount() == 0; }));
    }
    EXPECT_EQ(provider.cachedCount(), 0);

    // Bytes only in the stored file are read from it.
    const QUuid storedID = numberedID(5);
    const FileResult<QString> stored = storeAttachmentData(encodedImage({300, 100}, "PNG"), storedID, "png");
    ASSERT_TRUE(stored.has_value());
    NoteAttachment fromFile = imageAttachment({}, 5);
    fromFile.storagePath = *stored;
    // The attachment carries no bytes, so the picture can only come from the file. 300 × 100 at
    // 150 gives 150 × 50.
    EXPECT_EQ(load(provider, fromFile, 150).size(), QSize(150, 50));
}

TEST(NoteThumbnailProviderTest, KeysAndPixelSizes)
{
    const QUuid id = QUuid::fromString(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
    // The key is the id in upper case without braces, then # and the pixel size. A size of 0 is
    // raised to 1.
    EXPECT_EQ(NoteThumbnailProvider::key(id, AttachmentThumbnailProvider::pixelSize(0, 1)),
              QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D#1"));
    // 120 at a scale of 2 makes 240 pixels, so each screen scale has its own cache entry.
    EXPECT_EQ(NoteThumbnailProvider::key(id, AttachmentThumbnailProvider::pixelSize(120, 2)),
              QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D#240"));
}

TEST(NoteThumbnailProviderTest, CacheStaysWithinCountAndBytes)
{
    NoteImageDecodeLimiter limiter;
    // Pictures made straight at the asked size, so the limits are reached without real decoding.
    NoteThumbnailProvider provider(
        [](const QByteArray&, const std::optional<QString>&, int pixels) {
            QImage image(pixels, pixels, QImage::Format_ARGB32);
            image.fill(Qt::red);
            return image;
        },
        limiter);
    // 181 different ids against a limit of 180 entries, so exactly one has to go. The byte "x" is
    // no image, but this decoder ignores its input.
    for (int i = 0; i < 181; ++i)
        ASSERT_FALSE(load(provider, imageAttachment("x", i), 4).isNull());
    EXPECT_EQ(provider.cachedCount(), 180);

    // 2048² × 4 bytes = 16 MiB each: seven of them pass 96 MiB.
    for (int i = 0; i < 7; ++i)
        ASSERT_FALSE(load(provider, imageAttachment("x", 500 + i), 2048).isNull());
    EXPECT_LE(provider.cachedCost(), NoteThumbnailProvider::kMaxCost);
    // Six pictures fill 96 MiB exactly, but the small ones from before may take the room the sixth
    // needs. So five, 80 MiB, are accepted; less would mean that too much was thrown out.
    EXPECT_GT(provider.cachedCost(), NoteThumbnailProvider::kMaxCost - 16 * 1024 * 1024 - 1);
}

TEST(NoteThumbnailProviderTest, DecodesBoundedAndUpright)
{
    NoteImageDecodeLimiter limiter;
    NoteThumbnailProvider provider(&NoteThumbnailProvider::decodeThumbnail, limiter);
    // The scale is 440 / 4000 = 0.11, and 3000 × 0.11 = 330. The next picture is smaller than 440
    // and keeps its size, since thumbnails are not enlarged.
    EXPECT_EQ(load(provider, imageAttachment(encodedImage({4000, 3000}, "JPEG"), 1), 440).size(), QSize(440, 330));
    EXPECT_EQ(load(provider, imageAttachment(encodedImage({40, 30}, "PNG"), 2), 440).size(), QSize(40, 30));

    // Stored 40 × 20, red left, blue right, with orientation 6: upright it is 20 × 40, red on top.
    QFile fixture(fixturePath(QStringLiteral("images/orientation-6.jpg")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QImage turned = load(provider, imageAttachment(fixture.readAll(), 3), 64).toImage();
    // Has to stop the test when wrong, because the pixel at y = 35 exists only in the upright
    // picture.
    ASSERT_EQ(turned.size(), QSize(20, 40));
    EXPECT_GT(QColor(turned.pixel(10, 5)).red(), 200);
    EXPECT_GT(QColor(turned.pixel(10, 35)).blue(), 200);
}

TEST(DesktopGalleryThumbnailTest, ShowsThePlaceholdersThenThePicture)
{
    NoteImageDecodeLimiter limiter;
    GatedDecoder gated{.gate = std::make_shared<QSemaphore>()};
    NoteThumbnailProvider provider(gated.decoder(), limiter);

    DesktopGalleryThumbnail cell(imageAttachment(encodedImage({400, 200}, "PNG")), 100, nullptr, &provider);
    cell.resize(100, 100);
    cell.show();
    // The gate holds the decode, so the cell is sure to be still loading here.
    EXPECT_EQ(cell.accessibleName(), QStringLiteral("正在加载图片"));
    gated.gate->release();
    ASSERT_TRUE(waitUntil([&] { return !cell.image().isNull(); }));
    EXPECT_EQ(cell.image().width(), cell.pixelSize());
    EXPECT_FALSE(cell.failed());
    EXPECT_TRUE(cell.accessibleName().isEmpty());

    // The different id keeps this cell from being given the first cell's cached picture.
    NoteAttachment broken = imageAttachment("no picture", 2);
    DesktopGalleryThumbnail failing(broken, 100, nullptr, &provider);
    failing.resize(100, 100);
    failing.show();
    // The first cell used up the earlier permit, so this decode needs one of its own before it can
    // fail.
    gated.gate->release();
    ASSERT_TRUE(waitUntil([&] { return failing.failed(); }));
    EXPECT_EQ(failing.accessibleName(), QStringLiteral("图片无法显示"));
    EXPECT_TRUE(failing.image().isNull());
}
