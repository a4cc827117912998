/*
 * Runs the parser with real browser pages against a small local web server, from the request
 * headers to the finished article or its error. A test first registers what the server answers,
 * then starts a parse and turns the event loop until the outcome arrives or the wait runs out.
 * Outcomes therefore come in two layers: an empty optional means that nothing arrived in time, and
 * the value inside is either an article or an error. Tests that must act during a parse start it
 * as a detached coroutine that writes into a local variable.
 */
#include "web/TestWebServer.h"
#include "web/WebArticleServices.h"
#include "web/WebPageTestSupport.h"

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <csignal>

namespace pinwharf {
namespace {

using test::TestWebServer;
using Kind = WebArticleFailure::Kind;

// The title element and the heading differ on purpose of the checks: a result of "标题" can come
// only from the heading.
const QByteArray kArticle =
    "<!doctype html><html><head><title>页面标题</title></head><body><article><h1>标题</h1>"
    "<p>第一段正文，内容足够长，可以通过最短正文的检查。</p><p>第二段。</p></article></body></html>";

class PageParserTest : public ::testing::Test {
protected:
    RealClock clock;
    TestWebServer server;
    // Declared last, so it is built after the clock it is given and destroyed before the clock and
    // the server.
    std::unique_ptr<OffscreenWebArticleParser> parser = makeWebArticleParser(clock);

