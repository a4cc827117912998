/*
 * Fetches an article's pictures one after another under limits on their number, single size and
 * total size. Each download streams into a buffer shared with the reply's signal handlers, which
 * abort it when it grows too large or is redirected away from https. What arrives must then pass
 * the status, type and decoding checks. A picture that fails is left out and the next one is
 * tried, so the result can be shorter than the list of links.
 */
#include "notes/web/WebArticleImageDownloader.h"

#include "notes/web/OffscreenWebArticleParser.h"
#include "notes/web/WebArticleURLs.h"
#include "platform/HeldReply.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <qcorofuture.h>

namespace pinwharf {

namespace {

constexpr int kRequestTimeoutMs = 20'000;

bool isHttpsWithHost(const QUrl& url)
{
    return url.isValid() && url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

const QByteArray WebArticleImageDownloader::acceptList =
    QByteArrayLiteral("image/avif,image/webp,image/apng,image/*,*/*;q=0.8");

WebArticleImageDownloader::WebArticleImageDownloader(ImageCheck decodes, std::optional<QSslConfiguration> tls,
                                                     QObject* parent)
    : QObject(parent)
    , m_decodes(std::move(decodes))
    , m_tls(std::move(tls))
    , m_network(new QNetworkAccessManager(this))
{
    // With no cookie jar, nothing a server sets is carried from one picture to the next.
    m_network->setCookieJar(nullptr);
}

WebArticleImageDownloader::~WebArticleImageDownloader() = default;

QCoro::Task<QList<DownloadedWebArticleImage>> WebArticleImageDownloader::downloadImages(QList<QUrl> urls,
                                                                                       QUrl pageURL)
{
    QPointer<WebArticleImageDownloader> self(this);
    QList<DownloadedWebArticleImage> images;
    qint64 total = 0;
    // The limit counts links tried, so a failed download uses up a place too.
    for (const QUrl& url : urls.mid(0, kImagesTried)) {
        // If the downloader was destroyed during the last wait, the pictures collected so far are
        // still returned.
        if (!self)
            break;
        if (total >= kAllImages)
            continue;
        // The tighter limit wins: with 3 MB of the total left and a larger limit per picture, this
        // one may have 3 MB.
        auto image = co_await self->downloadImage(url, pageURL, std::min(kAllImages - total, kLargestImage));
        if (image) {
            total += image->data.size();
            images.append(std::move(*image));
        }
    }
    co_return images;
}

QCoro::Task<std::optional<DownloadedWebArticleImage>> WebArticleImageDownloader::downloadImage(QUrl url, QUrl pageURL,
                                                                                              qint64 byteLimit)
{
    if (!isHttpsWithHost(url) || byteLimit <= 0)
        co_return std::nullopt;

    QNetworkRequest request(url);
    // Qt counts this from the last bytes transferred, so a slow but steady download may take
    // longer than 20 seconds.
    request.setTransferTimeout(kRequestTimeoutMs);
    // Under this policy Qt holds each redirect until redirectAllowed is emitted, which the handler
    // below does for https targets with a host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (const auto referer = refererURL(pageURL))
        request.setRawHeader("Referer", referer->toString(QUrl::FullyEncoded).toUtf8());
    request.setRawHeader("User-Agent", OffscreenWebArticleParser::userAgent);
    request.setRawHeader("Accept", acceptList);
    if (m_tls)
        request.setSslConfiguration(*m_tls);

    // Copied now, because the downloader may be gone after the first wait and its members must not
    // be read then.
    const ImageCheck decodes = m_decodes;
    QNetworkReply* reply = m_network->get(request);
    QPointer<QNetworkReply> guard(reply);
    auto data = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    const auto refuse = [reply, tooLarge] {
        *tooLarge = true;
        reply->abort();
    };
    // A redirect that leaves https ends the download.
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (isHttpsWithHost(target))
            Q_EMIT reply->redirectAllowed();
        else
            reply->abort();
    });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, byteLimit, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Refuses an oversized picture before its body is read. Not every response states a
        // length, so the bytes are counted as they arrive too.
        if (length.isValid() && length.toLongLong() > byteLimit)
            refuse();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, data, byteLimit, refuse] {
        data->append(reply->readAll());
        if (data->size() > byteLimit)
            refuse();
    });
    QCoro::Task<bool> finishing = replyFinished(guard);
    const bool finished = co_await std::move(finishing);
    // The reply may no longer exist in this case, so it is not touched, not even to delete it.
    if (!finished)
        co_return std::nullopt;
    reply->deleteLater();

    if (*tooLarge || reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    // Picks up bytes left since the last readyRead; they may push the size over the limit, hence
    // the second size check below.
    data->append(reply->readAll());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply without a status reads as 0 and is refused here.
    if (data->isEmpty() || data->size() > byteLimit || status < 200 || status > 299)
        co_return std::nullopt;
    const QString mimeType = responseMimeType(reply->header(QNetworkRequest::ContentTypeHeader).toString());
    if (!mimeType.toLower().startsWith(u"image/"))
        co_return std::nullopt;

    const QByteArray bytes = *data;
    // Without a check function no picture is accepted.
    if (!decodes)
        co_return std::nullopt;
    // Started outside the co_await: g++ 12 destroys a capturing closure made inside one twice.
    QFuture<bool> check = QtConcurrent::run([decodes, bytes] { return decodes(bytes); });
    const bool isImage = co_await check;
    if (!isImage)
        co_return std::nullopt;
    DownloadedWebArticleImage image;
    image.data = bytes;
    image.contentType = mimeType;
    image.fileExtension = fileExtension(mimeType);
    co_return image;
}

QString WebArticleImageDownloader::responseMimeType(const QString& contentTypeHeader)
{
    // "image/png; charset=binary" becomes "image/png". An empty header counts as JPEG and passes
    // the type test, which leaves the decision to the decoding check.
    const QString mime = contentTypeHeader.section(u';', 0, 0).trimmed();
    return mime.isEmpty() ? QStringLiteral("image/jpeg") : mime;
}

QString WebArticleImageDownloader::fileExtension(const QString& mimeType)
{
    // Looked up in lower case, so "IMAGE/PNG" also gives "png". The picture's contentType keeps
    // the server's spelling.
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType.toLower());
    if (type.isValid() && !type.preferredSuffix().isEmpty())
        return type.preferredSuffix();
    return QStringLiteral("jpg");
}

} // namespace pinwharf
