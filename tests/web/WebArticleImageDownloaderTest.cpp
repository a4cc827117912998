/*
 * Downloads images from a local HTTPS server and checks what is accepted, what is sent and when a
 * download is refused. `one` fetches a single path through the fixture's downloader, and `await`
 * turns the coroutine into a blocking call by running the event loop, which the server in the same
 * thread also needs. Most refusals show up as an empty result, and the server's request records
 * tell whether an address was contacted at all.
 */
#include "notes/web/WebArticleImageDownloader.h"
#include "web/TestWebServer.h"
#include "web/WebArticleServices.h"

#include "support/TestSupport.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

using test::TestWebServer;

// Different sides give different bytes, so a test can tell which picture came back.
QByteArray png(int side = 4)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// A valid PNG padded to `size` bytes; decoders stop at its end marker.
QByteArray pngOfSize(qint64 size)
{
    QByteArray bytes = png();
    // `size` should be no smaller than the plain PNG; below that nothing is appended and the
    // result is longer than asked.
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// Waits up to 20 seconds for the task. On a timeout the test is marked as failed and a default
// value is returned, so the caller goes on with an empty result.
template <class T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    [](QCoro::Task<T> t, std::optional<T>* out) -> QCoro::Task<> { *out = co_await std::move(t); }(std::move(task),
                                                                                                  &result);
    EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20000));
    return result ? std::move(*result) : T{};
}

class DownloaderTest : public ::testing::Test {
protected:
    // Declared first because `page` takes its port from the server.
    TestWebServer server{true};
    WebArticleImageDownloader downloader{&decodesAsImage, TestWebServer::clientTls()};
    // Has a path, a query and a fragment so that the Referer test can show all three being cut
    // off.
    QUrl page = server.url(QStringLiteral("/deep/path/article.html?id=7#top"));

    std::optional<DownloadedWebArticleImage> one(const QString& path, qint64 limit = WebArticleImageDownloader::kLargestImage)
    {
        return await(downloader.downloadImage(server.url(path), page, limit));
    }
};

TEST_F(DownloaderTest, MimeTypeAndExtensionRules)
{
    const QByteArray image = png();
    server.serve(QStringLiteral("/a.png"), "image/png", image);
    server.serve(QStringLiteral("/a.webp"), "image/webp", image);
    server.serve(QStringLiteral("/nomime"), QByteArray(), image);
    server.serve(QStringLiteral("/params"), "image/PNG; charset=binary", image);
    server.serve(QStringLiteral("/unknown"), "image/x-unheard-of", image);
    server.serve(QStringLiteral("/octet"), "application/octet-stream", image);
    server.serve(QStringLiteral("/html"), "text/html", image);
    server.serve(QStringLiteral("/notimage"), "image/png", QByteArray("definitely not an image"));
    server.serve(QStringLiteral("/empty"), "image/png", QByteArray());
    server.serve(QStringLiteral("/missing"), "image/png", image, 404);
    server.serve(QStringLiteral("/created"), "image/png", image, 201);

    struct Case {
        QString path;
        std::optional<std::pair<QString, QString>> typeAndExtension;
    };
    // The header decides the type, not the bytes: a PNG without a type comes back as `image/jpeg`,
    // and one sent as `application/octet-stream` is refused. Parameters are cut off while the case
    // of the type is kept, and an unknown image type gets the extension `jpg`. The bytes must
    // still decode, and 201 is as good as 200.
    const QList<Case> cases{
        {QStringLiteral("/a.png"), std::pair{QStringLiteral("image/png"), QStringLiteral("png")}},
        {QStringLiteral("/a.webp"), std::pair{QStringLiteral("image/webp"), QStringLiteral("webp")}},
        {QStringLiteral("/nomime"), std::pair{QStringLiteral("image/jpeg"), QStringLiteral("jpg")}},
        {QStringLiteral("/params"), std::pair{QStringLiteral("image/PNG"), QStringLiteral("png")}},
        {QStringLiteral("/unknown"), std::pair{QStringLiteral("image/x-unheard-of"), QStringLiteral("jpg")}},
        {QStringLiteral("/octet"), std::nullopt},
        {QStringLiteral("/html"), std::nullopt},
        {QStringLiteral("/notimage"), std::nullopt},
        {QStringLiteral("/empty"), std::nullopt},
        {QStringLiteral("/missing"), std::nullopt},
        {QStringLiteral("/created"), std::pair{QStringLiteral("image/png"), QStringLiteral("png")}},
    };
    for (const Case& c : cases) {
        const auto result = one(c.path);
        // Fatal on a mismatch, because the lines below read both optionals.
        ASSERT_EQ(result.has_value(), c.typeAndExtension.has_value()) << c.path.toStdString();
        if (!result)
            continue;
        EXPECT_EQ(result->data, image) << c.path.toStdString();
        EXPECT_EQ(result->contentType, c.typeAndExtension->first) << c.path.toStdString();
        EXPECT_EQ(result->fileExtension, c.typeAndExtension->second) << c.path.toStdString();
    }
}