    std::optional<OffscreenWebArticleParser::Outcome> parse(const QString& path)
    {
        return test::finishTask(parser->parse(server.url(path)));
    }
    // Gives nullopt both for a parse that succeeded and for one that did not end in time, so
    // comparing it with a kind fails the test in either case.
    static std::optional<Kind> failure(const std::optional<OffscreenWebArticleParser::Outcome>& out)
    {
        if (!out || *out)
            return std::nullopt;
        return out->error().kind;
    }
};

TEST_F(PageParserTest, ReadsAnArticleWithThePhoneHeaders)
{
    server.serve(QStringLiteral("/post"), "text/html; charset=utf-8", kArticle);
    const auto out = parse(QStringLiteral("/post"));
    ASSERT_TRUE(out && *out);
    EXPECT_EQ((*out)->title, QStringLiteral("标题"));
    // The heading is part of the body too, and each block stands on its own line.
    EXPECT_EQ((*out)->body, QStringLiteral("标题\n第一段正文，内容足够长，可以通过最短正文的检查。\n第二段。"));
    EXPECT_EQ((*out)->canonicalURL, server.url(QStringLiteral("/post")));
    const auto request = server.requests().first();
    EXPECT_EQ(request.headers.value("user-agent"), OffscreenWebArticleParser::userAgent);
    EXPECT_EQ(request.headers.value("accept-language"), QByteArray("zh-CN,zh;q=0.9,en;q=0.7"));
}

TEST_F(PageParserTest, HttpErrorsGiveTheirMessages)
{
    struct Case {
        int status;
        QString message;
    };
    // Each answer carries a readable article, so the error can come only from the status. 404 and
    // 410 share one message, while 500 gets the general one with its number filled in.
    const QList<Case> cases{
        {404, QStringLiteral("链接已经失效，或内容已被删除。")},
        {410, QStringLiteral("链接已经失效，或内容已被删除。")},
        {429, QStringLiteral("网站访问过于频繁，请稍后再试。")},
        {500, QStringLiteral("网站返回错误（500），暂时无法整理。")},
    };
    for (const Case& c : cases) {
        const QString path = QStringLiteral("/status/%1").arg(c.status);
        server.serve(path, "text/html; charset=utf-8", kArticle, c.status);
        const auto out = test::finishTask(parser->parseArticle(server.url(path)));
        ASSERT_TRUE(out && !*out) << c.status;
        EXPECT_EQ(out->error().localizedDescription, c.message) << c.status;
    }
}

TEST_F(PageParserTest, DocumentTypes)
{
    server.serve(QStringLiteral("/doc.pdf"), "application/pdf", "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n");
    // 200 characters would be enough for a body, so it is the content type that refuses this one.
    server.serve(QStringLiteral("/notes.txt"), "text/plain", QByteArray(200, 'x'));
    // An XHTML type is parsed as XML, where the namespace is what makes these HTML elements;
    // without it there would be no article element to find.
    server.serve(QStringLiteral("/page.xhtml"), "application/xhtml+xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
                 "<title>X</title></head><body><article><p>这是一个以 XHTML 类型发送的页面，它的正文也应当被读取。</p>"
                 "</article></body></html>");
    EXPECT_EQ(failure(parse(QStringLiteral("/doc.pdf"))), Kind::unsupportedContent);
    EXPECT_EQ(failure(parse(QStringLiteral("/notes.txt"))), Kind::unsupportedContent);
    const auto xhtml = parse(QStringLiteral("/page.xhtml"));
    ASSERT_TRUE(xhtml && *xhtml);
    EXPECT_TRUE((*xhtml)->body.startsWith(QStringLiteral("这是一个以 XHTML")));
}

TEST_F(PageParserTest, ArticleInsertedAfterLoadIsFoundOnALaterAttempt)
{
    // The script waits 1.5 seconds before it puts the article in, so a single look right after
    // loading would see only the loading text.
    server.serve(QStringLiteral("/late"), "text/html; charset=utf-8",
                 "<!doctype html><html><body><div id=root>加载中</div><script>"
                 "setTimeout(() => { document.getElementById('root').innerHTML = "
                 "'<article><p>稍后插入的文章正文，长度足够通过最短正文的检查。</p></article>'; }, 1500);"
                 "</script></body></html>");
    const auto out = parse(QStringLiteral("/late"));
    ASSERT_TRUE(out && *out) << (out ? int(out->error().kind) : -1);
    EXPECT_EQ((*out)->body, QStringLiteral("稍后插入的文章正文，长度足够通过最短正文的检查。"));
}

TEST_F(PageParserTest, BlockedPages)
{
    server.serve(QStringLiteral("/security/captcha"), "text/html; charset=utf-8", kArticle);
    // The page behind the redirect is a complete article. The refusal shows that the address
    // reached at the end is judged, not the one that was asked for.
    server.redirect(QStringLiteral("/article"), server.url(QStringLiteral("/security/captcha?next=1")));
    server.serve(QStringLiteral("/login"), "text/html; charset=utf-8",
                 "<html><body><article><p>这篇文章只显示开头的一部分内容，请先登录后继续阅读全文。</p>"
                 "</article></body></html>");
    EXPECT_EQ(failure(parse(QStringLiteral("/article"))), Kind::verificationRequired);
    EXPECT_EQ(failure(parse(QStringLiteral("/login"))), Kind::accessRestricted);
}

TEST_F(PageParserTest, SecondParseWhileOneRunsIsBusy)
{
    server.serve(QStringLiteral("/post"), "text/html; charset=utf-8", kArticle);
    std::optional<OffscreenWebArticleParser::Outcome> first;
    // A QCoro task starts at once and runs to its first suspension, so the parser is already
    // occupied when this statement ends, and dropping the task does not stop it. Parser, address
    // and target are parameters and not captures: the lambda object dies with the statement, while
    // parameters live in the coroutine's frame. The variable behind the pointer must outlive the
    // parse, which the wait below sees to.
    [](OffscreenWebArticleParser& p, QUrl u, auto* o) -> QCoro::Task<> { *o = co_await p.parse(u); }(
        *parser, server.url(QStringLiteral("/post")), &first);
    const auto second = parse(QStringLiteral("/post"));
    EXPECT_EQ(failure(second), Kind::busy);
    // The refused second call must leave the first one running to a good end.
    ASSERT_TRUE(test::waitUntil([&] { return first.has_value(); }, 20000));
    EXPECT_TRUE(*first);
}

TEST_F(PageParserTest, KilledRenderProcess)
{
    // No article: the parser keeps retrying, which leaves time to end the page's process.
    server.serve(QStringLiteral("/empty"), "text/html; charset=utf-8", "<html><body><p>nothing here</p></body></html>");
    std::optional<std::expected<ParsedWebArticle, WebArticleParserError>> out;
    [](OffscreenWebArticleParser& p, QUrl u, auto* o) -> QCoro::Task<> { *o = co_await p.parseArticle(u); }(
        *parser, server.url(QStringLiteral("/empty")), &out);
    // The detached parse has already run to its first suspension, so there is a current page to
    // ask for. The cast is needed to reach renderProcessId().
    auto* page = qobject_cast<QtWebPageLoader*>(parser->currentPage());
    ASSERT_NE(page, nullptr);
    // The wait also guards the kill below: with a process id of 0 it would signal the test's own
    // process group.
    ASSERT_TRUE(test::waitUntil([&] { return page->renderProcessId() > 0; }, 20000));
    ::kill(pid_t(page->renderProcessId()), SIGKILL);
    ASSERT_TRUE(test::waitUntil([&] { return out.has_value(); }, 20000));
    ASSERT_FALSE(*out);
    EXPECT_EQ(out->error().localizedDescription, QStringLiteral("页面加载失败：网页进程意外终止，请重试。"));
}

TEST(WebArticleParserPage, TimesOutWhenTheServerNeverAnswers)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    // The server accepts the connection and writes nothing. Keeping the socket in the list gives
    // the test a sign that the page load has really begun before the clock is moved.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held.append(silent.nextPendingConnection()); });
    ManualClock clock;
    auto parser = makeWebArticleParser(clock);
    std::optional<OffscreenWebArticleParser::Outcome> out;
    [](OffscreenWebArticleParser& p, QUrl u, auto* o) -> QCoro::Task<> { *o = co_await p.parse(u); }(
        *parser, QUrl(QStringLiteral("http://127.0.0.1:%1/slow").arg(silent.serverPort())), &out);
    ASSERT_TRUE(test::waitUntil([&] { return !held.isEmpty(); }, 20000));
    // The manual clock stands still by itself, so the limit of 30 seconds is checked from both
    // sides without waiting: 29.9 must leave the parse open and another 0.1 must end it.
    clock.advance(29.9);
    EXPECT_FALSE(out);
    clock.advance(0.1);
    ASSERT_TRUE(test::waitUntil([&] { return out.has_value(); }));
    ASSERT_FALSE(*out);
    EXPECT_EQ(out->error().kind, Kind::timedOut);
}

TEST(WebArticleParserPage, CertificateErrorsAreNeverAccepted)
{
    TestWebServer tls(true);
    tls.serve(QStringLiteral("/post"), "text/html; charset=utf-8", kArticle);
    RealClock clock;
    auto parser = makeWebArticleParser(clock);
    const auto out = test::finishTask(parser->parseArticle(tls.url(QStringLiteral("/post"))));
    ASSERT_TRUE(out && !*out);
    EXPECT_EQ(out->error().localizedDescription, QStringLiteral("页面加载失败：安全连接失败，请检查系统时间和网络环境。"));
    // The load has to end during the handshake; one counted request would mean that the connection
    // was used despite its certificate.
    EXPECT_EQ(tls.requestCount(QStringLiteral("/post")), 0);
}

TEST_F(PageParserTest, PageCannotLeaveTheWeb)
{
    // The page tries to move its main frame to a local file and to open a window; both are refused, and the
    // article of the page itself is read.
    server.serve(QStringLiteral("/escape"), "text/html; charset=utf-8",
                 "<html><body><article><p>一篇会尝试跳转到本地文件的文章，正文应当照常读取。</p></article>"
                 "<script>window.open('https://www.example.test/'); location.href = 'file:///etc/hostname';</script>"
                 "</body></html>");
    const auto out = parse(QStringLiteral("/escape"));
    ASSERT_TRUE(out && *out);
    // The page's own address in the result shows that the main frame did not move to the file.
    EXPECT_EQ((*out)->canonicalURL, server.url(QStringLiteral("/escape")));
}

TEST_F(PageParserTest, LocalFileImagesAreDropped)
{
    server.serve(QStringLiteral("/pictures"), "text/html; charset=utf-8",
                 "<html><head><meta property='og:image' content='file:///etc/share.png'></head><body><article>"
                 "<p>一篇带有本地文件图片和网络图片的文章，正文足够长。</p><img src='file:///tmp/local.png'>"
                 "<img src='https://images.example.test/remote.png'><img src='http://images.example.test/plain.png'>"
                 "</article></body></html>");
    const auto out = parse(QStringLiteral("/pictures"));
    ASSERT_TRUE(out && *out);
    // Of the four addresses in the page, the two local files and the plain http image are left
    // out, the share image in the head included.
    EXPECT_EQ((*out)->imageURLs, QList<QUrl>{QUrl(QStringLiteral("https://images.example.test/remote.png"))});
}

} // namespace
} // namespace pinwharf
