/*
 * Checks thumbnail loading from a source of bytes or a stored file, through the decoder, to a
 * cached pixmap, then the least-recently-used cache and the keyed task runner on their own. Loads
 * are coroutines, so a test either runs one to its end with QCoro::waitFor or starts several and
 * waits for them later. A counting decoder shows how many decodings the requests cost, and its
 * semaphore holds a decoding open until further requests or a cancellation are in place. The keyed
 * task test uses events set by hand instead, which decide when each run may finish.
 */
#include "platform/CostLimitedCache.h"
#include "platform/KeyedTask.h"
#include "platform/Timing.h"
#include "support/TestSupport.h"
#include "ui/capture/AttachmentThumbnailProvider.h"

#include <QtCore/QBuffer>
#include <QtCore/QSemaphore>
#include <QtGui/QImageReader>

#include <QCoroTask>

#include <gtest/gtest.h>

#include <atomic>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

QByteArray jpegOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

// Passes no file path, so these bytes are the one thing the decoder can work from.
AttachmentThumbnailProvider::ImageSource bytesSource(const QByteArray& bytes)
{
    return AttachmentThumbnailProvider::itemImageSource(bytes, std::nullopt);
}

/// Counts decodings; while `gate` is set, each decoding waits for a release of it.
struct CountingDecoder {
    // Shared with the decoder's lambda, so the test reads the same counter the decoder raises. It
    // is atomic because a decoding held at the gate has to run on another thread than the test
    // that releases it.
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    // Null means decodings run straight through. Set it before calling decoder(), which copies the
    // pointer as it is at that moment.
    std::shared_ptr<QSemaphore> gate;

    AttachmentThumbnailProvider::Decoder decoder() const
    {
        return [count = count, gate = gate](const AttachmentThumbnailProvider::ImageSource& source, int size) {
            // Counted before the wait, so a decoding held at the gate is already included.
            ++*count;
            if (gate)
                gate->acquire();
            return AttachmentThumbnailProvider::decodeThumbnail(source, size);
        };
    }
};

// Blocks until the picture or an empty pixmap is there, so calls made through this helper never
// overlap.
QPixmap load(AttachmentThumbnailProvider& provider, const QString& key, int size,
             AttachmentThumbnailProvider::ImageSource source)
{
    return QCoro::waitFor(provider.loadThumbnail(key, size, std::move(source)));
}

TEST(ThumbnailProviderTest, DecodesAtTheBoundedSizeAndUpright)
{
    AttachmentThumbnailProvider provider;
    // The longer side is brought down to 256 and the other follows: 3000 × 256 / 4000 = 192.
    const QPixmap large = load(provider, QStringLiteral("a#256"), 256, bytesSource(jpegOf({4000, 3000})));
    EXPECT_EQ(large.size(), QSize(256, 192));

    // Small pictures are never enlarged.
    const QPixmap small = load(provider, QStringLiteral("b#256"), 256, bytesSource(jpegOf({40, 30})));
    EXPECT_EQ(small.size(), QSize(40, 30));

    // Stored 40 × 20, red left, blue right, with orientation 6 (turn clockwise): upright it is 20 × 40, red on top.
    const QString fixture = fixturePath(QStringLiteral("images/orientation-6.jpg"));
    // QImageReader::size() ignores the orientation tag, so this proves the file really is stored
    // lying down. Without it, a fixture already saved upright would pass the check below with no
    // turning at all.
    ASSERT_EQ(QImageReader(fixture).size(), QSize(40, 20));
    const QPixmap turned = load(provider, QStringLiteral("c#64"), 64,
                                AttachmentThumbnailProvider::itemImageSource(std::nullopt, fixture));
    ASSERT_EQ(turned.size(), QSize(20, 40));
    const QImage image = turned.toImage();
    // The colours meet at y = 20, so y = 5 lies well inside the red half and y = 35 well inside
    // the blue one. The limit is 200 rather than 255 because JPEG does not keep colours exactly.
    EXPECT_GT(QColor(image.pixel(10, 5)).red(), 200);
    EXPECT_GT(QColor(image.pixel(10, 35)).blue(), 200);
}

