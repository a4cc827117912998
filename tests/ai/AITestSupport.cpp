/*
 * Replaces the network and the system keychain for the AI tests: an HTTPS server on a loopback
 * address that records a request and then answers it, and a map-backed keychain with switchable
 * failures and a gate for reads. Creating a server first sets up the shared TLS material, which
 * also makes the AI transport trust it. The keychain guards its state with one mutex because reads
 * arrive on worker threads while the test thread changes and inspects it. The server has no lock
 * and answers from the event loop, so a test must process events to get a reply.
 */
#include "ai/AITestSupport.h"

#include "ai/service/AITransport.h"
#include "support/TestCertificates.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtHttpServer/QHttpServerRequest>
#include <QtHttpServer/QHttpServerResponse>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pinwharf::test {

const TestTls& TestTls::shared()
{
    // Initialised on the first call only. The CA is registered inside, so it is already trusted by
    // the time a caller has the leaf certificate.
    static const TestTls tls = [] {
        const TestCertificates& certificates = TestCertificates::shared();
        TestTls made{certificates.ca, certificates.leaf, certificates.leafKey};
        AITransport::setAdditionalCaCertificates({made.ca});
        return made;
    }();
    return tls;
}

std::optional<QByteArray> RecordedRequest::header(const QByteArray& name) const
{
    // Header names are case-insensitive in HTTP. If a name occurs twice, the first value is
    // returned.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

QJsonObject RecordedRequest::json() const
{
    // A body that is not a JSON object yields an empty object, not an error.
    return QJsonDocument::fromJson(body).object();
}

LoopbackServer::LoopbackServer(const QHostAddress& address)
    : m_address(address)
{
    const TestTls& tls = TestTls::shared();
    m_server.sslSetup(tls.leaf, tls.leafKey);
    QStringList paths = {QStringLiteral("/v1/chat/completions"), QStringLiteral("/ai/v1/chat/completions")};
    for (int hop = 0; hop <= 9; ++hop)
        paths.append(QStringLiteral("/hop/%1").arg(hop));
    for (const QString& path : paths)
        route(path);
    // Port 0 lets the system choose a free port, so servers do not collide; a result of 0 means
    // that listening failed.
    m_port = m_server.listen(address, 0);
    if (m_port == 0)
        qFatal("loopback server could not listen");
    // Setting this after listen() is early enough, since no request is handled before the event
    // loop runs.
    m_handler = [](const RecordedRequest&) { return chatAnswer(QStringLiteral("OK")); };
}

void LoopbackServer::route(const QString& path)
{
    // The handler is looked up per request, so setHandler() also affects paths routed earlier. A
    // path without a route does not reach dispatch() and is not recorded.
    m_server.route(path, [this](const QHttpServerRequest& request) { return dispatch(request); });
}

QUrl LoopbackServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("https://%1:%2%3").arg(m_address.toString()).arg(m_port).arg(path));
}

QHttpServerResponse LoopbackServer::dispatch(const QHttpServerRequest& request)
{
    RecordedRequest recorded;
    recorded.path = request.url().path();
    recorded.query = request.url().query(QUrl::FullyEncoded);
    recorded.method = request.method() == QHttpServerRequest::Method::Post  ? "POST"
                     : request.method() == QHttpServerRequest::Method::Get ? "GET"
                                                                           : "OTHER";
    recorded.headers = request.headers();
    recorded.body = request.body();
    // Recorded before the handler runs, so requests() already includes the current one while it is
    // being answered.
    m_requests.append(recorded);
    return m_handler(recorded);
}

QHttpServerResponse LoopbackServer::chatAnswer(const QString& content, const QJsonValue& finishReason)
{
    QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), content}};
    QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message},
                       {QStringLiteral("finish_reason"), finishReason}};
    QJsonObject body{{QStringLiteral("id"), QStringLiteral("x")}, {QStringLiteral("choices"), QJsonArray{choice}}};
    return raw(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QHttpServerResponse LoopbackServer::raw(int status, const QByteArray& body,
                                        const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QHttpServerResponse response(QByteArray("application/json"), body,
                                 static_cast<QHttpServerResponse::StatusCode>(status));
    for (const auto& [name, value] : headers)
        response.addHeader(name, value);
    return response;
}

// ---- MemoryKeychain ----------------------------------------------------------------------------

Keychain::ReadResult MemoryKeychain::read(const QString& service, const QString& account)
{
    std::unique_lock lock(m_mutex);
    // Waiting gives up the mutex, so writes and releaseReads() can proceed meanwhile. The count,
    // the failure status and the item are all taken after the release: a held read is not counted
    // yet and sees changes made while it waited.
    m_released.wait(lock, [this] { return !m_holding; });
    ++m_reads;
    if (m_readFailure)
        return std::unexpected(m_readFailure);
    const auto it = m_items.constFind({service, account});
    // A missing item is a successful read with an empty optional; only a status set by failReads()
    // is an error.
    if (it == m_items.constEnd())
        return std::optional<QByteArray>();
    return std::optional<QByteArray>(*it);
}

qint32 MemoryKeychain::write(const QString& service, const QString& account, const QByteArray& data, const QString&)
{
    std::lock_guard lock(m_mutex);
    // Counts attempts, including those that then fail.
    ++m_writes;
    if (m_writeFailure)
        return m_writeFailure;
    m_items.insert({service, account}, data);
    return success;
}

qint32 MemoryKeychain::remove(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    if (m_removeFailure)
        return m_removeFailure;
    // Removing an absent item reports itemNotFound, not success.
    return m_items.remove({service, account}) > 0 ? success : itemNotFound;
}

void MemoryKeychain::put(const QString& service, const QString& account, const QByteArray& data)
{
    std::lock_guard lock(m_mutex);
    m_items.insert({service, account}, data);
}

std::optional<QByteArray> MemoryKeychain::item(const QString& service, const QString& account) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_items.constFind({service, account});
    return it == m_items.constEnd() ? std::nullopt : std::optional<QByteArray>(*it);
}

int MemoryKeychain::readCount() const
{
    std::lock_guard lock(m_mutex);
    return m_reads;
}

int MemoryKeychain::writeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

void MemoryKeychain::failReads(qint32 status)
{
    std::lock_guard lock(m_mutex);
    m_readFailure = status;
}

void MemoryKeychain::failWrites(qint32 status)
{
    std::lock_guard lock(m_mutex);
    m_writeFailure = status;
}

void MemoryKeychain::failRemoves(qint32 status)
{
    std::lock_guard lock(m_mutex);
    m_removeFailure = status;
}

void MemoryKeychain::holdReads()
{
    std::lock_guard lock(m_mutex);
    m_holding = true;
}

void MemoryKeychain::releaseReads()
{
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
    }
    // Several reads may be waiting, so all are woken, after the mutex is free for them to take.
    m_released.notify_all();
}

} // namespace pinwharf::test
