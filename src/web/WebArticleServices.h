#pragma once

#include "notes/web/OffscreenWebArticleParser.h"

#include <memory>

namespace pinwharf {

/// Whether the bytes decode as an image with at least one frame.
[[nodiscard]] bool decodesAsImage(const QByteArray& bytes);

/// The article parser of the app: Qt WebEngine pages, the extraction script, and an image downloader with
/// the system's trust store (or `tls` when given).
[[nodiscard]] std::unique_ptr<OffscreenWebArticleParser>
makeWebArticleParser(Clock& clock = Clock::shared(), OffscreenWebArticleParser::Options options = {},
                     std::optional<QSslConfiguration> tls = std::nullopt);

} // namespace pinwharf