TEST(ThumbnailProviderTest, ConcurrentRequestsForOneKeyShareOneDecoding)
{
    CountingDecoder counting;
    // The gate starts with no permits, so the first decoding cannot finish before the second
    // request is made.
    counting.gate = std::make_shared<QSemaphore>();
    AttachmentThumbnailProvider provider(counting.decoder());
    const QByteArray bytes = jpegOf({400, 300});
    QCoro::Task<QPixmap> first = provider.loadThumbnail(QStringLiteral("k#192"), 192, bytesSource(bytes));
    QCoro::Task<QPixmap> second = provider.loadThumbnail(QStringLiteral("k#192"), 192, bytesSource(bytes));
    // One shared decoding takes one permit and the later 256 decoding another. The spare ones let
    // a failure to share show up as a wrong count instead of a test that hangs.
    counting.gate->release(4);
    const QPixmap a = QCoro::waitFor(std::move(first));
    const QPixmap b = QCoro::waitFor(std::move(second));
    EXPECT_EQ(counting.count->load(), 1);
    EXPECT_EQ(a.size(), QSize(192, 144));
    EXPECT_EQ(b.size(), QSize(192, 144));

    // Another size is another key and another decoding; a cached key decodes nothing.
    EXPECT_EQ(load(provider, QStringLiteral("k#256"), 256, bytesSource(bytes)).size(), QSize(256, 192));
    EXPECT_FALSE(load(provider, QStringLiteral("k#192"), 192, bytesSource(bytes)).isNull());
    // One decoding for k#192 and one for k#256; the repeated k#192 came from the cache.
    EXPECT_EQ(counting.count->load(), 2);
    EXPECT_TRUE(provider.isCached(QStringLiteral("k#192")));
    EXPECT_TRUE(provider.isCached(QStringLiteral("k#256")));
}

