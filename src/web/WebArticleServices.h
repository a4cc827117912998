#pragma once

#include "notes/web/OffscreenWebArticleParser.h"

#include <memory>

namespace pinwharf {

/// Whether the bytes decode as an image with at least one frame.
[[nodiscard]] bool decodesAsImage(const QByteArray& bytes);

/// An article parser over the given pages, with the extraction script and an image downloader with the
/// system's trust store (or `tls` when given).
[[nodiscard]] std::unique_ptr<OffscreenWebArticleParser>
makeWebArticleParserWithPages(WebPageLoaderFactory makePage, Clock& clock = Clock::shared(),
                              OffscreenWebArticleParser::Options options = {},
                              std::optional<QSslConfiguration> tls = std::nullopt);

/// The app's article parser: Qt WebEngine pages from the engine's module, loaded on the first parse
/// (`makeModuleWebPageLoader`).
[[nodiscard]] std::unique_ptr<OffscreenWebArticleParser> makeAppWebArticleParser();

/// Qt WebEngine pages linked into this process (pinwharf_web_engine, for tests).
[[nodiscard]] std::unique_ptr<OffscreenWebArticleParser>
makeWebArticleParser(Clock& clock = Clock::shared(), OffscreenWebArticleParser::Options options = {},
                     std::optional<QSslConfiguration> tls = std::nullopt);

} // namespace pinwharf
