/*
 * Runs one parse as a race between page signals, a timer and a script coroutine, all of which
 * report to finish(). The first report takes the pending record out of m_current, tears the page
 * down and stores the outcome; later ones find no record and return. The waiting parse() is
 * resumed through the event loop and reads that record, which it shares. Extraction starts on the
 * first finished load and tries again while the article's body is still missing.
 */
#include "notes/web/OffscreenWebArticleParser.h"

#include "model/NoteArticleImport.h"
#include "notes/web/WebArticlePagePayload.h"
#include "notes/web/WebArticleURLs.h"
#include "platform/AppLanguage.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>

#include <array>

namespace pinwharf {

namespace {

Q_LOGGING_CATEGORY(lcParser, "web-article-parser")

// Waits before the four extraction attempts, each counted from the end of the one before.
constexpr std::array<double, 4> kAttemptWaits{0.0, 0.7, 1.0, 2.0};

using Kind = WebArticleFailure::Kind;

/// Suspends on one script evaluation; copes with a loader that answers at once.
struct ScriptAwaiter {
    // Shared with the script callback, so an answer that comes after the awaiter is gone still has
    // a place to go.
    struct State {
        std::coroutine_handle<> handle;
        std::optional<WebScriptResult> result;
        bool suspended = false;
    };
    QPointer<WebPageLoader> page;
    QString script;
    std::shared_ptr<State> state = std::make_shared<State>();

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        // Without a page no callback would ever come, so an empty value is stored and the
        // coroutine goes on at once.
        if (!page) {
            state->result = QVariant();
            return false;
        }
        state->handle = handle;
        page->evaluate(script, [s = state](WebScriptResult r) {
            // A second answer must not resume the coroutine again. The check holds even after
            // await_resume, since moving the value out leaves the optional filled.
            if (s->result)
                return;
            s->result = std::move(r);
            // During evaluate() this is still false: the answer is only stored, and the check
            // after the call carries on without suspending. Resuming here at that point would run
            // the coroutine inside its own await_suspend.
            if (s->suspended)
                s->handle.resume();
        });
        if (state->result)
            return false;
        state->suspended = true;
        return true;
    }
    WebScriptResult await_resume() { return std::move(*state->result); }
};

} // namespace

// The image downloader sends this same string, so page and pictures are requested as one browser.
const QByteArray OffscreenWebArticleParser::userAgent =
    QByteArrayLiteral("Mozilla/5.0 (iPhone; CPU iPhone OS 18_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
                      "Gecko) Version/18.0 Mobile/15E148 Safari/604.1");

// Meeting point of parse() and finish(), whichever gets there first. It is owned by both, so it
// outlives the parser if that is destroyed while a caller waits.
struct OffscreenWebArticleParser::PendingParse {
    std::coroutine_handle<> continuation;
    std::optional<Outcome> outcome;
};

struct OffscreenWebArticleParser::OutcomeAwaiter {
    std::shared_ptr<PendingParse> parse;

