/*
 * Checks, with no browser involved, how the decoded result of the page script becomes an article
 * or a typed failure, and how web addresses are cleaned. Tests of the conversion start from one
 * payload that passes, change what the case is about, and compare either the failure kind or the
 * resulting fields. The current and the requested address are shared constants, since they stand
 * behind the canonical address as fallbacks. Decoding the script's JSON text is tested apart from
 * the conversion, because the two steps refuse different things.
 */
#include "notes/web/WebArticlePagePayload.h"
#include "notes/web/WebArticleURLs.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

using Kind = WebArticleFailure::Kind;

// 32 characters, above the 20 that a body needs, so a case that uses it inside a container can
// fail only for another reason.
const QString kLongBody = QStringLiteral("这是一篇足够长的文章正文，用来通过最短正文的检查。第二句话继续。");

// The baseline that converts without failure. The title is padded so that ArticleFields can see it
// trimmed, and pageText repeats the body, which holds none of the phrases that mark a blocked
// page.
WebArticlePagePayload article(const QString& body = kLongBody)
{
    WebArticlePagePayload p;
    p.platform = QStringLiteral("webpage");
    p.title = QStringLiteral("  标题  ");
    p.body = body;
    p.pageText = body;
    p.canonicalURL = QStringLiteral("https://example.com/a/b");
    p.hasArticleContainer = true;
    return p;
}

// Differs from kRequested only by its query, which lets the fallback test tell which of the two
// addresses was taken.
const QUrl kCurrent(QStringLiteral("https://example.com/a/b?x=1"));
const QUrl kRequested(QStringLiteral("https://example.com/a/b"));

// Success gives nullopt, so a case table can hold "no failure" and a failure kind in the same
// column.
std::optional<Kind> failureOf(const WebArticlePagePayload& payload, const QUrl& current = kCurrent)
{
    auto result = makeWebArticle(payload, current, kRequested);
    if (result)
        return std::nullopt;
    return result.error().kind;
}

TEST(WebArticlePagePayload, BlockedPageTestsComeFirstAndInOrder)
{
    struct Case {
        const char* name;
        QString current;
        QString pageText;
        std::optional<Kind> expected;
    };
    // The address is matched without regard to case, and in the host as well as in the path:
    // "CAPTCHA" in a path and "verify" in a host both count, even though the page text is
    // harmless. In "several" the login phrase stands first and the verification phrase last, yet
    // verification is reported: rank decides, not position in the text.
    const QList<Case> cases{
        {"plain article", kCurrent.toString(), kLongBody, std::nullopt},
        {"captcha address", QStringLiteral("https://example.com/CAPTCHA?from=a"), kLongBody, Kind::verificationRequired},
        {"verify address", QStringLiteral("https://verify.example.com/"), kLongBody, Kind::verificationRequired},
        {"environment text", kCurrent.toString(), QStringLiteral("当前环境异常，请稍后"), Kind::verificationRequired},
        {"removed text", kCurrent.toString(), QStringLiteral("该内容已被发布者删除"), Kind::articleRemoved},
        {"missing page", kCurrent.toString(), QStringLiteral("页面不存在"), Kind::articleRemoved},
        {"login text", kCurrent.toString(), QStringLiteral("正文如下……请先登录后继续阅读"), Kind::accessRestricted},
        {"wechat only", kCurrent.toString(), QStringLiteral("请在微信客户端打开链接"), Kind::accessRestricted},
        // Verification wins over removal and login when a page says several things.
        {"several", kCurrent.toString(), QStringLiteral("请先登录 内容已删除 安全验证"), Kind::verificationRequired},
        {"removal before login", kCurrent.toString(), QStringLiteral("请先登录 内容已删除"), Kind::articleRemoved},
    };
    for (const Case& c : cases) {
        // The body stays long and in its container, so a refusal here can come only from the
        // address or from pageText.
        WebArticlePagePayload p = article();
        p.pageText = c.pageText;
        EXPECT_EQ(failureOf(p, QUrl(c.current)), c.expected) << c.name;
    }
}

