/*
 * Posts one AI request and returns whatever HTTP status and body come back; an error is returned
 * only for a timeout, a cancellation or a connection that yields no status. `post()` loops over
 * redirects by hand, one reply per hop, and resends only to the same https origin. One timer
 * limits the whole call, another limits silence within a hop, and both act through a shared
 * `Exchange`. Network managers are kept per thread, while the extra CA certificates are shared by
 * all threads behind a mutex.
 */
#include "ai/service/AITransport.h"

#include "ai/service/AILogging.h"
#include "platform/Clock.h"
#include "platform/HeldReply.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QCoreApplication>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkCookie>
#include <QtNetwork/QNetworkCookieJar>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>

#include <memory>

namespace pinwharf {
PINWHARF_LOGGING_CATEGORY(lcAIEgress, "ai-egress")
}

namespace pinwharf::AITransport {

namespace {

/// Keeps nothing and hands out nothing.
class NoCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// A `QNetworkAccessManager` may only be used on its own thread, so each thread keeps one and
// reuses its connections. The `QPointer` turns null when the manager is deleted, so later use
// creates a new one instead of following a dangling pointer.
thread_local QPointer<QNetworkAccessManager> t_manager;

/// The GUI thread's manager goes while the application object is still the application: its connection thread
/// closes the kept-alive TLS connection to the AI service as it stops, and Qt's TLS set-up that this may start
/// ties itself to the application. As a child of the application it would go only after the application had
/// stopped being one, and that set-up would find none.
void deleteGuiThreadManager()
{
    delete t_manager.data();
}

QNetworkAccessManager* threadManager()
{
    if (t_manager)
        return t_manager;
    auto* created = new QNetworkAccessManager();
    created->setCookieJar(new NoCookieJar(created));
    // Redirects are left to `post()`, which checks the target before anything is sent there.
    created->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // `post()` still reads status, headers and body after the reply has finished, so Qt must not
    // delete it on its own.
    created->setAutoDeleteReplies(false);
    created->setStrictTransportSecurityEnabled(false);
    QThread* thread = QThread::currentThread();
    if (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread()) {
        qAddPostRoutine(&deleteGuiThreadManager);
    } else {
        // Emitted on the finishing thread itself, so a direct delete is safe there.
        QObject::connect(thread, &QThread::finished, created, [created] { delete created; },
                         Qt::DirectConnection);
    }
    t_manager = created;
    return created;
}

// Guards the list below, which one thread may replace while another is building a request.
QMutex caMutex;
QList<QSslCertificate> extraCaCertificates;

// Built anew for each hop, so a changed certificate list applies from the next request on. The
// extra certificates add to the system defaults and do not replace them.
QSslConfiguration sslConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QMutexLocker lock(&caMutex);
    if (!extraCaCertificates.isEmpty())
        config.addCaCertificates(extraCaCertificates);
    return config;
}

AITransportError transportError(QNetworkReply::NetworkError error, const QString& errorString)
{
    switch (error) {
    // Aborts by our own timers carry this code too, but `post()` checks `timedOut` first, so they
    // do not end up here as cancelled.
    case QNetworkReply::OperationCanceledError:
        return AITransportError(AITransportError::cancelled, error, errorString);
    case QNetworkReply::TimeoutError:
        return AITransportError(AITransportError::timedOut, error, errorString);
    case QNetworkReply::SslHandshakeFailedError:
        return AITransportError(AITransportError::secureConnectionFailed, error, errorString);
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return AITransportError(AITransportError::connectionFailed, error, errorString);
    default:
        return AITransportError(AITransportError::networkFailure, error, errorString);
    }
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Shared by the timers and the loop. `timedOut` is never reset, so a timeout ends the whole call
// and not just one hop.
struct Exchange {
    bool timedOut = false;
    QPointer<QNetworkReply> current;
    void abortForTimeout()
    {
        // Set before the abort, because `abort()` can emit `finished()` before it returns and the
        // waiting code must then already see the reason.
        timedOut = true;
        if (current)
            current->abort();
    }
};

} // namespace

// Replaces the whole list; an empty one returns to the defaults. Requests already sent keep the
// configuration they started with.
void setAdditionalCaCertificates(const QList<QSslCertificate>& certificates)
{
    QMutexLocker lock(&caMutex);
    extraCaCertificates = certificates;
}

bool isSameOriginHttpsRedirect(const QUrl& origin, const QUrl& target)
{
    if (!target.isValid() || target.scheme().toLower() != u"https" || origin.scheme().toLower() != u"https")
        return false;
    if (target.host().isEmpty() || target.host().toLower() != origin.host().toLower())
        return false;
    // A missing port counts as 443. Example: no port and an explicit 443 match, no port and 8443
    // do not.
    return target.port(443) == origin.port(443);
}

QCoro::Task<std::expected<AIHttpResponse, AITransportError>> post(AIHttpRequest request)
{
    Clock& clock = Clock::shared();
    QNetworkAccessManager* manager = threadManager();
    auto exchange = std::make_shared<Exchange>();
    // The guard object owns the timers' lifetime: they die with this call.
    auto guard = std::make_unique<QObject>();
    // Started once outside the loop, so redirects do not extend the total time.
    TimerHandle totalTimer = clock.schedule(totalTimeoutSeconds, guard.get(),
                                            [exchange] { exchange->abortForTimeout(); });

    QUrl url = request.url;
    int redirects = 0;
    for (;;) {
        QNetworkRequest networkRequest(url);
        // All headers go out again on every hop; the origin check further down is what keeps them
        // from reaching another server.
        for (const auto& [name, value] : request.headers)
            networkRequest.setRawHeader(name, value);
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Zero switches off Qt's own transfer timeout, leaving the two clock timers in charge.
        networkRequest.setTransferTimeout(0);
        networkRequest.setSslConfiguration(sslConfiguration());

        const HeldReply reply(manager->post(networkRequest, request.body));
        exchange->current = reply.get();
        // The total time may have run out after the previous reply finished, when there was
        // nothing to abort. The new reply is then stopped at once.
        if (exchange->timedOut)
            reply->abort();

        // The handle is shared because every signal connection gets its own copy of the lambda,
        // and each must cancel the timer started last by any of them.
        auto idle = std::make_shared<TimerHandle>();
        auto restartIdle = [&clock, idle, exchange, context = reply.get()] {
            idle->cancel();
            *idle = clock.schedule(idleTimeoutSeconds, context, [exchange] { exchange->abortForTimeout(); });
        };
        // Started before any signal arrives, so a connection that never opens also counts as idle.
        restartIdle();
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(), restartIdle);
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), restartIdle);
        // Progress signals are throttled by Qt; readyRead reports every arrival.
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), restartIdle);
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), restartIdle);

        QCoro::Task<bool> finishing = replyFinished(reply.get());
        const bool finished = co_await std::move(finishing);
        idle->cancel();
        exchange->current.clear();
        // Gone with the thread's manager: the thread is ending.
        if (!finished) {
            totalTimer.cancel();
            co_return std::unexpected(AITransportError(AITransportError::cancelled));
        }

        // Comes before the status check: an aborted reply may already have received its status
        // line, and its partial body would otherwise pass as a complete answer.
        if (exchange->timedOut) {
            totalTimer.cancel();
            qCWarning(lcAIEgress, "AI request timed out host=%s", qUtf8Printable(url.host()));
            co_return std::unexpected(AITransportError(AITransportError::timedOut));
        }

        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Qt reports statuses such as 404 as errors too, but they carry a status and go back as a
        // response. Only a reply without one is a transport failure.
        if (!statusAttribute.isValid()) {
            totalTimer.cancel();
            qCWarning(lcAIEgress, "AI request failed without HTTP status error=%d", int(reply->error()));
            co_return std::unexpected(transportError(reply->error(), reply->errorString()));
        }
        AIHttpResponse response{statusAttribute.toInt(), reply->readAll()};
        qCInfo(lcAIEgress, "AI response status=%d bytes=%lld", response.status,
               static_cast<long long>(response.body.size()));

        if (isRedirectStatus(response.status) && reply->hasRawHeader("Location")) {
            // A relative target keeps the current origin: "/v2/chat" changes only the path.
            const QUrl target = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
            // With a limit of 2, the first two redirects are followed and a third is refused. A
            // refused redirect is not an error here: the caller receives the 3xx response itself.
            if (redirects < maxRedirects && isSameOriginHttpsRedirect(url, target)) {
                ++redirects;
                url = target;
                continue;
            }
            qCWarning(lcAIEgress, "AI redirect refused status=%d redirects=%d", response.status, redirects);
        }
        totalTimer.cancel();
        co_return response;
    }
}

} // namespace pinwharf::AITransport