TEST(ThumbnailProviderTest, NoPictureIsNotCachedAndIsTriedAgain)
{
    IsolatedHome home;
    CountingDecoder counting;
    AttachmentThumbnailProvider provider(counting.decoder());
    NoteAttachment attachment;
    attachment.storagePath = QStringLiteral("attachments/missing.png");
    struct Case {
        const char* name;
        // A factory rather than a task, because each case is requested twice and a task yields its
        // result for one request.
        std::function<QCoro::Task<QPixmap>()> request;
    };
    const Case cases[] = {
        {"attachment without data or stored file", [&] { return provider.attachmentThumbnail(attachment, 192); }},
        {"attachment path outside the storage",
         [&] {
             NoteAttachment escaping;
             // The first ".." undoes "attachments" and the next two climb above the folder that
             // holds it.
             escaping.storagePath = QStringLiteral("attachments/../../../etc/hostname");
             return provider.attachmentThumbnail(escaping, 192);
         }},
        {"station item without bytes and with a missing file",
         [&] {
             ClipboardHistoryItem item;
             item.kind = ClipboardPayloadKind::image;
             item.imageData = QByteArray();
             item.filePath = home.root() + QStringLiteral("/gone.png");
             return provider.itemThumbnail(item, 96);
         }},
        {"bytes that are no image",
         [&] { return provider.loadThumbnail(QStringLiteral("junk#1"), 1, bytesSource("not an image")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter runs on across the cases, so each case looks at its own increase.
        const int before = counting.count->load();
        EXPECT_TRUE(QCoro::waitFor(c.request()).isNull());
        EXPECT_TRUE(QCoro::waitFor(c.request()).isNull());
        // Both requests reached the decoder, so a failure is not remembered and a picture that
        // turns up later can still be loaded.
        EXPECT_EQ(counting.count->load(), before + 2);
    }
    EXPECT_EQ(provider.cachedCount(), 0);
}

TEST(ThumbnailProviderTest, ACancelledCallerGetsNothingWhileTheOtherWaiterGetsThePicture)
{
    CountingDecoder counting;
    counting.gate = std::make_shared<QSemaphore>();
    AttachmentThumbnailProvider provider(counting.decoder());
    const QByteArray bytes = jpegOf({64, 48});
    CancellationToken cancelled;
    QCoro::Task<QPixmap> leaving = provider.loadThumbnail(QStringLiteral("x#64"), 64, bytesSource(bytes), cancelled);
    // The gate has no permits yet, so the caller is cancelled before its picture can exist.
    cancelled.cancel();
    counting.gate->release(1);
    EXPECT_TRUE(QCoro::waitFor(std::move(leaving)).isNull());
    EXPECT_FALSE(provider.isCached(QStringLiteral("x#64")));

    // The token is already cancelled here, and this caller comes first on purpose: the key's first
    // request must not spoil the result for the one that joins after it.
    QCoro::Task<QPixmap> cancelledWaiter =
        provider.loadThumbnail(QStringLiteral("y#64"), 64, bytesSource(bytes), cancelled);
    QCoro::Task<QPixmap> stayingWaiter = provider.loadThumbnail(QStringLiteral("y#64"), 64, bytesSource(bytes));
    counting.gate->release(1);
    EXPECT_TRUE(QCoro::waitFor(std::move(cancelledWaiter)).isNull());
    EXPECT_FALSE(QCoro::waitFor(std::move(stayingWaiter)).isNull());
    EXPECT_TRUE(provider.isCached(QStringLiteral("y#64")));
    // Three requests over two keys cost two decodings.
    EXPECT_EQ(counting.count->load(), 2);
}

TEST(ThumbnailProviderTest, TheCacheKeepsBothLimits)
{
    // A decoder that makes a picture of the asked size without any bytes.
    AttachmentThumbnailProvider provider([](const AttachmentThumbnailProvider::ImageSource&, int size) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    });
    // Each picture costs 8 × 8 × 4 = 256 bytes, so 65 of them stay far below the cost limit and it
    // is the limit of 64 entries that pushes out n#0.
    for (int i = 0; i < 65; ++i)
        ASSERT_FALSE(load(provider, QStringLiteral("n#%1").arg(i), 8, {}).isNull());
    EXPECT_EQ(provider.cachedCount(), 64);
    EXPECT_FALSE(provider.isCached(QStringLiteral("n#0")));

    // 512 × 512 × 4 bytes = 1 MiB each; thirteen of them are more than the 12 MiB allowed.
    for (int i = 0; i < 13; ++i)
        ASSERT_FALSE(load(provider, QStringLiteral("m#%1").arg(i), 512, {}).isNull());
    EXPECT_LE(provider.cachedCost(), AttachmentThumbnailProvider::kMaxCost);
    // The newest picture stays and the older ones make room for it, m#0 among them.
    EXPECT_TRUE(provider.isCached(QStringLiteral("m#12")));
    EXPECT_FALSE(provider.isCached(QStringLiteral("m#0")));
}

TEST(ThumbnailProviderTest, KeysCarryTheIdInUpperCaseAndTheScreenPixels)
{
    // Written in lower case so that the upper case in the expected keys must come from the key
    // functions.
    const QUuid id = QUuid::fromString(QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd"));
    struct Case {
        qreal points, ratio;
        QString suffix;
    };
    // Points times ratio, rounded up and at least 1: 48 × 1.5 gives 72, 10.2 gives 11 and 0 gives
    // 1.
    const Case cases[] = {{0, 1, QStringLiteral("#1")}, {48, 1, QStringLiteral("#48")}, {48, 2, QStringLiteral("#96")},
                          {48, 1.5, QStringLiteral("#72")}, {10.2, 1, QStringLiteral("#11")}};
    for (const Case& c : cases) {
        const QString key = AttachmentThumbnailProvider::itemKey(id, AttachmentThumbnailProvider::pixelSize(c.points, c.ratio));
        EXPECT_EQ(key, QStringLiteral("clipboard#0A1B2C3D-0000-4000-8000-00000000ABCD") + c.suffix);
    }
    EXPECT_EQ(AttachmentThumbnailProvider::attachmentKey(id, 256),
              QStringLiteral("note#0A1B2C3D-0000-4000-8000-00000000ABCD#256"));
}

TEST(CostLimitedCacheTest, EvictsTheLeastRecentlyUsedFirst)
{
    // At most 3 entries and a total cost of at most 100.
    CostLimitedCache<int, QString> cache(3, 100);
    cache.insert(1, QStringLiteral("a"), 10);
    cache.insert(2, QStringLiteral("b"), 10);
    cache.insert(3, QStringLiteral("c"), 10);
    ASSERT_TRUE(cache.object(1)); // 1 is now the most recent
    // A fourth entry breaks the limit of 3. From oldest to newest the order is 2, 3, 1, so 2 goes.
    cache.insert(4, QStringLiteral("d"), 10);
    EXPECT_FALSE(cache.contains(2));
    EXPECT_TRUE(cache.contains(1));
    cache.insert(5, QStringLiteral("e"), 85); // over the cost: the oldest go until it fits
    // 30 + 85 = 115 is too much; dropping 3 leaves 105 and dropping 1 leaves 95, which fits.
    EXPECT_EQ(cache.totalCost(), 95);
    EXPECT_TRUE(cache.contains(5));
    // This also shows that contains() does not count as a use: had the check for 1 above refreshed
    // it, 4 would have been dropped in its place.
    EXPECT_TRUE(cache.contains(4));
    // An entry that costs more than the whole limit is turned away without evicting the others.
    cache.insert(6, QStringLiteral("too big"), 101);
    EXPECT_FALSE(cache.contains(6));
    EXPECT_TRUE(cache.contains(5));
}

TEST(KeyedTaskTest, ANewKeyCancelsTheOldRunAndLateResultsAreDropped)
{
    auto gateA = std::make_shared<AsyncEvent>();
    auto gateB = std::make_shared<AsyncEvent>();
    // Declared outside the block below because the work and apply lambdas refer to these after the
    // task is destroyed.
    QStringList applied;
    int started = 0;
    auto work = [&](std::shared_ptr<AsyncEvent> gate, QString value) {
        // A coroutine lambda reads its captures from the lambda object, not from its own frame, so
        // this function object must live until the run has ended.
        return std::function<QCoro::Task<QString>(CancellationToken)>(
            [&started, gate, value](CancellationToken) -> QCoro::Task<QString> {
                ++started;
                co_await *gate;
                co_return value;
            });
    };
    auto apply = [&](QString value) { applied.append(value); };
    {
        KeyedTask task;
        task.run<QString>(QStringLiteral("a"), work(gateA, QStringLiteral("A")), apply);
        // The same key is still running, so this work is never started and started stays at 1.
        task.run<QString>(QStringLiteral("a"), work(gateA, QStringLiteral("A again")), apply);
        EXPECT_EQ(started, 1);
        task.run<QString>(QStringLiteral("b"), work(gateB, QStringLiteral("B")), apply);
        // The cancelled run ignores its token and still returns "A", so it is the task that must
        // drop the value.
        gateA->set();
        EXPECT_TRUE(applied.isEmpty());
        gateB->set();
        // No event loop runs in between: set() resumes the run and the value is applied before it
        // returns.
        EXPECT_EQ(applied, QStringList{QStringLiteral("B")});

        auto gateC = std::make_shared<AsyncEvent>();
        task.run<QString>(QStringLiteral("c"), work(gateC, QStringLiteral("C")), apply);
        task.cancel();
        gateC->set();
        EXPECT_EQ(applied, QStringList{QStringLiteral("B")});

        auto gateD = std::make_shared<AsyncEvent>();
        task.run<QString>(QStringLiteral("d"), work(gateD, QStringLiteral("D")), apply);
        // Keeps a handle on gateD's event beyond this block, where gateD itself ends.
        gateB = gateD; // released after the task is gone
    }
    // The run for "d" resumes with its task already destroyed, and its value must not be applied.
    gateB->set();
    EXPECT_EQ(applied, QStringList{QStringLiteral("B")});
}

} // namespace
