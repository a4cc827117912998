#pragma once

#include "platform/Keychain.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QTemporaryDir>
#include <QtHttpServer/QHttpServer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace pinwharf::test {

/// A CA and a leaf certificate for 127.0.0.1, 127.0.0.2 and localhost, made once per test run with the openssl
/// CLI.
struct TestTls {
    QSslCertificate ca;
    QSslCertificate leaf;
    QSslKey leafKey;
    /// Also makes the AI transport trust the CA.
    static const TestTls& shared();
};

struct RecordedRequest {
    QString path;
    /// As sent, percent-encoding kept.
    QString query;
    QByteArray method;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    [[nodiscard]] std::optional<QByteArray> header(const QByteArray& name) const;
    [[nodiscard]] QJsonObject json() const;
};

/// HTTPS on a loopback address (ephemeral port); every request is recorded and answered by `handler`.
/// Answers the chat paths and "/hop/0" … "/hop/9"; `route` adds more.
class LoopbackServer {
public:
    using Handler = std::function<QHttpServerResponse(const RecordedRequest&)>;
    explicit LoopbackServer(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    void route(const QString& path);
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QUrl url(const QString& path) const;
    [[nodiscard]] const QList<RecordedRequest>& requests() const { return m_requests; }

    /// A 200 chat answer whose first choice holds `content`.
    [[nodiscard]] static QHttpServerResponse chatAnswer(const QString& content,
                                                       const QJsonValue& finishReason = QJsonValue::Null);
    [[nodiscard]] static QHttpServerResponse raw(int status, const QByteArray& body,
                                                const QList<QPair<QByteArray, QByteArray>>& headers = {});

private:
    QHttpServerResponse dispatch(const QHttpServerRequest& request);
    QHttpServer m_server;
    QHostAddress m_address;
    quint16 m_port = 0;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
};

/// Starts `task` and processes events until it finishes (or `maxMs` passes: then nullopt).
template <class T>
std::optional<T> runTask(QCoro::Task<T> task, int maxMs = 15000);

/// A thread-safe in-memory keychain that counts calls and can hold reads until released.
class MemoryKeychain final : public Keychain {
public:
    ReadResult read(const QString& service, const QString& account) override;
    qint32 write(const QString& service, const QString& account, const QByteArray& data,
                 const QString& label) override;
    qint32 remove(const QString& service, const QString& account) override;

    void put(const QString& service, const QString& account, const QByteArray& data);
    [[nodiscard]] std::optional<QByteArray> item(const QString& service, const QString& account) const;
    [[nodiscard]] int readCount() const;
    [[nodiscard]] int writeCount() const;
    /// Statuses the next calls answer with instead of working (0 = work normally).
    void failReads(qint32 status);
    void failWrites(qint32 status);
    void failRemoves(qint32 status);
    /// While held, reads wait (on their worker thread) until `releaseReads`.
    void holdReads();
    void releaseReads();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_holding = false;
    QMap<QPair<QString, QString>, QByteArray> m_items;
    int m_reads = 0;
    int m_writes = 0;
    qint32 m_readFailure = 0;
    qint32 m_writeFailure = 0;
    qint32 m_removeFailure = 0;
};

} // namespace pinwharf::test

#include "support/TestSupport.h"

template <class T>
std::optional<T> pinwharf::test::runTask(QCoro::Task<T> task, int maxMs)
{
    auto result = std::make_shared<std::optional<T>>();
    auto runner = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    };
    runner(std::move(task), result);
    waitUntil([&] { return result->has_value(); }, maxMs);
    return *result;
}
