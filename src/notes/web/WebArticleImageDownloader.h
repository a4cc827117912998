#pragma once

#include "storage/WebArticleParser.h"

#include <QtCore/QObject>
#include <QtNetwork/QSslConfiguration>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace pinwharf {

/// Downloads an article's images one after another, within a per-image and an overall byte budget. Only
/// https is fetched, also after redirects; a body is dropped as soon as it grows past its limit.
class WebArticleImageDownloader : public QObject {
    Q_OBJECT
public:
    /// Whether the bytes decode as an image; runs on a worker thread.
    using ImageCheck = std::function<bool(const QByteArray&)>;

    static constexpr int kImagesTried = 8;
    static constexpr qint64 kLargestImage = 12'582'912;
    static constexpr qint64 kAllImages = 33'554'432;
    static const QByteArray acceptList;

    /// `tls` replaces the default TLS configuration (tests trust their own CA this way); peers are always
    /// verified.
    explicit WebArticleImageDownloader(ImageCheck decodes, std::optional<QSslConfiguration> tls = std::nullopt,
                                       QObject* parent = nullptr);
    ~WebArticleImageDownloader() override;

    /// The images that arrived, in URL order; of the first 8 URLs only. Never fails.
    [[nodiscard]] QCoro::Task<QList<DownloadedWebArticleImage>> downloadImages(QList<QUrl> urls, QUrl pageURL);
    /// One image of at most `byteLimit` bytes, or nothing.
    [[nodiscard]] QCoro::Task<std::optional<DownloadedWebArticleImage>> downloadImage(QUrl url, QUrl pageURL,
                                                                                      qint64 byteLimit);

    /// The MIME type without parameters, "image/jpeg" when the response names none.
    [[nodiscard]] static QString responseMimeType(const QString& contentTypeHeader);
    /// The usual file-name extension of a MIME type, "jpg" when it has none.
    [[nodiscard]] static QString fileExtension(const QString& mimeType);

private:
    ImageCheck m_decodes;
    std::optional<QSslConfiguration> m_tls;
    QNetworkAccessManager* m_network;
};

} // namespace pinwharf
