/*
 * Translates each failure case into the error type of the parser interface, taking along the
 * status for HTTP failures and the message for network and script failures.
 */
#include "notes/web/WebArticleFailure.h"

namespace pinwharf {

WebArticleParserError WebArticleFailure::error() const
{
    // There is no default branch, so a compiler with switch warnings on can point out a new kind
    // that has no mapping yet.
    switch (kind) {
    case Kind::httpStatus:
        return WebArticleParserError::httpStatus(status);
    case Kind::network:
        return WebArticleParserError::network(message);
    case Kind::unsupportedURL:
        return WebArticleParserError::unsupportedURL();
    case Kind::busy:
        return WebArticleParserError::busy();
    case Kind::timedOut:
        return WebArticleParserError::timedOut();
    case Kind::verificationRequired:
        return WebArticleParserError::verificationRequired();
    case Kind::articleRemoved:
        return WebArticleParserError::articleRemoved();
    case Kind::accessRestricted:
        return WebArticleParserError::accessRestricted();
    case Kind::bodyMissing:
        return WebArticleParserError::bodyMissing();
    case Kind::imageOnly:
        return WebArticleParserError::imageOnly();
    case Kind::unsupportedContent:
        return WebArticleParserError::unsupportedContent();
    case Kind::invalidResult:
        return WebArticleParserError::invalidResult();
    case Kind::scriptError:
        return WebArticleParserError{message};
    }
    // Reached only when kind holds a value outside the enumeration; the function must still return
    // something.
    return WebArticleParserError::invalidResult();
}

} // namespace pinwharf
