#pragma once

#include "notes/web/WebArticleFailure.h"
#include "platform/Json.h"
#include "storage/WebArticleParser.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <expected>

namespace pinwharf {

/// What the extraction script returns; all ten keys are required.
struct WebArticlePagePayload {
    QString platform;
    QString title;
    QString author;
    QString publishedText;
    QString body;
    QString pageText;
    QString canonicalURL;
    QStringList imageURLs;
    bool hasArticleContainer = false;
    qint64 imageCount = 0;

    [[nodiscard]] static Decoded<WebArticlePagePayload> fromJson(const QJsonValue& value, const QString& path);
    /// The script's string result; anything that does not decode is `invalidResult`.
    [[nodiscard]] static std::expected<WebArticlePagePayload, WebArticleFailure> fromScriptResult(const QVariant& result);
};

/// Turns one extraction result into an article, or the failure it shows. Blocked-page tests come first, so a
/// captcha page fails even when it holds an article.
///
///     current "https://x.com/captcha?from=1", body of 500 characters  -> verificationRequired
///     page text "…请先登录…"                                           -> accessRestricted
///     no article element                                               -> bodyMissing
///     body of 12 characters and 3 image elements                       -> imageOnly
[[nodiscard]] std::expected<ParsedWebArticle, WebArticleFailure>
makeWebArticle(const WebArticlePagePayload& payload, const QUrl& currentURL, const QUrl& requestedURL);

} // namespace pinwharf
