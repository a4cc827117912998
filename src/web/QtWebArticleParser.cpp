/*
 * Builds the article parser over engine pages linked straight into this process, making a fresh
 * loader whenever the page factory is called, with no module lookup.
 */
#include "web/QtWebPageLoader.h"
#include "web/WebArticleServices.h"

namespace pinwharf {

std::unique_ptr<OffscreenWebArticleParser> makeWebArticleParser(Clock& clock, OffscreenWebArticleParser::Options options,
                                                                std::optional<QSslConfiguration> tls)
{
    return makeWebArticleParserWithPages([] { return std::make_unique<QtWebPageLoader>(); }, clock, options,
                                         std::move(tls));
}

} // namespace pinwharf
