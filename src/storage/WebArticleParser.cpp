/*
 * Builds the parser's errors as finished user texts: every factory passes a Chinese sentence to
 * `L` as the lookup key and stores the resulting string. Callers get only that text, with no code
 * or kind to branch on, so telling failures apart has to happen before the error is made.
 */
#include "storage/WebArticleParser.h"

#include "platform/AppLanguage.h"

namespace pinwharf {

namespace {

// For texts without a placeholder; the two that carry a value call `L` themselves.
WebArticleParserError described(const QString& key) { return {L(key)}; }

} // namespace

WebArticleParserError WebArticleParserError::httpStatus(int code)
{
    switch (code) {
    case 401:
        return described(QStringLiteral("页面要求登录后才能查看。"));
    case 403:
        return described(QStringLiteral("网站拒绝了本次访问，可能限制了外部读取。"));
    case 404:
    case 410:
        return described(QStringLiteral("链接已经失效，或内容已被删除。"));
    case 429:
        return described(QStringLiteral("网站访问过于频繁，请稍后再试。"));
    default:
        // The number goes in after the lookup, so one key serves all codes: where the text is
        // unchanged, 500 gives "网站返回错误（500），暂时无法整理。".
        return {L(QStringLiteral("网站返回错误（%1），暂时无法整理。")).replace(QStringLiteral("%1"), QString::number(code))};
    }
}

WebArticleParserError WebArticleParserError::network(const QString& message)
{
    // `%@` is no marker that `QString::arg` knows, hence the plain replacement. The message goes
    // in as given.
    return {L(QStringLiteral("页面加载失败：%@")).replace(QStringLiteral("%@"), message)};
}

WebArticleParserError WebArticleParserError::unsupportedURL() { return described(QStringLiteral("这不是可读取的网页链接。")); }
WebArticleParserError WebArticleParserError::busy()
{
    return described(QStringLiteral("另一条网页内容正在整理，请稍后重试。"));
}
WebArticleParserError WebArticleParserError::timedOut()
{
    return described(QStringLiteral("连接页面超时，请检查网络后重试。"));
}
WebArticleParserError WebArticleParserError::verificationRequired()
{
    return described(QStringLiteral("网站要求完成访问验证，本地暂时无法读取正文。"));
}
WebArticleParserError WebArticleParserError::articleRemoved()
{
    return described(QStringLiteral("内容已被删除、设为私密，或因违规无法查看。"));
}
WebArticleParserError WebArticleParserError::accessRestricted()
{
    return described(QStringLiteral("页面要求登录或限制了外部访问，请先在原平台确认内容仍可查看。"));
}
WebArticleParserError WebArticleParserError::bodyMissing()
{
    return described(QStringLiteral("页面已打开，但没有识别到可保存的正文。它可能是首页、登录页或交互页面。"));
}
WebArticleParserError WebArticleParserError::imageOnly()
{
    return described(QStringLiteral("页面主要由图片构成，没有找到可直接解析的正文文字。"));
}
WebArticleParserError WebArticleParserError::unsupportedContent()
{
    return described(QStringLiteral("这个链接不是可直接解析的网页文章。"));
}
WebArticleParserError WebArticleParserError::invalidResult()
{
    return described(QStringLiteral("页面返回了无法识别的内容。"));
}

} // namespace pinwharf
