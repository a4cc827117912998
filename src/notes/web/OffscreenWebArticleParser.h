#pragma once

#include "notes/web/WebArticleFailure.h"
#include "notes/web/WebArticleImageDownloader.h"
#include "platform/Clock.h"
#include "platform/WebPageLoader.h"
#include "storage/WebArticleParser.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <coroutine>
#include <expected>
#include <memory>

namespace pinwharf {

/// Turns a link into an article: loads it in a fresh off-screen page, runs the extraction script once the
/// first load has finished and checks the result. One parse at a time; everything on the GUI thread.
///
/// The first of a refused response, a failed load, the end of the page's process, the time-out or the end of
/// extraction decides the parse; whatever arrives later for it is dropped.
class OffscreenWebArticleParser final : public QObject, public WebArticleParser {
    Q_OBJECT
public:
    using Outcome = std::expected<ParsedWebArticle, WebArticleFailure>;

    struct Options {
        /// From the start of loading, also while extraction attempts still wait.
        double parseTimeout = 30.0;
    };

    OffscreenWebArticleParser(WebPageLoaderFactory makePage, QString extractionScript,
                              std::shared_ptr<WebArticleImageDownloader> downloader, Clock& clock,
                              Options options, QObject* parent = nullptr);
    OffscreenWebArticleParser(WebPageLoaderFactory makePage, QString extractionScript,
                              std::shared_ptr<WebArticleImageDownloader> downloader, Clock& clock = Clock::shared())
        : OffscreenWebArticleParser(std::move(makePage), std::move(extractionScript), std::move(downloader), clock,
                                    Options{})
    {
    }
    ~OffscreenWebArticleParser() override;

    /// The parse with its failure as a case.
    [[nodiscard]] QCoro::Task<Outcome> parse(QUrl url);

    [[nodiscard]] QCoro::Task<std::expected<ParsedWebArticle, WebArticleParserError>> parseArticle(QUrl url) override;
    [[nodiscard]] QCoro::Task<QList<DownloadedWebArticleImage>> downloadImages(QList<QUrl> urls, QUrl referer) override;

    [[nodiscard]] bool isParsing() const { return m_current != nullptr; }
    /// The page of the parse under way, if any.
    [[nodiscard]] WebPageLoader* currentPage() const { return m_page; }

    /// The main-document request for a link: the phone browser's user agent and a Chinese language list.
    [[nodiscard]] static WebPageRequest pageRequest(const QUrl& url);
    /// The parse outcome of a failed page load.
    [[nodiscard]] static WebArticleFailure mapLoadError(const WebPageLoadError& error);

    static const QByteArray userAgent;

private:
    struct PendingParse;
    struct OutcomeAwaiter;

    void startLoading(const QUrl& url);
    void finish(Outcome outcome);
    void onResponse(const WebPageResponse& response);
    void onLoadFinished();
    QCoro::Task<> runExtraction(CancellationToken token);

    WebPageLoaderFactory m_makePage;
    QString m_script;
    std::shared_ptr<WebArticleImageDownloader> m_downloader;
    Clock& m_clock;
    Options m_options;

    std::shared_ptr<PendingParse> m_current;
    QPointer<WebPageLoader> m_page;
    QUrl m_requestedURL;
    TimerHandle m_timeout;
    std::optional<CancellationToken> m_extraction;
};

} // namespace pinwharf