TEST(WebArticlePagePayload, ShortOrMissingBodies)
{
    // 19 and 20 user-perceived characters, each a family emoji of several UTF-16 units.
    const QString family = QStringLiteral("👨‍👩‍👧");
    // One such emoji is three surrogate pairs and two joiners, 8 UTF-16 units, so 19 of them make
    // 152 units. A check on QString::size() would let them pass; the limit of 20 holds for
    // graphemes.
    struct Case {
        const char* name;
        QString body;
        bool container;
        qint64 images;
        std::optional<Kind> expected;
    };
    // A missing container outranks everything else: the first case has a long body and three
    // images and is still bodyMissing. With a container, a short body is imageOnly if there is at
    // least one image and bodyMissing otherwise. The last body has 40 characters as given but 3
    // once trimmed, so trimming must come before counting.
    const QList<Case> cases{
        {"no container", kLongBody, false, 3, Kind::bodyMissing},
        {"19 graphemes, images", family.repeated(19), true, 2, Kind::imageOnly},
        {"19 graphemes, no images", family.repeated(19), true, 0, Kind::bodyMissing},
        {"20 graphemes", family.repeated(20), true, 0, std::nullopt},
        {"short after trimming", QStringLiteral("  \n短正文\n   ") + QString(30, u' '), true, 1, Kind::imageOnly},
    };
    for (const Case& c : cases) {
        WebArticlePagePayload p = article(c.body);
        p.hasArticleContainer = c.container;
        p.imageCount = c.images;
        EXPECT_EQ(failureOf(p), c.expected) << c.name;
    }
}

TEST(WebArticlePagePayload, ArticleFields)
{
    WebArticlePagePayload p = article(QStringLiteral("\n  ") + kLongBody + QStringLiteral("  \n"));
    p.author = QStringLiteral("  作者 ");
    p.publishedText = QStringLiteral(" \n ");
    auto result = makeWebArticle(p, kCurrent, kRequested);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->title, QStringLiteral("标题"));
    EXPECT_EQ(result->author, QStringLiteral("作者"));
    // A value of nothing but whitespace becomes an absent one, not an empty string.
    EXPECT_EQ(result->publishedText, std::nullopt);
    EXPECT_EQ(result->body, kLongBody);
    EXPECT_EQ(result->canonicalURL, QUrl(QStringLiteral("https://example.com/a/b")));
}

TEST(WebArticlePagePayload, ArticleAddressFallsBackToCurrentThenRequested)
{
    struct Case {
        const char* name;
        QString canonical;
        QUrl current;
        QUrl expected;
    };
    // The order is canonical, current, requested, and a candidate that is no usable http(s)
    // address is passed over without failing the article. The fragment is cut from the canonical
    // address, while the query of kCurrent survives.
    const QList<Case> cases{
        {"canonical without fragment", QStringLiteral("https://example.com/c#top"), kCurrent,
         QUrl(QStringLiteral("https://example.com/c"))},
        {"canonical not a web link", QStringLiteral("ftp://example.com/c"), kCurrent, kCurrent},
        {"canonical does not parse", QStringLiteral("http://exa mple.com/%zz"), kCurrent, kCurrent},
        {"no current address either", QStringLiteral("about:blank"), QUrl(), kRequested},
    };
    for (const Case& c : cases) {
        WebArticlePagePayload p = article();
        p.canonicalURL = c.canonical;
        auto result = makeWebArticle(p, c.current, kRequested);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->canonicalURL, c.expected) << c.name;
    }
}

TEST(WebArticlePagePayload, PlatformFromPayloadElseDetectedFromAddress)
{
    struct Case {
        QString raw;
        QString canonical;
        NoteArticlePlatform expected;
    };
    // A platform named by the payload wins even on an address that does not belong to it. With
    // "unknown" the canonical address decides: the current one is on example.com in each case, so
    // sspai can come only from there.
    const QList<Case> cases{
        {QStringLiteral("csdn"), QStringLiteral("https://example.com/x"), NoteArticlePlatform::csdn},
        {QStringLiteral("unknown"), QStringLiteral("https://sspai.com/post/1"), NoteArticlePlatform::sspai},
        {QStringLiteral("unknown"), QStringLiteral("https://example.com/x"), NoteArticlePlatform::webpage},
    };
    for (const Case& c : cases) {
        WebArticlePagePayload p = article();
        p.platform = c.raw;
        p.canonicalURL = c.canonical;
        auto result = makeWebArticle(p, kCurrent, kRequested);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->platform, c.expected) << c.raw.toStdString();
    }
}

