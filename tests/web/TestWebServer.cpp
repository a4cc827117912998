/*
 * Answers loopback requests from a table of paths and keeps a record of each one. The constructor
 * sets up TLS if asked, installs one handler for all requests and starts listening. `serve` and
 * `redirect` only add table entries through `on`, and `url` builds addresses with the port that
 * was assigned.
 */
#include "web/TestWebServer.h"

#include "support/TestSupport.h"

#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>

#include <gtest/gtest.h>

namespace pinwharf::test {

TestWebServer::TestWebServer(bool tls) : m_tls(tls)
{
    if (tls) {
        const QSslCertificate certificate(readFile(fixturePath(QStringLiteral("web/server.pem"))));
        const QSslKey key(readFile(fixturePath(QStringLiteral("web/server.key"))), QSsl::Rsa);
        m_server.sslSetup(certificate, key);
    }
    // No routes are registered, so every request lands here. The table is read per request, which
    // lets tests add paths while the server is already listening.
    m_server.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        // The query is left out, so a handler is found by path alone.
        RecordedRequest recorded{request.url().path(), {}};
        for (const auto& [name, value] : request.headers())
            recorded.headers.insert(name.toLower(), value);
        // Recorded before the lookup, so requests answered with 404 count too.
        m_requests.append(recorded);
        const auto handler = m_handlers.constFind(recorded.path);
        if (handler == m_handlers.constEnd()) {
            responder.write("missing", {{"Content-Type", "text/plain"}}, QHttpServerResponder::StatusCode::NotFound);
            return;
        }
        (*handler)(request, responder);
    });
    // No port is given, so the system picks a free one; 0 means that listening failed.
    m_port = m_server.listen(QHostAddress::LocalHost);
    EXPECT_NE(m_port, 0);
}

void TestWebServer::on(const QString& path, Handler handler) { m_handlers.insert(path, std::move(handler)); }

void TestWebServer::serve(const QString& path, const QByteArray& mimeType, const QByteArray& body, int status)
{
    on(path, [mimeType, body, status](const QHttpServerRequest&, QHttpServerResponder& responder) {
        const auto code = static_cast<QHttpServerResponder::StatusCode>(status);
        if (mimeType.isEmpty())
            responder.write(body, {}, code);
        else
            responder.write(body, {{QByteArrayLiteral("Content-Type"), mimeType}}, code);
    });
}

void TestWebServer::redirect(const QString& path, const QUrl& target)
{
    on(path, [target](const QHttpServerRequest&, QHttpServerResponder& responder) {
        responder.write(QByteArray(), {{"Location", target.toEncoded()}, {"Content-Type", "text/plain"}},
                        QHttpServerResponder::StatusCode::Found);
    });
}

QUrl TestWebServer::url(const QString& pathAndQuery, const QString& host) const
{
    // The path is filled in last, so an escape such as `%20` in it is not taken for a place
    // marker.
    return QUrl(QStringLiteral("%1://%2:%3%4")
                    .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"), host)
                    .arg(m_port)
                    .arg(pathAndQuery));
}

int TestWebServer::requestCount(const QString& path) const
{
    return int(std::count_if(m_requests.begin(), m_requests.end(),
                             [&](const RecordedRequest& r) { return r.path == path; }));
}

QSslConfiguration TestWebServer::clientTls()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the system's authorities in this copy; the process-wide default stays as it was.
    configuration.setCaCertificates(QSslCertificate::fromData(readFile(fixturePath(QStringLiteral("web/test-ca.pem")))));
    return configuration;
}

} // namespace pinwharf::test
