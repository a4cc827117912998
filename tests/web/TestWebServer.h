#pragma once

#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <QtHttpServer/QHttpServer>
#include <QtHttpServer/QHttpServerRequest>
#include <QtHttpServer/QHttpServerResponder>
#include <QtHttpServer/QHttpServerResponse>
#include <QtNetwork/QSslConfiguration>

#include <functional>

namespace pinwharf::test {

struct RecordedRequest {
    QString path;
    QHash<QByteArray, QByteArray> headers;
};

/// A loopback HTTP or HTTPS server answering from a table of paths; unknown paths get a plain 404.
class TestWebServer {
public:
    using Handler = std::function<void(const QHttpServerRequest&, QHttpServerResponder&)>;

    /// With `tls`, serves HTTPS with the certificate of tests/fixtures/web, issued by its test CA.
    explicit TestWebServer(bool tls = false);

    void on(const QString& path, Handler handler);
    /// A body with an exact Content-Type header, none when `mimeType` is empty.
    void serve(const QString& path, const QByteArray& mimeType, const QByteArray& body, int status = 200);
    void redirect(const QString& path, const QUrl& target);

    /// An address on this server; `host` may name a host that the engine maps to loopback.
    [[nodiscard]] QUrl url(const QString& pathAndQuery, const QString& host = QStringLiteral("127.0.0.1")) const;
    [[nodiscard]] int requestCount(const QString& path) const;
    [[nodiscard]] QList<RecordedRequest> requests() const { return m_requests; }

    /// Trusts only the test CA.
    [[nodiscard]] static QSslConfiguration clientTls();

private:
    QHttpServer m_server;
    bool m_tls;
    quint16 m_port = 0;
    QHash<QString, Handler> m_handlers;
    QList<RecordedRequest> m_requests;
};

} // namespace pinwharf::test