TEST(WebArticlePagePayload, ImageURLsKeepTwelveDistinctHttpsAddresses)
{
    WebArticlePagePayload p = article();
    p.imageURLs = {QStringLiteral("http://example.com/plain.png"), QStringLiteral("/relative.png"),
                   QStringLiteral("https://example.com/relative.png"), QStringLiteral("file:///etc/passwd"),
                   QStringLiteral("HTTPS://cdn.example.com/upper.png")};
    // Two of the five addresses above survive: the relative one, resolved against the page and
    // then repeated in absolute form, and the one with the upper-case scheme. That leaves ten
    // places for these 13, so 0.png lands at index 2, 9.png at index 11, and 10.png to 12.png are
    // dropped.
    for (int i = 0; i < 13; ++i)
        p.imageURLs.append(QStringLiteral("https://cdn.example.com/%1.png").arg(i));
    auto result = makeWebArticle(p, kCurrent, kRequested);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->imageURLs.size(), 12);
    EXPECT_EQ(result->imageURLs[0], QUrl(QStringLiteral("https://example.com/relative.png")));
    EXPECT_EQ(result->imageURLs[1], QUrl(QStringLiteral("https://cdn.example.com/upper.png")));
    EXPECT_EQ(result->imageURLs[2], QUrl(QStringLiteral("https://cdn.example.com/0.png")));
    EXPECT_EQ(result->imageURLs[11], QUrl(QStringLiteral("https://cdn.example.com/9.png")));
}

TEST(WebArticlePagePayload, NoRequestedAddressIsAnInvalidResult)
{
    // The canonical and current addresses are both usable here, so the requested one is a
    // precondition of its own and not just the last fallback.
    auto result = makeWebArticle(article(), kCurrent, QUrl());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Kind::invalidResult);
}

TEST(WebArticlePagePayload, ScriptResultMustBeAStringOfAllTenKeys)
{
    // The one-letter body and the empty author decode well: decoding looks at keys and types,
    // while lengths are judged later by makeWebArticle.
    QJsonObject complete{{"platform", "webpage"}, {"title", "t"},          {"author", ""},
                         {"publishedText", ""},   {"body", "b"},           {"pageText", ""},
                         {"canonicalURL", "https://example.com/"},        {"imageURLs", QJsonArray{"https://x/y"}},
                         {"hasArticleContainer", true}, {"imageCount", 2}};
    const auto asText = [](const QJsonObject& o) {
        return QVariant(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    };
    auto decoded = WebArticlePagePayload::fromScriptResult(asText(complete));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->imageCount, 2);
    EXPECT_EQ(decoded->imageURLs, QStringList{QStringLiteral("https://x/y")});

    QJsonObject missing = complete;
    missing.remove(QStringLiteral("imageCount"));
    QJsonObject wrongType = complete;
    wrongType.insert(QStringLiteral("hasArticleContainer"), QStringLiteral("true"));
    QJsonObject nullBody = complete;
    nullBody.insert(QStringLiteral("body"), QJsonValue::Null);
    // Values are not coerced: the string "true" is no boolean and null is no string. A map is
    // refused as well, since the script has to hand over JSON text and not an object.
    const QList<QVariant> invalid{asText(missing), asText(wrongType), asText(nullBody), QVariant(QVariantMap()),
                                  QVariant(42), QVariant(), QVariant(QStringLiteral("{not json"))};
    for (const QVariant& v : invalid) {
        auto r = WebArticlePagePayload::fromScriptResult(v);
        ASSERT_FALSE(r) << v.toString().toStdString();
        EXPECT_EQ(r.error().kind, Kind::invalidResult);
    }
}

TEST(WebArticleURLs, NormalizedWebURL)
{
    struct Case {
        QString input;
        std::optional<QString> expected;
    };
    // Scheme and host come back in lower case and the query is kept, but the fragment goes. An
    // http(s) address without a host is refused like a foreign scheme.
    const QList<Case> cases{
        {QStringLiteral("https://example.com/a?b=1#frag"), QStringLiteral("https://example.com/a?b=1")},
        {QStringLiteral("HTTP://Example.com/"), QStringLiteral("http://example.com/")},
        {QStringLiteral("ftp://example.com/a"), std::nullopt},
        {QStringLiteral("file:///tmp/a.html"), std::nullopt},
        {QStringLiteral("https:///no-host"), std::nullopt},
        {QStringLiteral("mailto:a@example.com"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto result = normalizedWebURL(QUrl(c.input));
        EXPECT_EQ(result ? std::optional<QString>(result->toString()) : std::nullopt, c.expected)
            << c.input.toStdString();
    }
}

TEST(WebArticleURLs, RefererIsTheSiteRoot)
{
    // The port belongs to the site and stays; user name, password, path, query and fragment must
    // not reach another server through the header.
    EXPECT_EQ(refererURL(QUrl(QStringLiteral("https://user:pw@example.com:8443/deep/path/x.html?q=1#f")))->toString(),
              QStringLiteral("https://example.com:8443/"));
    EXPECT_EQ(refererURL(QUrl(QStringLiteral("http://example.com")))->toString(), QStringLiteral("http://example.com/"));
    EXPECT_FALSE(refererURL(QUrl()));
}

} // namespace
} // namespace pinwharf
