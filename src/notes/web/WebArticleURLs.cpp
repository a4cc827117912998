/*
 * Reduces links to the two forms the article import needs, an address without fragment and a site
 * root for the Referer; a URL without a host gives nothing in both.
 */
#include "notes/web/WebArticleURLs.h"

namespace pinwharf {

std::optional<QUrl> normalizedWebURL(const QUrl& url)
{
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    // Query, port and user info stay.
    return url.adjusted(QUrl::RemoveFragment);
}

std::optional<QUrl> refererURL(const QUrl& pageURL)
{
    if (!pageURL.isValid() || pageURL.scheme().isEmpty() || pageURL.host().isEmpty())
        return std::nullopt;
    QUrl root = pageURL.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    root.setPath(QStringLiteral("/"));
    return root;
}

} // namespace pinwharf
