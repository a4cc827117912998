/*
 * Runs the article extraction script on small handmade pages and checks the payload it returns:
 * site, title, author, date, body, images and page text. The tests of the fixture share one script
 * page for the whole suite and give each piece of markup a made-up address, since the site rules
 * depend on host and path. The last two tests drive a page loader against a local server instead;
 * there loading and evaluation finish through callbacks, so each step is waited for before the
 * next.
 */
#include "web/TestWebServer.h"
#include "web/WebPageTestSupport.h"

namespace pinwharf {
namespace {

using test::TestWebServer;

// The charset comes first in the head because the bodies hold UTF-8 Chinese text; anything a test
// adds to the head follows it.
QByteArray html(const QByteArray& body, const QByteArray& head = {})
{
    return "<!doctype html><html><head><meta charset=utf-8>" + head + "</head><body>" + body + "</body></html>";
}

class ExtractionScriptTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { page = new test::ScriptPage(); }
    // Deleting here ends the page with the suite instead of at program exit, and the null keeps a
    // stale pointer from being used.
    static void TearDownTestSuite()
    {
        delete page;
        page = nullptr;
    }
    static inline test::ScriptPage* page = nullptr;

    /// Extracts `page` as if it had been loaded from `path` on `host`.
    WebArticlePagePayload extract(const QString& path, const QByteArray& markup,
                                  const QString& host = QStringLiteral("www.example.test"))
    {
        auto payload = this->page->extract(markup, url(path, host));
        // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void.
        // After a failure the caller goes on with an empty payload.
        EXPECT_TRUE(payload) << path.toStdString();
        return payload.value_or(WebArticlePagePayload{});
    }
    // The path has to begin with a slash, as it is joined directly to the host. Tests also use
    // this to write the absolute addresses they expect.
    static QUrl url(const QString& path, const QString& host = QStringLiteral("www.example.test"))
    {
        return QUrl(QStringLiteral("https://") + host + path);
    }
};

TEST_F(ExtractionScriptTest, SiteRulesFollowTheFinalHostAndPath)
{
    struct Case {
        QString host;
        QString path;
        QString platform;
    };
    // Near misses stand beside the matches. /s and /S/AbC are WeChat articles but /sx is not, so
    // the segment must match whole, in either case. cdn.sspai.com counts as sspai.com and
    // notsspai.com does not, so a host suffix only matches at a dot.
    const QList<Case> cases{
        {QStringLiteral("mp.weixin.qq.com"), QStringLiteral("/s"), QStringLiteral("weChat")},
        {QStringLiteral("mp.weixin.qq.com"), QStringLiteral("/S/AbC"), QStringLiteral("weChat")},
        {QStringLiteral("mp.weixin.qq.com"), QStringLiteral("/sx"), QStringLiteral("webpage")},
        {QStringLiteral("www.douban.com"), QStringLiteral("/people/a/review/1/"), QStringLiteral("douban")},
        {QStringLiteral("www.douban.com"), QStringLiteral("/note"), QStringLiteral("webpage")},
        {QStringLiteral("sspai.com"), QStringLiteral("/post/1"), QStringLiteral("sspai")},
        {QStringLiteral("cdn.sspai.com"), QStringLiteral("/post/1"), QStringLiteral("sspai")},
        {QStringLiteral("notsspai.com"), QStringLiteral("/post/1"), QStringLiteral("webpage")},
        {QStringLiteral("blog.csdn.net"), QStringLiteral("/u/article/details/9"), QStringLiteral("csdn")},
        {QStringLiteral("www.bilibili.com"), QStringLiteral("/opus/5"), QStringLiteral("bilibili")},
    };
    for (const Case& c : cases) {
        const auto payload = extract(c.path, html("<p>x</p>"), c.host);
        EXPECT_EQ(payload.platform, c.platform) << c.host.toStdString() << c.path.toStdString();
    }
}

TEST_F(ExtractionScriptTest, NamedSitesUseTheirOwnSelectorsAndNoFallback)
{
    // Five characters repeated 100 times make 500 for each paragraph. Three of them would satisfy
    // the generic fallback, so an empty result on a named site shows that the fallback was not
    // tried.
    const QByteArray longText = QString(QStringLiteral("很多文字。")).repeated(100).toUtf8();
    const auto jianshu = extract(QStringLiteral("/p/1"),
                                 html("<div><p>" + longText + "</p><p>" + longText + "</p><p>" + longText + "</p></div>"),
                                 QStringLiteral("www.jianshu.com"));
    EXPECT_FALSE(jianshu.hasArticleContainer);
    EXPECT_TRUE(jianshu.body.isEmpty());

    // The h1 and the article element are decoys that the generic rules could pick up; the WeChat
    // ids have to win over them. The title also loses the spaces around it.
    const auto weChat = extract(QStringLiteral("/s/abc"),
                                html("<h1>默认标题</h1><h2 id=activity-name> 公众号标题 </h2><a id=js_name>作者名</a>"
                                     "<em id=publish_time>2024年1月2日</em><article><p>不是正文</p></article>"
                                     "<div id=js_content><p>公众号正文</p></div>"),
                                QStringLiteral("mp.weixin.qq.com"));
    EXPECT_EQ(weChat.title, QStringLiteral("公众号标题"));
    EXPECT_EQ(weChat.author, QStringLiteral("作者名"));
    EXPECT_EQ(weChat.publishedText, QStringLiteral("2024年1月2日"));
    EXPECT_EQ(weChat.body, QStringLiteral("公众号正文"));
}

TEST_F(ExtractionScriptTest, GenericFallbackNeedsThreeParagraphsAndThreeHundredCharacters)
{
    const auto paragraphs = [](std::initializer_list<int> lengths) -> QByteArray {
        QByteArray out = "<div>";
        for (int length : lengths)
            out += "<p>" + QByteArray(length, 'a') + "</p>";
        return out + "</div>";
    };
    struct Case {
        const char* name;
        QByteArray body;
        bool found;
    };
    // Each row fails one condition alone: 2 × 2500 has length enough but only two paragraphs, and
    // 100 + 100 + 99 = 299 has the paragraphs but is one character short. Exactly 300 passes.
    const QList<Case> cases{
        {"two long paragraphs", paragraphs({2500, 2500}), false},
        {"299 characters", paragraphs({100, 100, 99}), false},
        {"300 characters", paragraphs({100, 100, 100}), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const auto payload = extract(QStringLiteral("/fallback%1").arg(n++), html(c.body));
        EXPECT_EQ(payload.hasArticleContainer, c.found) << c.name;
    }
}

TEST_F(ExtractionScriptTest, HighestScoreWinsAndTiesKeepTheEarlierCandidate)
{
    // The article: 1,000 characters, all of them link text, two paragraphs: 1000 - 650 + 160 = 510.
    const QByteArray linked = "<article><a href='#'><p>" + QByteArray(500, 'L') + "</p><p>" + QByteArray(500, 'L')
                              + "</p></a></article>";
    // Splits the length over two paragraphs without losing a character, so 351 becomes 175 + 176.
    // With no link text the score is the length plus the same 160 for two paragraphs.
    const auto plain = [](int length) -> QByteArray {
        return "<div class=article-body><p>" + QByteArray(length / 2, 'P') + "</p><p>"
               + QByteArray(length - length / 2, 'P') + "</p></div>";
    };
    // 350 + 160 = 510 equals the article's score. The plain block stands first in the markup and
    // still loses, so "earlier" means the order in which candidates are considered, not their
    // place on the page.
    const auto tie = extract(QStringLiteral("/tie"), html(plain(350) + linked));
    EXPECT_TRUE(tie.body.startsWith(u'L'));
    // One character more gives 511 against 510, enough to win.
    const auto higher = extract(QStringLiteral("/higher"), html(plain(351) + linked));
    EXPECT_TRUE(higher.body.startsWith(u'P'));
}

TEST_F(ExtractionScriptTest, BodyCleaning)
{
    const auto payload = extract(
        QStringLiteral("/clean"),
        html(QByteArray("<article><p>行尾 \t\n下一行\n\n\n\n再一行\xE2\x80\x8B结束</p><p>一<br>二</p><p>三</p>"
                        "<span aria-hidden=true>隐藏</span><script>var x = 1;</script><nav>导航</nav>"
                        "<button>按钮</button></article>")));
    // Blanks before a line end go, four line breaks shrink to two, and the zero-width space
    // vanishes without leaving a gap. A br and a paragraph end each give one line break. The
    // hidden span, script, navigation and button leave no text.
    EXPECT_EQ(payload.body, QStringLiteral("行尾\n下一行\n\n再一行结束\n一\n二\n三"));
}

TEST_F(ExtractionScriptTest, MetadataAndCanonicalAddress)
{
    const auto payload = extract(
        QStringLiteral("/meta?x=1"),
        html("<h1>页面大标题</h1><time datetime='2024-05-06'>五月六日</time><article><p>正文</p></article>",
             "<title>文档标题</title><meta property='og:title' content=' 分享标题 '>"
             "<meta name=author content='某作者'><link rel=canonical href='/canonical/1'>"));
    // The page offers three different titles; the og:title wins over the h1 and the title element,
    // and is trimmed.
    EXPECT_EQ(payload.title, QStringLiteral("分享标题"));
    EXPECT_EQ(payload.author, QStringLiteral("某作者"));
    // Taken from the datetime attribute, not from the words shown.
    EXPECT_EQ(payload.publishedText, QStringLiteral("2024-05-06"));
    // The link holds only a path, which is resolved against the address of the page.
    EXPECT_EQ(payload.canonicalURL, url(QStringLiteral("/canonical/1")).toString());

    const auto bare = extract(QStringLiteral("/bare"), html("<p>无</p>", "<title>文档标题</title>"));
    EXPECT_EQ(bare.title, QStringLiteral("文档标题"));
    // Without a canonical link the page's own address stands in.
    EXPECT_EQ(bare.canonicalURL, url(QStringLiteral("/bare")).toString());
    EXPECT_FALSE(bare.hasArticleContainer);
}

TEST_F(ExtractionScriptTest, ImageURLs)
{
    const QString share = url(QStringLiteral("/img/share.png")).toString();
    // These images have only a data-src, as lazily loaded pictures do, so the script has to read
    // that attribute to find them.
    QByteArray images;
    for (int i = 0; i < 14; ++i)
        images += "<img data-src='/img/" + QByteArray::number(i) + ".png'>";
    const auto payload = extract(
        QStringLiteral("/images"),
        html("<article><p>正文</p><img src='" + share.toUtf8() + "'><img src='data:image/png;base64,AAAA'>" + images
                 + "</article>",
             "<meta property='og:image' content='/img/share.png'>"));
    EXPECT_EQ(payload.imageCount, 16);
    // The list stops at 12 although the share picture and the 14 lazy ones make 15 usable
    // addresses; imageCount is not cut with it.
    ASSERT_EQ(payload.imageURLs.size(), 12);
    EXPECT_EQ(payload.imageURLs[0], share);
    // The share picture is both the og:image and the first img, yet it is listed once, and the
    // data: image is skipped, so the first lazy picture comes second.
    EXPECT_EQ(payload.imageURLs[1], url(QStringLiteral("/img/0.png")).toString());

    // The picture sits in a slide outside the element holding the text, so on this site images are
    // collected from more than the body.
    const auto xiaohongshu = extract(
        QStringLiteral("/explore/1"),
        html("<div class=note-container><div class='swiper-slide media-container'><img src='https://x.example.test/a.jpg'>"
             "</div></div><div id=detail-desc>小红书正文</div>"),
        QStringLiteral("www.xiaohongshu.com"));
    EXPECT_EQ(xiaohongshu.platform, QStringLiteral("xiaohongshu"));
    EXPECT_EQ(xiaohongshu.imageCount, 2);
    // A single address although the count above is 2: the count and the list need not agree.
    EXPECT_EQ(xiaohongshu.imageURLs, QStringList{QStringLiteral("https://x.example.test/a.jpg")});
}

TEST_F(ExtractionScriptTest, PageTextIsASampleOfSixThousandUnits)
{
    const auto payload = extract(QStringLiteral("/long"), html("<div>" + QByteArray(7000, 'w') + "</div>"));
    // The size of a QString counts UTF-16 units. The block has no article container, so the sample
    // does not depend on one being found.
    EXPECT_EQ(payload.pageText.size(), 6000);
}

TEST(ArticleExtractionScript, LeavesThePageUnchanged)
{
    TestWebServer server;
    // Includes a br and a script element, which the body cleaning rewrites or leaves out: the
    // places where working on the live page instead of a copy would show.
    server.serve(QStringLiteral("/same"), "text/html",
                 html("<article><p>正文<br>第二行</p><script>1</script></article>"));
    // A loader of its own, because the same loaded document has to be read before and after the
    // script runs.
    QtWebPageLoader page;
    bool finished = false;
    QObject::connect(&page, &WebPageLoader::loadFinished, [&] { finished = true; });
    page.load({server.url(QStringLiteral("/same")), {}});
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, 20000));
    const auto markup = [&] {
        std::optional<WebScriptResult> r;
        page.evaluate(QStringLiteral("document.documentElement.outerHTML"), [&](WebScriptResult v) { r = v; });
        EXPECT_TRUE(test::waitUntil([&] { return r.has_value(); }, 20000));
        // The first test asks whether the callback came, the second whether it brought a value
        // rather than an error; only then is there markup to return.
        return r && *r ? (*r)->toString() : QString();
    };
    const QString before = markup();
    std::optional<WebScriptResult> result;
    page.evaluate(articleExtractionScript(), [&](WebScriptResult r) { result = r; });
    // Waits for the script to finish, as reading the markup earlier could miss a change; what it
    // extracted does not matter here.
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20000));
    EXPECT_EQ(markup(), before);
}

TEST(QtWebPageLoader, ExceptionsComeBackAsErrors)
{
    TestWebServer server;
    server.serve(QStringLiteral("/p"), "text/html", html("<p>x</p>"));
    QtWebPageLoader page;
    bool finished = false;
    QObject::connect(&page, &WebPageLoader::loadFinished, [&] { finished = true; });
    page.load({server.url(QStringLiteral("/p")), {}});
    ASSERT_TRUE(test::waitUntil([&] { return finished; }, 20000));
    std::optional<WebScriptResult> result;
    page.evaluate(QStringLiteral("(() => { throw new TypeError('boom'); })();"), [&](WebScriptResult r) { result = r; });
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 20000));
    // Must hold before error() is read, which is only meaningful when there is no value.
    ASSERT_FALSE(*result);
    // The message alone, without the name of the exception type in front.
    EXPECT_EQ(result->error(), QStringLiteral("boom"));
}

} // namespace
} // namespace pinwharf
