/*
 * Drives one engine page: `load` starts a navigation, `onLoadingChanged` turns the engine's
 * reports into signals, and `evaluate` runs an expression in the page. A caller's expressions and
 * the loader's own question for the MIME type both go through `runScript`, which files the
 * callback under a number in `m_scripts`; `complete` takes it out again once the engine has
 * answered. Engine answers pass through the event loop first, so a callback is not run from inside
 * the engine. `GuardedWebPage` and `configure` decide what web content may do, and the constructor
 * puts both in place before a load can start.
 */
#include "web/QtWebPageLoader.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtNetwork/QAuthenticator>
#include <QtWebEngineCore/QWebEngineCertificateError>
#include <QtWebEngineCore/QWebEngineDownloadRequest>
#include <QtWebEngineCore/QWebEngineFullScreenRequest>
#include <QtWebEngineCore/QWebEngineHttpRequest>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineRegisterProtocolHandlerRequest>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineSettings>

namespace pinwharf {

namespace {

// Compares the whole scheme in lower case, so `HTTPS` passes, while `file`, `mailto` and an empty
// scheme are refused.
bool isAllowedMainFrameScheme(const QString& scheme)
{
    static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("about"),
                                     QStringLiteral("data"), QStringLiteral("blob")};
    return allowed.contains(scheme.toLower());
}

/// Wraps an expression so that an exception comes back as a value instead of a silent empty result.
QString guarded(const QString& expression)
{
    QString body = expression.trimmed();
    // The expression ends up inside parentheses, where a semicolon is a syntax error that the
    // `try` could not catch. `a;;` becomes `a`.
    while (body.endsWith(u';'))
        body.chop(1);
    // The line breaks around the body matter: an expression ending in a `//` comment would
    // otherwise swallow the closing brackets. `1 + 1` gives `{ value: 2 }`, and a thrown
    // `Error("x")` gives `{ error: "x" }`.
    return QStringLiteral("(() => { try { return { value: (\n") + body
           + QStringLiteral("\n) }; } catch (e) { return { error: String(e && e.message ? e.message : e) }; } })()");
}

// Works on the profile's settings, which the pages of that profile inherit, so the page needs no
// set-up of its own.
void configure(QWebEngineSettings* settings)
{
    // Without scripts, a page that builds its text in the browser would stay empty.
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    // Limits WebRTC to public interfaces, so that it does not give the page local network
    // addresses.
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    settings->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    // Links such as `mailto:` are dropped instead of being handed to another program.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

} // namespace

/// A page that refuses everything beyond showing web content.
class GuardedWebPage final : public QWebEnginePage {
public:
    // Made without a parent, so whoever creates the page must delete it. Requests that Qt delivers
    // as signals are answered here; those that arrive as virtual calls are overridden below.
    explicit GuardedWebPage(QWebEngineProfile* profile) : QWebEnginePage(profile)
    {
        // The explicit denial gives the page an answer; a request left alone would stay pending.
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                    setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
        // Assigning an empty authenticator is how Qt is told to cancel the login.
        connect(this, &QWebEnginePage::authenticationRequired, this,
                [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
        connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
                [](const QUrl&, QAuthenticator* authenticator, const QString&) { *authenticator = QAuthenticator(); });
        // The signal passes a const error, but rejecting is not a const call, so it is made on a
        // copy, which refers to the same pending decision.
        connect(this, &QWebEnginePage::certificateError, this,
                [](const QWebEngineCertificateError& error) { QWebEngineCertificateError(error).rejectCertificate(); });
        connect(this, &QWebEnginePage::fullScreenRequested, this,
                [](QWebEngineFullScreenRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
                [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    }

protected:
    // Only the main frame is held to the scheme list; navigations of embedded frames are accepted
    // here whatever their scheme.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        return !isMainFrame || isAllowedMainFrameScheme(url.scheme());
    }
    // A null page refuses the window. This also covers links that ask for a new window, not just
    // script pop-ups.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    // The same answer as a user pressing Cancel, given at once so that the page's script does not
    // wait.
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
    // Page messages are outside content: not logged.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
};

QtWebPageLoader::QtWebPageLoader(QObject* parent)
    : WebPageLoader(parent)
    // No storage name: off the record, nothing reaches the disk and nothing outlives this page.
    , m_profile(new QWebEngineProfile())
{
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    configure(m_profile->settings());
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* download) {
        // The type is read and the download cancelled before the signal goes out, so a listener
        // hears of a download that is already refused.
        const QString mimeType = download->mimeType();
        download->cancel();
        // The signal belongs to the profile, so the page is compared before the download is
        // reported as this loader's.
        if (download->page() == m_page)
            Q_EMIT downloadRequested(mimeType);
    });

    m_page = new GuardedWebPage(m_profile);
    // Shown to the engine though never on screen, so that the page's own timers run unthrottled.
    m_page->setVisible(true);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &QtWebPageLoader::onLoadingChanged);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus, int) { Q_EMIT renderProcessTerminated(); });
}

QtWebPageLoader::~QtWebPageLoader()
{
    // Cut first, so that nothing the page emits while it is torn down reaches a half-destroyed
    // loader.
    disconnect(m_page, nullptr, this, nullptr);
    // Qt requires a profile to outlive its pages, so these two deletions must not be swapped.
    delete m_page;
    delete m_profile;
    // Whoever still waits for a script hears that the page is gone, from the event loop.
    for (auto& [id, done] : m_scripts) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done)] { done(QVariant()); }, Qt::QueuedConnection);
    }
}

