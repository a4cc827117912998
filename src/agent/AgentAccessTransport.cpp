/*
 * Sends an authorised HTTPS request and turns its ending into a body or a typed failure. While the
 * coroutine waits, a timer and a size check watch the reply; either one sets its flag in a shared
 * state and aborts, which ends the wait. The flags are read before the HTTP status, because an
 * abort would otherwise pass for an ordinary network failure or a usable answer.
 */
#include "agent/AgentAccessTransport.h"

#include "platform/HeldReply.h"
#include "platform/Logging.h"
#include "platform/UncachedRequest.h"

#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkCookie>
#include <QtNetwork/QNetworkCookieJar>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace pinwharf {

namespace {

PINWHARF_LOGGING_CATEGORY(lcAgentTransport, "agent-access")

/// A jar that refuses every cookie and offers none.
class AgentNoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Records why the reply was aborted. The coroutine and the callbacks share ownership, so a late
// callback still has valid memory to write to.
struct AgentExchangeState {
    bool timedOut = false;
    bool oversize = false;
};

} // namespace

AgentAccessTransport::AgentAccessTransport(std::optional<QUrl> origin, QSslConfiguration ssl, Clock& clock,
                                           QObject* parent)
    : QObject(parent), m_origin(std::move(origin)), m_ssl(std::move(ssl)), m_clock(clock),
      m_manager(new QNetworkAccessManager(this))
{
    m_manager->setCookieJar(new AgentNoCookieJar(m_manager));
    m_manager->setCache(nullptr);
    // A 3xx comes back as an ordinary answer and fails the status test in `send`, so the bearer
    // credential is not carried to the redirect target.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Set after the caller's configuration is moved in, so it overrides whatever verify mode came
    // with it.
    m_ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
}

AgentAccessTransport::~AgentAccessTransport() = default;

QCoro::Task<AgentResult<AgentResponse>> AgentAccessTransport::send(QString path, QByteArray method, QString credential,
                                                                std::optional<QByteArray> body)
{
    if (!m_origin) {
        qCInfo(lcAgentTransport, "no agent-access origin configured; %s not sent", qUtf8Printable(path));
        co_return std::unexpected(AgentAccessFailure(AgentAccessError::serviceUnavailable));
    }
    QUrl url = *m_origin;
    // A path already in the origin is replaced, not extended; its scheme, host and port carry
    // over.
    url.setPath(QLatin1String(kPathPrefix) + path);
    QNetworkRequest request = uncachedRequest(url, m_ssl);
    request.setRawHeader("Authorization", "Bearer " + credential.toUtf8());
    request.setRawHeader("Accept", "application/json");
    if (body)
        request.setRawHeader("Content-Type", "application/json");

    const HeldReply reply(m_manager->sendCustomRequest(request, method, body.value_or(QByteArray())));
    auto state = std::make_shared<AgentExchangeState>();
    QPointer<QNetworkReply> watched = reply.get();
    TimerHandle timer = m_clock.schedule(kTimeoutSeconds, reply.get(), [state, watched] {
        state->timedOut = true;
        if (watched)
            watched->abort();
    });
    // The flag is set before the abort because aborting can emit signals at once, and a further
    // signal must not abort again. A count of exactly 8388608 bytes passes; 8388609 is refused.
    const auto checkSize = [state, watched](qint64 received) {
        if (received > kMaximumBodyBytes && watched && !state->oversize) {
            state->oversize = true;
            watched->abort();
        }
    };
    // A declared length over the limit ends the request before the body is downloaded. The
    // progress signal below covers answers whose length is absent or understated.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), [watched, checkSize] {
        if (!watched)
            return;
        const QVariant length = watched->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            checkSize(length.toLongLong());
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [checkSize](qint64 received, qint64) { checkSize(received); });

    QCoro::Task<bool> finishing = replyFinished(reply.get());
    const bool finished = co_await std::move(finishing);
    timer.cancel();
    // Gone with the manager: this transport is going, and nothing of it may be read any more.
    if (!finished)
        co_return std::unexpected(AgentAccessFailure(AgentAccessFailure::Other::transport));

    if (state->timedOut) {
        qCWarning(lcAgentTransport, "request timed out path=%s", qUtf8Printable(path));
        co_return std::unexpected(AgentAccessFailure(AgentAccessFailure::Other::timedOut));
    }
    if (state->oversize) {
        qCWarning(lcAgentTransport, "answer over the size limit path=%s", qUtf8Printable(path));
        co_return std::unexpected(AgentAccessFailure(AgentAccessError::serviceUnavailable));
    }
    // The attribute is absent when no HTTP answer arrived, for example after a failed name lookup
    // or TLS handshake.
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        qCWarning(lcAgentTransport, "request failed path=%s error=%d", qUtf8Printable(path), int(reply->error()));
        co_return std::unexpected(AgentAccessFailure(AgentAccessFailure::Other::transport));
    }
    const int status = statusAttribute.toInt();
    qCInfo(lcAgentTransport, "%s %s status=%d", method.constData(), qUtf8Printable(path), status);
    if (status == 413)
        co_return std::unexpected(AgentAccessFailure(AgentAccessError::libraryTooLarge));
    if (status == 409)
        co_return std::unexpected(AgentAccessFailure(AgentAccessError::tooManyGrants));
    if (status != 200)
        co_return std::unexpected(AgentAccessFailure(AgentAccessError::serviceUnavailable));
    const QByteArray data = reply->readAll();
    // Measured again on the bytes actually read, so the limit does not depend on the signals
    // alone.
    if (data.size() > kMaximumBodyBytes)
        co_return std::unexpected(AgentAccessFailure(AgentAccessError::serviceUnavailable));
    co_return AgentResponse{data};
}

} // namespace pinwharf
