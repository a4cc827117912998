#pragma once

#include "model/NoteArticleImport.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcorotask.h>

#include <expected>
#include <optional>

namespace pinwharf {

/// An article as the parser extracted it from a page.
struct ParsedWebArticle {
    NoteArticlePlatform platform = NoteArticlePlatform::webpage;
    QString title;
    std::optional<QString> author;
    /// The publication time as the page shows it.
    std::optional<QString> publishedText;
    QString body;
    /// The page's own address after redirects and normalisation.
    QUrl canonicalURL;
    QList<QUrl> imageURLs;

    friend bool operator==(const ParsedWebArticle&, const ParsedWebArticle&) = default;
};

struct DownloadedWebArticleImage {
    QByteArray data;
    QString contentType;
    /// Without the dot: "jpg".
    QString fileExtension;

    friend bool operator==(const DownloadedWebArticleImage&, const DownloadedWebArticleImage&) = default;
};

/// Why a page could not be turned into an article. Only its user-facing text travels: the note store records
/// it verbatim as the import's failure reason.
struct WebArticleParserError {
    QString localizedDescription;

    /// 401, 403, 404/410 and 429 have their own texts; any other code names itself.
    [[nodiscard]] static WebArticleParserError httpStatus(int code);
    [[nodiscard]] static WebArticleParserError network(const QString& message);
    [[nodiscard]] static WebArticleParserError unsupportedURL();
    [[nodiscard]] static WebArticleParserError busy();
    [[nodiscard]] static WebArticleParserError timedOut();
    [[nodiscard]] static WebArticleParserError verificationRequired();
    [[nodiscard]] static WebArticleParserError articleRemoved();
    [[nodiscard]] static WebArticleParserError accessRestricted();
    [[nodiscard]] static WebArticleParserError bodyMissing();
    [[nodiscard]] static WebArticleParserError imageOnly();
    [[nodiscard]] static WebArticleParserError unsupportedContent();
    [[nodiscard]] static WebArticleParserError invalidResult();
};

/// Loads web articles for the note store. The real one (an off-screen page) lives in the note services and is
/// handed in at start-up; tests use a fake. Both calls run on the GUI thread.
class WebArticleParser {
public:
    virtual ~WebArticleParser() = default;
    /// One load at a time: a second call while one runs fails with `busy`.
    [[nodiscard]] virtual QCoro::Task<std::expected<ParsedWebArticle, WebArticleParserError>>
    parseArticle(QUrl url) = 0;
    /// The images that arrived, in order (at most the first 8); never fails.
    [[nodiscard]] virtual QCoro::Task<QList<DownloadedWebArticleImage>> downloadImages(QList<QUrl> urls,
                                                                                      QUrl referer) = 0;
};

} // namespace pinwharf
