/*
 * Drives the parser with page events raised by hand and a manual clock, so waits of many seconds
 * pass at once. `run` starts a parse whose outcome lands in a shared optional. The test then
 * queues or answers script results, finishes or fails the load, advances the clock and calls
 * `settle` so that queued callbacks arrive before it checks. The cases cover refused links,
 * retries of missing bodies, the overall time limit, failure kinds with their messages, and the
 * release of finished pages.
 */
#include "notes/web/OffscreenWebArticleParser.h"
#include "web/FakeWebPageLoader.h"

#include "support/TestSupport.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

using test::FakeWebPageLoader;
using Kind = WebArticleFailure::Kind;
using Outcome = OffscreenWebArticleParser::Outcome;

// Builds the JSON text that the extraction script would return; the parser takes a string and
// rejects other variants. `imageURLs` stays empty even when `images` is set, so the image-only
// case rests on the count alone.
QVariant payload(const QString& body, bool container = true, int images = 0, const QString& pageText = {})
{
    const QJsonObject o{{"platform", "webpage"},    {"title", "标题"},          {"author", "作者"},
                        {"publishedText", ""},      {"body", body},             {"pageText", pageText},
                        {"canonicalURL", "https://example.com/post/1"},          {"imageURLs", QJsonArray()},
                        {"hasArticleContainer", container}, {"imageCount", images}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

const QString kBody = QStringLiteral("这是一篇足够长的文章正文，用来通过最短正文的检查。");

/// One parser over fake pages and a manual clock; `run` starts a parse and keeps its outcome.
class ParserTest : public ::testing::Test {
protected:
    /// Destroyed last: runs what the released pages still answer, so no extraction stays suspended.
    struct DrainEventsLast {
        // Members are destroyed in reverse order, so this one has to stay the first member. A
        // released fake page posts its last answer to the event loop, and this call delivers it
        // after the parser is gone.
        ~DrainEventsLast() { QCoreApplication::processEvents(); }
    } drainEventsLast;
    // The clock, `pages` and `evaluations` are declared ahead of the parser because its page
    // factory uses them; they must outlive it.
    ManualClock clock;
    QList<QPointer<FakeWebPageLoader>> pages;
    int evaluations = 0;
    OffscreenWebArticleParser parser{[this] {
                                         auto page = std::make_unique<FakeWebPageLoader>();
                                         page->allEvaluations = &evaluations;
                                         // The parser gets ownership; the list only watches, and
                                         // its entry turns null once the page is deleted.
                                         pages.append(page.get());
                                         return page;
                                     },
                                     QStringLiteral("script"), nullptr, clock,
                                     OffscreenWebArticleParser::Options{}};

    // The coroutine runs up to its first suspension before this returns, so a test can use
    // `page()` right away. The outcome is shared with the coroutine, so a caller may drop the
    // returned pointer while the parse is still running. The optional stays empty until the parse
    // ends.
    std::shared_ptr<std::optional<Outcome>> run(const QString& url = QStringLiteral("https://example.com/post/1"))
    {
        auto out = std::make_shared<std::optional<Outcome>>();
        // Everything is passed as a parameter, because parameters are kept in the coroutine frame.
        // Captures would die with this temporary lambda at the end of the statement, while the
        // coroutine may still be suspended.
        [](OffscreenWebArticleParser& p, QString u, std::shared_ptr<std::optional<Outcome>> o) -> QCoro::Task<> {
            *o = co_await p.parse(QUrl(u));
        }(parser, url, out);
        return out;
    }
    // The newest page; valid only after a parse has made one and while that page is still alive.
    FakeWebPageLoader& page() { return *pages.last(); }
    // The second pass is for work that was posted while the first one ran.
    static void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }
    static std::optional<Kind> failure(const std::shared_ptr<std::optional<Outcome>>& out)
    {
        // An unfinished parse and a successful one both give no kind, so comparing with a `Kind`
        // fails in either case.
        if (!*out || **out)
            return std::nullopt;
        return (**out).error().kind;
    }
};

TEST_F(ParserTest, RefusesLinksThatAreNotWebPagesWithoutMakingAPage)
{
    // Three links have a scheme that is not a web page's; the `https` one has an empty host.
    for (const char* link : {"ftp://example.com/a", "file:///tmp/a.html", "https:///nohost", "about:blank"}) {
        auto out = run(QString::fromLatin1(link));
        settle();
        EXPECT_EQ(failure(out), Kind::unsupportedURL) << link;
    }
    // The refusal comes before the page factory is called.
    EXPECT_TRUE(pages.isEmpty());
}

TEST_F(ParserTest, LoadsTheNormalizedLinkWithThePhoneHeaders)
{
    run(QStringLiteral("https://example.com/post/1#comments"));
    ASSERT_EQ(pages.size(), 1);
    ASSERT_EQ(page().loads.size(), 1);
    const WebPageRequest request = page().loads.first();
    // The `#comments` fragment is gone from the address that is loaded.
    EXPECT_EQ(request.url, QUrl(QStringLiteral("https://example.com/post/1")));
    const QList<std::pair<QByteArray, QByteArray>> expected{
        {"User-Agent", OffscreenWebArticleParser::userAgent}, {"Accept-Language", "zh-CN,zh;q=0.9,en;q=0.7"}};
    // The lists are compared whole, so an extra header or another order would fail too.
    EXPECT_EQ(request.headers, expected);
}

TEST_F(ParserTest, SecondParseWhileOneRunsIsBusyAndTheFirstStillCompletes)
{
    auto first = run();
    auto second = run(QStringLiteral("https://example.com/other"));
    settle();
    EXPECT_EQ(failure(second), Kind::busy);
    EXPECT_EQ(pages.size(), 1);
    // The result is queued before the load finishes, so the evaluation finds it whenever it is
    // made.
    page().scriptResults.push_back(payload(kBody));
    page().finishLoad();
    settle();
    ASSERT_TRUE(*first && **first);
    EXPECT_EQ((**first)->body, kBody);
    EXPECT_FALSE(parser.isParsing());
    // Idle again: the next link is accepted.
    run(QStringLiteral("https://example.com/third"));
    EXPECT_EQ(pages.size(), 2);
}

TEST_F(ParserTest, RetriesMissingBodiesAfterTheFixedWaits)
{
    auto out = run();
    page().finishLoad();
    settle();
    // Attempt 1 at once; the page answers only when asked.
    ASSERT_EQ(page().evaluations, 1);
    // `answer` calls the stored callback and throws if there is none, so the evaluation count is
    // asserted first.
    page().answer(payload(QString(), false));
    settle();
    // Each wait is approached from both sides: for 0.7 the clock stops at 0.65 and then at 0.75.
    // `before` is read at the first stop, so an attempt that came too early is already counted in
    // it and the check for one more fails.
    for (double wait : {0.7, 1.0}) {
        clock.advance(wait - 0.05);
        settle();
        const int before = page().evaluations;
        clock.advance(0.1);
        settle();
        ASSERT_EQ(page().evaluations, before + 1) << wait;
        // A body that is present but too short is retried just like an empty one.
        page().answer(payload(QStringLiteral("短"), true, 0));
        settle();
    }
    EXPECT_FALSE(*out);
    clock.advance(2.0);
    settle();
    ASSERT_EQ(page().evaluations, 4);
    page().answer(payload(kBody));
    settle();
    ASSERT_TRUE(*out && **out);
}

TEST_F(ParserTest, ImageOnlyAfterTheFourthAttempt)
{
    auto out = run();
    // Each attempt finds a short caption and three images. That could still be a page filling in,
    // so it counts as a missing body until the attempts are used up.
    for (int i = 0; i < 4; ++i)
        page().scriptResults.push_back(payload(QStringLiteral("图片说明"), true, 3));
    page().finishLoad();
    settle();
    // The waits add up to 0.7 + 1.0 + 2.0 = 3.7 seconds. At 3.6 three attempts have run, and the
    // next 0.1 brings the fourth and last.
    clock.advance(3.6);
    settle();
    EXPECT_EQ(evaluations, 3);
    EXPECT_FALSE(*out);
    clock.advance(0.1);
    settle();
    EXPECT_EQ(evaluations, 4);
    EXPECT_EQ(failure(out), Kind::imageOnly);
}

TEST_F(ParserTest, OnlyMissingBodiesAreRetried)
{
    struct Case {
        const char* name;
        WebScriptResult result;
        Kind expected;
    };
    // The blocked page has a body long enough to be accepted, yet the login prompt in its page
    // text decides the result.
    const QList<Case> cases{
        {"blocked page", payload(kBody, true, 0, QStringLiteral("请先登录")), Kind::accessRestricted},
        {"not a string", QVariant(QVariantMap{{"a", 1}}), Kind::invalidResult},
        {"script threw", std::unexpected(QStringLiteral("TypeError: x is null")), Kind::scriptError},
    };
    for (const Case& c : cases) {
        // The counter is shared by all pages of the fixture, so each case starts it again from
        // zero.
        evaluations = 0;
        auto out = run();
        page().scriptResults.push_back(c.result);
        page().finishLoad();
        settle();
        // Five seconds is more than the 3.7 that all retries take together, so any retry would
        // show in the count.
        clock.advance(5.0);
        settle();
        EXPECT_EQ(evaluations, 1) << c.name;
        EXPECT_EQ(failure(out), c.expected) << c.name;
    }
}

TEST_F(ParserTest, ScriptErrorsReachTheCallerUnchanged)
{
    std::optional<std::expected<ParsedWebArticle, WebArticleParserError>> out;
    [](OffscreenWebArticleParser& p, auto* o) -> QCoro::Task<> {
        *o = co_await p.parseArticle(QUrl(QStringLiteral("https://example.com/a")));
    }(parser, &out);
    page().scriptResults.push_back(std::unexpected(QStringLiteral("SyntaxError: Unexpected token")));
    page().finishLoad();
    settle();
    // The first half checks that the parse ended, the second that it ended in an error.
    ASSERT_TRUE(out && !*out);
    EXPECT_EQ(out->error().localizedDescription, QStringLiteral("SyntaxError: Unexpected token"));
}

TEST_F(ParserTest, ResponsesThatEndTheParse)
{
    struct Case {
        const char* name;
        std::function<void(FakeWebPageLoader&)> event;
        WebArticleFailure expected;
    };
    // The status cases raise only the response, which is enough to end the parse without a
    // finished load. 199 and 400 lie just below the success range and at the start of the client
    // errors.
    const QList<Case> cases{
        {"404", [](FakeWebPageLoader& p) { Q_EMIT p.responseReceived({404, {}}); }, WebArticleFailure::http(404)},
        {"199", [](FakeWebPageLoader& p) { Q_EMIT p.responseReceived({199, {}}); }, WebArticleFailure::http(199)},
        {"400", [](FakeWebPageLoader& p) { Q_EMIT p.responseReceived({400, {}}); }, WebArticleFailure::http(400)},
        {"pdf", [](FakeWebPageLoader& p) { p.finishLoad(200, QStringLiteral("application/pdf")); },
         WebArticleFailure::of(Kind::unsupportedContent)},
        {"plain text", [](FakeWebPageLoader& p) { p.finishLoad(200, QStringLiteral("text/plain")); },
         WebArticleFailure::of(Kind::unsupportedContent)},
        {"download", [](FakeWebPageLoader& p) { Q_EMIT p.downloadRequested(QStringLiteral("application/pdf")); },
         WebArticleFailure::of(Kind::unsupportedContent)},
        {"process died", [](FakeWebPageLoader& p) { Q_EMIT p.renderProcessTerminated(); },
         WebArticleFailure::network(QStringLiteral("网页进程意外终止，请重试。"))},
        {"offline", [](FakeWebPageLoader& p) { Q_EMIT p.loadFailed({WebPageLoadError::Kind::offline, {}}); },
         WebArticleFailure::network(QStringLiteral("当前没有网络连接。"))},
        {"load timed out", [](FakeWebPageLoader& p) { Q_EMIT p.loadFailed({WebPageLoadError::Kind::timedOut, {}}); },
         WebArticleFailure::of(Kind::timedOut)},
        {"refused", [](FakeWebPageLoader& p) { Q_EMIT p.loadFailed({WebPageLoadError::Kind::hostUnreachable, {}}); },
         WebArticleFailure::network(QStringLiteral("无法连接网站服务器，请稍后重试。"))},
        {"tls", [](FakeWebPageLoader& p) { Q_EMIT p.loadFailed({WebPageLoadError::Kind::insecureConnection, {}}); },
         WebArticleFailure::network(QStringLiteral("安全连接失败，请检查系统时间和网络环境。"))},
        {"cancelled", [](FakeWebPageLoader& p) { Q_EMIT p.loadFailed({WebPageLoadError::Kind::cancelled, {}}); },
         WebArticleFailure::network(QStringLiteral("页面加载已取消。"))},
        {"other", [](FakeWebPageLoader& p) { Q_EMIT p.loadFailed({WebPageLoadError::Kind::other, QStringLiteral("net::ERR_X")}); },
         WebArticleFailure::network(QStringLiteral("net::ERR_X"))},
    };
    for (const Case& c : cases) {
        evaluations = 0;
        auto out = run();
        c.event(page());
        settle();
        ASSERT_TRUE(*out && !**out) << c.name;
        // The whole failure is compared, so the status or message has to match as well as the
        // kind.
        EXPECT_EQ((**out).error(), c.expected) << c.name;
        EXPECT_EQ(evaluations, 0) << c.name;
        // The parser has to be idle again here, or the next case would get `busy` instead of its
        // own failure.
        EXPECT_FALSE(parser.isParsing()) << c.name;
    }
}

TEST_F(ParserTest, AcceptedDocumentTypesGoOnToExtraction)
{
    // Upper case makes no difference, and a response without a type is treated as a document worth
    // extracting.
    for (const QString& mime : {QStringLiteral("text/html"), QStringLiteral("application/xhtml+xml"),
                                QStringLiteral("TEXT/HTML"), QString()}) {
        auto out = run();
        page().scriptResults.push_back(payload(kBody));
        page().finishLoad(200, mime);
        settle();
        EXPECT_TRUE(*out && **out) << mime.toStdString();
    }
}

TEST_F(ParserTest, TimesOutThirtySecondsAfterLoadingBeganEvenWhileWaitingToRetry)
{
    auto out = run();
    // The limit counts from the start of the load, not from its end. Loading takes 26.0 seconds;
    // 3.9 more make 29.9, still running, and the last 0.1 reaches 30.0.
    clock.advance(26.0);
    page().finishLoad();
    page().scriptResults.push_back(payload(QString(), false));
    settle();
    clock.advance(3.9);
    settle();
    EXPECT_FALSE(*out);
    clock.advance(0.1);
    settle();
    EXPECT_EQ(failure(out), Kind::timedOut);
    // The extraction loop was cancelled with the parse: no later attempt.
    const int before = evaluations;
    clock.advance(10.0);
    settle();
    EXPECT_EQ(evaluations, before);
}

TEST(OffscreenWebArticleParser, TimeLimitCanBeSet)
{
    ManualClock clock;
    OffscreenWebArticleParser parser([] { return std::make_unique<FakeWebPageLoader>(); }, QString(), nullptr, clock,
                                     OffscreenWebArticleParser::Options{.parseTimeout = 2.0});
    std::optional<Outcome> out;
    [](OffscreenWebArticleParser& p, std::optional<Outcome>* o) -> QCoro::Task<> {
        *o = co_await p.parse(QUrl(QStringLiteral("https://example.com/")));
    }(parser, &out);
    // No page event is raised, so the limit alone can end this parse, and reaching it exactly is
    // enough.
    clock.advance(2.0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(out && !*out);
    EXPECT_EQ(out->error().kind, Kind::timedOut);
}

TEST_F(ParserTest, LaterEventsOfAFinishedParseAreDropped)
{
    auto out = run();
    QPointer<FakeWebPageLoader> first = &page();
    Q_EMIT first->responseReceived({500, {}});
    settle();
    EXPECT_EQ((**out).error(), WebArticleFailure::http(500));
    // The page is released; were it still around, its late events would change nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // `settle` does not run deferred deletes posted outside an event loop, hence the explicit call
    // above. A null pointer shows that the page was really destroyed.
    EXPECT_TRUE(first.isNull());

    auto second = run();
    evaluations = 0;
    page().finishLoad();
    page().finishLoad(); // a second finished load starts no second extraction
    settle();
    EXPECT_EQ(evaluations, 1);
    page().answer(payload(kBody));
    settle();
    EXPECT_TRUE(*second && **second);
}

TEST_F(ParserTest, HttpStatusMessages)
{
    struct Case {
        int status;
        QString message;
    };
    // 404 and 410 share one message. 500 gets the general one, with the status number filled in.
    const QList<Case> cases{
        {401, QStringLiteral("页面要求登录后才能查看。")},
        {403, QStringLiteral("网站拒绝了本次访问，可能限制了外部读取。")},
        {404, QStringLiteral("链接已经失效，或内容已被删除。")},
        {410, QStringLiteral("链接已经失效，或内容已被删除。")},
        {429, QStringLiteral("网站访问过于频繁，请稍后再试。")},
        {500, QStringLiteral("网站返回错误（500），暂时无法整理。")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebArticleFailure::http(c.status).error().localizedDescription, c.message) << c.status;
    // The prefix is added only when the failure is turned into an error; the failure itself keeps
    // the bare reason.
    EXPECT_EQ(WebArticleFailure::network(QStringLiteral("网页进程意外终止，请重试。")).error().localizedDescription,
              QStringLiteral("页面加载失败：网页进程意外终止，请重试。"));
}

} // namespace
} // namespace pinwharf