void QtWebPageLoader::load(const WebPageRequest& request)
{
    QWebEngineHttpRequest httpRequest(request.url);
    for (const auto& [name, value] : request.headers)
        httpRequest.setHeader(name, value);
    m_page->load(httpRequest);
}

void QtWebPageLoader::stop() { m_page->triggerAction(QWebEnginePage::Stop); }

// After a redirect this is the address arrived at, not the one requested.
QUrl QtWebPageLoader::currentUrl() const { return m_page->url(); }

qint64 QtWebPageLoader::renderProcessId() const { return m_page->renderProcessPid(); }

void QtWebPageLoader::evaluate(const QString& expression, std::function<void(WebScriptResult)> done)
{
    // The wrapper yields an object with either `value` or `error`, the shape that `runScript`
    // unpacks.
    runScript(guarded(expression), std::move(done));
}

// The expression must yield an object: an `error` key makes the result a failure, otherwise
// `value` is the result. Anything else, such as the empty answer to an expression that does not
// parse, becomes an empty map and so a success with an empty value.
quint64 QtWebPageLoader::runScript(const QString& expression, std::function<void(WebScriptResult)> done)
{
    const quint64 id = m_nextScript++;
    // Filed before the script starts, so that `complete` finds the callback however soon the
    // engine answers.
    m_scripts.emplace(id, std::move(done));
    QPointer<QtWebPageLoader> self(this);
    // An isolated world: the page's own scripts cannot see or replace what ours uses.
    m_page->runJavaScript(expression, QWebEngineScript::ApplicationWorld, [self, id](const QVariant& value) {
        // The engine may answer when the loader is already gone; `self` is null then.
        if (!self)
            return;
        const QVariantMap map = value.toMap();
        WebScriptResult result = map.contains(QStringLiteral("error"))
                                     ? WebScriptResult(std::unexpected(map.value(QStringLiteral("error")).toString()))
                                     : WebScriptResult(map.value(QStringLiteral("value")));
        // Never answer from inside the engine's callback.
        QMetaObject::invokeMethod(
            self, [self, id, result] { self->complete(id, result); }, Qt::QueuedConnection);
    });
    return id;
}

void QtWebPageLoader::complete(quint64 id, WebScriptResult result)
{
    // A number no longer in the map means that the callback was already taken, so a second answer
    // is dropped.
    auto it = m_scripts.find(id);
    if (it == m_scripts.end())
        return;
    // Taken out of the map before the call, because the callback may start another script and so
    // change `m_scripts`. Nothing here is used after it returns.
    auto done = std::move(it->second);
    m_scripts.erase(it);
    done(std::move(result));
}

void QtWebPageLoader::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    // The error code is an HTTP status only in this domain; in the others it is an error number of
    // a different kind.
    const bool hasStatus = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // A superseded navigation or a download (reported on its own); the parse's time limit covers the rest.
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // An HTTP error counts as an answer, not as a failed load: a 404 goes out as
        // `responseReceived` with 404 and an empty type, and neither `loadFailed` nor
        // `loadFinished` follows from here.
        if (hasStatus) {
            Q_EMIT responseReceived({info.errorCode(), QString()});
            return;
        }
        Q_EMIT loadFailed({errorKind(info.errorCode(), info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain),
                           info.errorString()});
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        break;
    }
    // When the report carries no HTTP status, the listener gets none instead of an assumed 200.
    const std::optional<int> status = hasStatus ? std::optional<int>(info.errorCode()) : std::nullopt;
    // The document tells its MIME type; the engine's load report does not.
    runScript(QStringLiteral("({ value: document.contentType })"), [this, status](WebScriptResult result) {
        // Status and type go out before `loadFinished`. If the script gives nothing, the type is
        // empty and both signals still follow.
        Q_EMIT responseReceived({status, result ? result->toString() : QString()});
        Q_EMIT loadFinished();
    });
}

WebPageLoadError::Kind QtWebPageLoader::errorKind(int code, bool certificateError)
{
    using Kind = WebPageLoadError::Kind;
    // Chromium keeps -200 to -299 for certificate errors: -201 is caught here, while -300 lies
    // outside the range and ends as `other`. The flag catches a certificate error whatever its
    // code.
    if (certificateError || (code <= -200 && code > -300))
        return Kind::insecureConnection;
    switch (code) {
    case -3: // ABORTED
        return Kind::cancelled;
    case -106: // INTERNET_DISCONNECTED
        return Kind::offline;
    case -7: // TIMED_OUT
    case -118: // CONNECTION_TIMED_OUT
        return Kind::timedOut;
    case -102: // CONNECTION_REFUSED
    case -104: // CONNECTION_FAILED
    case -105: // NAME_NOT_RESOLVED
    case -108: // ADDRESS_INVALID
    case -109: // ADDRESS_UNREACHABLE
    case -137: // NAME_RESOLUTION_FAILED
        return Kind::hostUnreachable;
    // TLS failures numbered outside the certificate range get the same kind as a bad certificate.
    case -107: // SSL_PROTOCOL_ERROR
    case -113: // SSL_VERSION_OR_CIPHER_MISMATCH
    case -117: // BAD_SSL_CLIENT_AUTH_CERT
    case -110: // SSL_CLIENT_AUTH_CERT_NEEDED
        return Kind::insecureConnection;
    // Codes not listed, zero and positive ones included, still get a kind, so the function has an
    // answer for every number.
    default:
        return Kind::other;
    }
}

} // namespace pinwharf
