#pragma once

#include <QtCore/QUrl>

#include <optional>

namespace pinwharf {

/// A web link as the article import reads it: http or https with a host, without its fragment.
///
///     normalizedWebURL(QUrl("HTTPS://example.com/a#top"))  -> https://example.com/a
///     normalizedWebURL(QUrl("ftp://example.com/a"))        -> nothing
///     normalizedWebURL(QUrl("https:///path-only"))         -> nothing
[[nodiscard]] std::optional<QUrl> normalizedWebURL(const QUrl& url);

/// The Referer sent with an article's images: the site's root, never the article itself.
///
///     refererURL(QUrl("https://u:p@example.com:8443/a/b?q=1#f"))  -> https://example.com:8443/
[[nodiscard]] std::optional<QUrl> refererURL(const QUrl& pageURL);

} // namespace pinwharf