TEST_F(DownloaderTest, SendsTheSiteRootAsRefererAndTheImageHeaders)
{
    server.serve(QStringLiteral("/a.png"), "image/png", png());
    ASSERT_TRUE(one(QStringLiteral("/a.png")));
    const auto request = server.requests().last();
    // The page lies under `/deep/path/`, but only the site root is sent.
    EXPECT_EQ(request.headers.value("referer"), server.url(QStringLiteral("/")).toEncoded());
    EXPECT_EQ(request.headers.value("accept"), QByteArray("image/avif,image/webp,image/apng,image/*,*/*;q=0.8"));
    EXPECT_EQ(request.headers.value("user-agent"), OffscreenWebArticleParser::userAgent);
    EXPECT_FALSE(request.headers.contains("cookie"));
}

TEST_F(DownloaderTest, ByteLimitOfOneImage)
{
    // The limit is inclusive: 4096 bytes pass a limit of 4096 and fail one of 4095.
    const QByteArray image = pngOfSize(4096);
    server.serve(QStringLiteral("/a.png"), "image/png", image);
    EXPECT_TRUE(one(QStringLiteral("/a.png"), 4096));
    EXPECT_FALSE(one(QStringLiteral("/a.png"), 4095));
}

TEST_F(DownloaderTest, HttpsOnlyAlsoAfterRedirects)
{
    TestWebServer plain;
    plain.serve(QStringLiteral("/a.png"), "image/png", png());
    server.serve(QStringLiteral("/a.png"), "image/png", png());
    // Both redirects start on HTTPS and lead to the same picture, so only the scheme of the target
    // makes the difference.
    server.redirect(QStringLiteral("/to-https"), server.url(QStringLiteral("/a.png")));
    server.redirect(QStringLiteral("/to-http"), plain.url(QStringLiteral("/a.png")));

    EXPECT_TRUE(one(QStringLiteral("/to-https")));
    EXPECT_FALSE(one(QStringLiteral("/to-http")));
    // A count of zero shows that the redirect was stopped before the plain server was contacted,
    // not after its answer was read.
    EXPECT_EQ(plain.requestCount(QStringLiteral("/a.png")), 0);
    EXPECT_FALSE(await(downloader.downloadImage(plain.url(QStringLiteral("/a.png")), page, 1 << 20)));
    EXPECT_FALSE(await(downloader.downloadImage(QUrl(QStringLiteral("file:///etc/hostname")), page, 1 << 20)));
    EXPECT_EQ(plain.requestCount(QStringLiteral("/a.png")), 0);
}

TEST(WebArticleImageDownloader, UntrustedCertificatesAreRefused)
{
    TestWebServer server(true);
    server.serve(QStringLiteral("/a.png"), "image/png", png());
    // Built without the test CA, so the server's certificate has no known issuer; the same picture
    // loads through the fixture's downloader.
    WebArticleImageDownloader withSystemTrust(&decodesAsImage);
    EXPECT_FALSE(await(withSystemTrust.downloadImage(server.url(QStringLiteral("/a.png")), QUrl(), 1 << 20)));
}

TEST_F(DownloaderTest, SharedBudgetOfAllImages)
{
    // Eight images of 5 MiB: six fit in 32 MiB, the last two exceed what remains; a ninth is never tried.
    const QByteArray big = pngOfSize(5 * 1024 * 1024);
    QList<QUrl> urls;
    for (int i = 0; i < 9; ++i) {
        const QString path = QStringLiteral("/big%1.png").arg(i);
        server.serve(path, "image/png", big);
        urls.append(server.url(path));
    }
    const auto images = await(downloader.downloadImages(urls, page));
    // Six images take 30 of the 32 MiB, and the 2 MiB left are too few for another 5.
    EXPECT_EQ(images.size(), 6);
    // Paths count from zero, so `/big8.png` is the ninth image.
    EXPECT_EQ(server.requestCount(QStringLiteral("/big8.png")), 0);
}

TEST_F(DownloaderTest, FailedImagesAreSkippedSilentlyInOrder)
{
    server.serve(QStringLiteral("/1.png"), "image/png", png(1));
    server.serve(QStringLiteral("/3.png"), "image/png", png(3));
    // Between the two good pictures stand a path that answers 404 and a plain HTTP address, which
    // is refused for its scheme.
    const QList<QUrl> urls{server.url(QStringLiteral("/1.png")), server.url(QStringLiteral("/gone.png")),
                           QUrl(QStringLiteral("http://127.0.0.1:1/x.png")), server.url(QStringLiteral("/3.png"))};
    const auto images = await(downloader.downloadImages(urls, page));
    // Failures leave no gaps, so the fourth address ends up at index 1.
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0].data, png(1));
    EXPECT_EQ(images[1].data, png(3));
}

} // namespace
} // namespace pinwharf
