#pragma once

#include "storage/WebArticleParser.h"

#include <QtCore/QString>

namespace pinwharf {

/// Why a parse ended without an article, as a case the parser can branch on (only `bodyMissing` and
/// `imageOnly` are retried). `error()` gives what the note store shows.
struct WebArticleFailure {
    enum class Kind {
        httpStatus,
        network,
        unsupportedURL,
        busy,
        timedOut,
        verificationRequired,
        articleRemoved,
        accessRestricted,
        bodyMissing,
        imageOnly,
        unsupportedContent,
        invalidResult,
        /// The extraction script threw; `message` is the engine's text, passed on unchanged.
        scriptError,
    };

    Kind kind = Kind::invalidResult;
    int status = 0;
    QString message;

    [[nodiscard]] static WebArticleFailure of(Kind kind) { return {kind, 0, {}}; }
    [[nodiscard]] static WebArticleFailure http(int status) { return {Kind::httpStatus, status, {}}; }
    [[nodiscard]] static WebArticleFailure network(QString message) { return {Kind::network, 0, std::move(message)}; }
    [[nodiscard]] static WebArticleFailure script(QString message) { return {Kind::scriptError, 0, std::move(message)}; }

    [[nodiscard]] WebArticleParserError error() const;

    friend bool operator==(const WebArticleFailure&, const WebArticleFailure&) = default;
};

} // namespace pinwharf