    // True when the load failed inside startLoading(), before parse() came to wait. The queued
    // resume then finds no continuation and does nothing.
    bool await_ready() const noexcept { return parse->outcome.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { parse->continuation = handle; }
    Outcome await_resume() { return std::move(*parse->outcome); }
};

OffscreenWebArticleParser::OffscreenWebArticleParser(WebPageLoaderFactory makePage, QString extractionScript,
                                                     std::shared_ptr<WebArticleImageDownloader> downloader,
                                                     Clock& clock, Options options, QObject* parent)
    : QObject(parent)
    , m_makePage(std::move(makePage))
    , m_script(std::move(extractionScript))
    , m_downloader(std::move(downloader))
    , m_clock(clock)
    , m_options(options)
{
}

OffscreenWebArticleParser::~OffscreenWebArticleParser()
{
    // Lets a caller still waiting get a cancelled outcome instead of hanging. With no parse under
    // way this does nothing.
    finish(std::unexpected(WebArticleFailure::network(L(QStringLiteral("页面加载已取消。")))));
}

WebPageRequest OffscreenWebArticleParser::pageRequest(const QUrl& url)
{
    return {url,
            {{QByteArrayLiteral("User-Agent"), userAgent},
             {QByteArrayLiteral("Accept-Language"), QByteArrayLiteral("zh-CN,zh;q=0.9,en;q=0.7")}}};
}

WebArticleFailure OffscreenWebArticleParser::mapLoadError(const WebPageLoadError& error)
{
    using LoadKind = WebPageLoadError::Kind;
    switch (error.kind) {
    case LoadKind::offline:
        return WebArticleFailure::network(L(QStringLiteral("当前没有网络连接。")));
    case LoadKind::timedOut:
        return WebArticleFailure::of(Kind::timedOut);
    case LoadKind::hostUnreachable:
        return WebArticleFailure::network(L(QStringLiteral("无法连接网站服务器，请稍后重试。")));
    case LoadKind::insecureConnection:
        return WebArticleFailure::network(L(QStringLiteral("安全连接失败，请检查系统时间和网络环境。")));
    case LoadKind::cancelled:
        return WebArticleFailure::network(L(QStringLiteral("页面加载已取消。")));
    case LoadKind::other:
        break;
    }
    // Kinds without a text of their own pass on the loader's description.
    return WebArticleFailure::network(error.description);
}

QCoro::Task<OffscreenWebArticleParser::Outcome> OffscreenWebArticleParser::parse(QUrl url)
{
    const std::optional<QUrl> normalized = normalizedWebURL(url);
    // Checked before the busy test, so an unsupported link is reported as such even while another
    // parse runs.
    if (!normalized || !detectArticlePlatform(*normalized))
        co_return std::unexpected(WebArticleFailure::of(Kind::unsupportedURL));
    if (m_current)
        co_return std::unexpected(WebArticleFailure::of(Kind::busy));
    auto parse = std::make_shared<PendingParse>();
    // Set before loading starts, because finish() ignores any report that comes while this is
    // empty.
    m_current = parse;
    startLoading(*normalized);
    OutcomeAwaiter outcome{parse};
    // After the wait only the shared record is read and no member, so this may resume once the
    // parser is gone.
    co_return co_await outcome;
}

QCoro::Task<std::expected<ParsedWebArticle, WebArticleParserError>> OffscreenWebArticleParser::parseArticle(QUrl url)
{
    Outcome outcome = co_await parse(std::move(url));
    if (!outcome)
        co_return std::unexpected(outcome.error().error());
    co_return std::move(*outcome);
}

QCoro::Task<QList<DownloadedWebArticleImage>> OffscreenWebArticleParser::downloadImages(QList<QUrl> urls, QUrl referer)
{
    if (!m_downloader)
        co_return {};
    // The downloader outlives this call even when the parser does not.
    std::shared_ptr<WebArticleImageDownloader> downloader = m_downloader;
    co_return co_await downloader->downloadImages(std::move(urls), std::move(referer));
}

void OffscreenWebArticleParser::startLoading(const QUrl& url)
{
    std::unique_ptr<WebPageLoader> page = m_makePage();
    // The page has no other owner from here on; finish() is what deletes it.
    m_page = page.release();
    m_requestedURL = url;
    // Connected before load(), so a signal sent during that call is not lost.
    connect(m_page, &WebPageLoader::responseReceived, this, &OffscreenWebArticleParser::onResponse);
    connect(m_page, &WebPageLoader::loadFinished, this, &OffscreenWebArticleParser::onLoadFinished);
    connect(m_page, &WebPageLoader::loadFailed, this,
            [this](const WebPageLoadError& error) { finish(std::unexpected(mapLoadError(error))); });
    connect(m_page, &WebPageLoader::downloadRequested, this,
            [this] { finish(std::unexpected(WebArticleFailure::of(Kind::unsupportedContent))); });
    connect(m_page, &WebPageLoader::renderProcessTerminated, this, [this] {
        finish(std::unexpected(WebArticleFailure::network(L(QStringLiteral("网页进程意外终止，请重试。")))));
    });
    m_page->load(pageRequest(url));
    m_timeout = m_clock.schedule(m_options.parseTimeout, this,
                                 [this] { finish(std::unexpected(WebArticleFailure::of(Kind::timedOut))); });
}

void OffscreenWebArticleParser::onResponse(const WebPageResponse& response)
{
    // A response without a status passes, and so do the 3xx codes; 404 or 500 ends the parse here.
    if (response.httpStatus && (*response.httpStatus < 200 || *response.httpStatus > 399)) {
        finish(std::unexpected(WebArticleFailure::http(*response.httpStatus)));
        return;
    }
    const QString mime = response.mimeType.toLower();
    // A missing type gets the benefit of the doubt. "application/xhtml+xml" passes as well, while
    // "application/pdf" is refused.
    if (mime.isEmpty() || mime.contains(u"html") || mime.contains(u"xhtml"))
        return;
    finish(std::unexpected(WebArticleFailure::of(Kind::unsupportedContent)));
}

void OffscreenWebArticleParser::onLoadFinished()
{
    // Only the first finished load of a parse starts extraction.
    if (!m_current || m_extraction)
        return;
    m_extraction = CancellationToken();
    // The returned task is not kept: the coroutine runs on by itself and reports through finish().
    runExtraction(*m_extraction);
}

QCoro::Task<> OffscreenWebArticleParser::runExtraction(CancellationToken token)
{
    // The parser can be destroyed during either wait below, so it is reached through this pointer
    // and checked after each one.
    QPointer<OffscreenWebArticleParser> self(this);
    Clock& clock = m_clock;
    for (size_t attempt = 0; attempt < kAttemptWaits.size(); ++attempt) {
        if (kAttemptWaits[attempt] > 0) {
            const bool slept = co_await clock.sleep(kAttemptWaits[attempt], token);
            if (!slept || !self || token.isCancelled())
                co_return;
        }
        // A named awaiter: g++ 12 may destroy a temporary one twice.
        ScriptAwaiter evaluation{self->m_page, self->m_script};
        const WebScriptResult result = co_await evaluation;
        // A live parser is not enough: its parse may have ended and a new one begun meanwhile. The
        // token belongs to the old parse and keeps a late answer from deciding the new one.
        if (!self || token.isCancelled())
            co_return;
        if (!result) {
            self->finish(std::unexpected(WebArticleFailure::script(result.error())));
            co_return;
        }
        auto payload = WebArticlePagePayload::fromScriptResult(*result);
        if (!payload) {
            self->finish(std::unexpected(payload.error()));
            co_return;
        }
        const QUrl current = self->m_page ? self->m_page->currentUrl() : QUrl();
        Outcome outcome = makeWebArticle(*payload, current, self->m_requestedURL);
        // An article's text may appear some time after the load, so these two failures are worth
        // another try. After the fourth attempt the same failure becomes the outcome; by then 0.7
        // + 1.0 + 2.0 = 3.7 seconds have gone into waits alone.
        const bool retry = !outcome
                           && (outcome.error().kind == Kind::bodyMissing || outcome.error().kind == Kind::imageOnly)
                           && attempt + 1 < kAttemptWaits.size();
        if (!retry) {
            self->finish(std::move(outcome));
            co_return;
        }
    }
}

void OffscreenWebArticleParser::finish(Outcome outcome)
{
    if (!m_current)
        return;
    // Emptied before the teardown, so a call back into finish() from there returns at once.
    std::shared_ptr<PendingParse> parse = std::move(m_current);
    m_current.reset();
    m_timeout.cancel();
    if (m_extraction) {
        m_extraction->cancel();
        m_extraction.reset();
    }
    if (m_page) {
        // Cut off before stop(), so that signals caused by stopping do not reach this object.
        // Deletion is put off because finish() may be running inside one of the page's own
        // signals.
        disconnect(m_page, nullptr, this, nullptr);
        m_page->stop();
        m_page->deleteLater();
        m_page = nullptr;
    }
    m_requestedURL.clear();
    if (!outcome)
        qCDebug(lcParser) << "parse failed, kind" << int(outcome.error().kind);
    parse->outcome = std::move(outcome);
    // Resumed from the event loop, never from inside the page's own signal or this object's destructor.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [parse] {
            // The handle is cleared before it is resumed, so it cannot be resumed twice. The
            // application is the receiver, not the parser, so the call still arrives after the
            // parser's destruction.
            if (parse->continuation)
                std::exchange(parse->continuation, {}).resume();
        },
        Qt::QueuedConnection);
}

} // namespace pinwharf
