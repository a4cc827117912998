/*
 * Sorts article links by platform and stores the state of an article import as JSON. Detection
 * first rejects URLs that are not http(s) or have no host, then tries host and path rules in turn,
 * the first match deciding. An import that carries no platform of its own falls back on this
 * detection when asked whether it is a finished WeChat article. Both JSON outputs go through one
 * shared field list, which the decoder mirrors key by key.
 */
#include "model/NoteArticleImport.h"

namespace pinwharf {

namespace {

// The services' public registered domains.
constexpr QLatin1String kWeChatArticleHost("mp.weixin.qq.com");
constexpr QLatin1String kJianshuDomain("jianshu.com");
constexpr QLatin1String kDoubanDomain("douban.com");
constexpr QLatin1String kBilibiliDomain("bilibili.com");
constexpr QLatin1String kSspaiDomain("sspai.com");
constexpr QLatin1String kCsdnDomain("csdn.net");
constexpr QLatin1String kXiaohongshuDomain("xiaohongshu.com");

} // namespace

std::optional<NoteArticlePlatform> detectArticlePlatform(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // A relative link such as "sspai.com/post/1" has an empty scheme and ends here too.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    const QString host = url.host(QUrl::FullyDecoded).toLower();
    if (host.isEmpty())
        return std::nullopt;
    // The path comes without the query, so "/s?x=1" arrives as "/s"; the bare "/s" test below
    // catches such links.
    const QString path = url.path(QUrl::FullyDecoded).toLower();

    // "Ends with" is a plain suffix test on purpose: it also matches longer names ending in the same letters.
    if (host == kWeChatArticleHost && (path == QLatin1String("/s") || path.startsWith(QLatin1String("/s/"))))
        return NoteArticlePlatform::weChat;
    if (host.endsWith(kJianshuDomain) && path.startsWith(QLatin1String("/p/")))
        return NoteArticlePlatform::jianshu;
    // A note path must begin with "/note/", but "/review/" may stand anywhere, as in
    // "/book/review/1/".
    if (host.endsWith(kDoubanDomain) && (path.startsWith(QLatin1String("/note/")) || path.contains(QLatin1String("/review/"))))
        return NoteArticlePlatform::douban;
    // "/read/cv" has no closing slash because the number follows directly, as in "/read/cv123".
    // Other pages of the site, such as "/video/1", fall through to webpage.
    if (host.endsWith(kBilibiliDomain) && (path.startsWith(QLatin1String("/read/cv")) || path.startsWith(QLatin1String("/opus/"))))
        return NoteArticlePlatform::bilibili;
    if ((host == kSspaiDomain || host.endsWith(QLatin1Char('.') + QString(kSspaiDomain))) && path.startsWith(QLatin1String("/post/")))
        return NoteArticlePlatform::sspai;
    if (host.endsWith(kCsdnDomain) && path.contains(QLatin1String("/article/details/")))
        return NoteArticlePlatform::csdn;
    if (host.endsWith(kXiaohongshuDomain)
        && (path.startsWith(QLatin1String("/explore/")) || path.startsWith(QLatin1String("/discovery/item/"))))
        return NoteArticlePlatform::xiaohongshu;
    return NoteArticlePlatform::webpage;
}

bool NoteArticleImport::isCompletedWeChatArticle() const
{
    if (status != NoteArticleImportStatus::completed)
        return false;
    // A stored platform wins even when the URL would be classified differently; detection runs
    // only when none is stored. A URL that detection rejects counts as webpage, so the answer is
    // then false.
    const NoteArticlePlatform resolved = platform ? *platform : detectArticlePlatform(sourceURL).value_or(NoteArticlePlatform::webpage);
    return resolved == NoteArticlePlatform::weChat;
}

Decoded<NoteArticleImport> NoteArticleImport::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    NoteArticleImport i;
    r->required(u"sourceURL", i.sourceURL);
    r->optional(u"originalSourceURL", i.originalSourceURL);
    r->optional(u"needsAIOrganization", i.needsAIOrganization);
    // May be absent, in which case isCompletedWeChatArticle works the platform out from sourceURL.
    r->optional(u"platform", i.platform);
    r->required(u"status", i.status);
    r->optional(u"failureReason", i.failureReason);
    r->required(u"attemptCount", i.attemptCount);
    r->optional(u"lastAttemptAt", i.lastAttemptAt);
    return r->finish(std::move(i));
}

// Works with either writer, as long as its put can be chained. Taking w by reference keeps the
// fields in the caller's writer. A new field added here reaches toJson and writeJson together, but
// fromJson and qHash need it separately.
template <class W>
void putNoteArticleImportFields(W& w, const NoteArticleImport& r)
{
    w.put(QStringLiteral("sourceURL"), r.sourceURL)
        .put(QStringLiteral("originalSourceURL"), r.originalSourceURL)
        .put(QStringLiteral("needsAIOrganization"), r.needsAIOrganization)
        .put(QStringLiteral("platform"), r.platform)
        .put(QStringLiteral("status"), r.status)
        .put(QStringLiteral("failureReason"), r.failureReason)
        .put(QStringLiteral("attemptCount"), r.attemptCount)
        .put(QStringLiteral("lastAttemptAt"), r.lastAttemptAt);
}

QJsonValue NoteArticleImport::toJson() const
{
    JsonWriter w;
    putNoteArticleImportFields(w, *this);
    return w.object();
}

void NoteArticleImport::writeJson(JsonText& out) const
{
    JsonObjectText w(out);
    putNoteArticleImportFields(w, *this);
    // Has to come after the last field is put, since it ends the object.
    w.finish();
}

} // namespace pinwharf
