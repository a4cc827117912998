/*
 * Turns the extraction script's answer into an article, or into a failure that names why there is
 * none. The script's string is parsed as JSON and decoded into a payload, and a fault at either
 * step becomes invalidResult. makeWebArticle then weighs the payload against the current and the
 * requested address; its checks run in a fixed order and the first match decides. What passes is
 * trimmed and given one address, which platform detection and relative image links then build on.
 */
#include "notes/web/WebArticlePagePayload.h"

#include "model/NoteArticleImport.h"
#include "notes/web/WebArticleURLs.h"
#include "platform/Characters.h"


#include <array>

namespace pinwharf {

namespace {

// Measured with characterCount, so in graphemes and not code units; a body of exactly 20 passes,
// one of 19 does not.
constexpr qsizetype kShortestBody = 20;
constexpr qsizetype kMostImageURLs = 12;

bool containsAny(const QString& text, std::initializer_list<const char16_t*> phrases)
{
    for (const char16_t* phrase : phrases) {
        if (text.contains(QStringView(phrase)))
            return true;
    }
    return false;
}

// The address must come in lowercase, since these searches are case-sensitive. The first matching
// group wins, so a page showing both 安全验证 and 请先登录 gives verificationRequired, not
// accessRestricted.
std::optional<WebArticleFailure> blockedPage(const QString& currentAddress, const QString& pageText)
{
    using Kind = WebArticleFailure::Kind;
    if (currentAddress.contains(u"verify") || currentAddress.contains(u"captcha"))
        return WebArticleFailure::of(Kind::verificationRequired);
    if (containsAny(pageText, {u"环境异常", u"完成验证", u"访问过于频繁", u"安全验证"}))
        return WebArticleFailure::of(Kind::verificationRequired);
    if (containsAny(pageText, {u"内容已被发布者删除", u"此内容因违规无法查看", u"内容已删除", u"页面不存在"}))
        return WebArticleFailure::of(Kind::articleRemoved);
    if (containsAny(pageText, {u"请在微信客户端打开链接", u"登录后查看", u"登录后才能查看", u"请先登录"}))
        return WebArticleFailure::of(Kind::accessRestricted);
    return std::nullopt;
}

std::optional<QString> trimmedOrNil(const QString& text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QUrl articleAddress(const WebArticlePagePayload& payload, const QUrl& currentURL, const QUrl& requestedURL)
{
    // A relative canonical link such as "/a/1" has no scheme, so normalizedWebURL rejects it and
    // the current address is tried next.
    if (auto canonical = normalizedWebURL(QUrl(payload.canonicalURL, QUrl::StrictMode)))
        return *canonical;
    if (auto current = normalizedWebURL(currentURL))
        return *current;
    // Handed back as it came, fragment included; makeWebArticle has already turned away an empty
    // one.
    return requestedURL;
}

QList<QUrl> httpsImageURLs(const QStringList& sources, const QUrl& base)
{
    QList<QUrl> kept;
    for (const QString& source : sources) {
        const QUrl relative(source, QUrl::StrictMode);
        // An empty source is an invalid QUrl; resolved, it would yield the page's own address as
        // an image.
        if (!relative.isValid())
            continue;
        const QUrl absolute = base.resolved(relative);
        // Tested after resolving: "//cdn.example.com/a.png" is kept under an https base, but takes
        // on http under an http base and is dropped.
        if (absolute.scheme().toLower() != QLatin1String("https") || kept.contains(absolute))
            continue;
        kept.append(absolute);
        if (kept.size() == kMostImageURLs)
            break;
    }
    return kept;
}

} // namespace

Decoded<WebArticlePagePayload> WebArticlePagePayload::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    WebArticlePagePayload p;
    r->required(u"platform", p.platform);
    r->required(u"title", p.title);
    r->required(u"author", p.author);
    r->required(u"publishedText", p.publishedText);
    r->required(u"body", p.body);
    r->required(u"pageText", p.pageText);
    r->required(u"canonicalURL", p.canonicalURL);
    QList<QString> images;
    r->required(u"imageURLs", images);
    r->required(u"hasArticleContainer", p.hasArticleContainer);
    r->required(u"imageCount", p.imageCount);
    p.imageURLs = images;
    return r->finish(std::move(p));
}

std::expected<WebArticlePagePayload, WebArticleFailure> WebArticlePagePayload::fromScriptResult(const QVariant& result)
{
    const auto invalid = std::unexpected(WebArticleFailure::of(WebArticleFailure::Kind::invalidResult));
    // Tested before toString, which would also convert a number or a bool to text.
    if (result.typeId() != QMetaType::QString)
        return invalid;
    auto json = parseJson(result.toString().toUtf8());
    if (!json)
        return invalid;
    auto payload = fromJson(*json, QString());
    if (!payload)
        return invalid;
    return std::move(*payload);
}

std::expected<ParsedWebArticle, WebArticleFailure>
makeWebArticle(const WebArticlePagePayload& payload, const QUrl& currentURL, const QUrl& requestedURL)
{
    using Kind = WebArticleFailure::Kind;
    const QString pageText = payload.pageText.trimmed();
    const QString currentAddress = currentURL.isEmpty() ? QString() : currentURL.toString(QUrl::FullyEncoded).toLower();
    if (auto blocked = blockedPage(currentAddress, pageText))
        return std::unexpected(*blocked);

    const QString body = payload.body.trimmed();
    if (!payload.hasArticleContainer)
        return std::unexpected(WebArticleFailure::of(Kind::bodyMissing));
    // The count comes from the script, not from imageURLs: 5 characters with 2 images give
    // imageOnly, with 0 images bodyMissing.
    if (characterCount(body) < kShortestBody)
        return std::unexpected(WebArticleFailure::of(payload.imageCount > 0 ? Kind::imageOnly : Kind::bodyMissing));
    if (requestedURL.isEmpty())
        return std::unexpected(WebArticleFailure::of(Kind::invalidResult));

    const QUrl address = articleAddress(payload, currentURL, requestedURL);
    ParsedWebArticle article;
    // A platform name the enum does not know falls through to detection by address, then to
    // webpage.
    article.platform = enumFromRawValue<NoteArticlePlatform>(payload.platform)
                           .or_else([&] { return detectArticlePlatform(address); })
                           .value_or(NoteArticlePlatform::webpage);
    article.title = payload.title.trimmed();
    article.author = trimmedOrNil(payload.author);
    article.publishedText = trimmedOrNil(payload.publishedText);
    article.body = body;
    article.canonicalURL = address;
    article.imageURLs = httpsImageURLs(payload.imageURLs, address);
    return article;
}

} // namespace pinwharf
