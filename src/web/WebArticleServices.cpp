/*
 * Puts an article parser together from a page factory, the extraction script and an image
 * downloader. The app's variant takes its pages from the engine module and leaves the other
 * choices at their defaults.
 */
#include "web/WebArticleServices.h"

#include "web/ArticleExtractionScript.h"
#include "web/WebEngineModule.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

namespace pinwharf {

bool decodesAsImage(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The bytes alone choose the decoder, as there is no file name to go by. Empty or unknown data
    // gives a null image, hence false.
    reader.setDecideFormatFromContent(true);
    return !reader.read().isNull();
}

std::unique_ptr<OffscreenWebArticleParser> makeWebArticleParserWithPages(WebPageLoaderFactory makePage, Clock& clock,
                                                                         OffscreenWebArticleParser::Options options,
                                                                         std::optional<QSslConfiguration> tls)
{
    auto downloader = std::make_shared<WebArticleImageDownloader>(&decodesAsImage, std::move(tls));
    return std::make_unique<OffscreenWebArticleParser>(std::move(makePage), articleExtractionScript(),
                                                       std::move(downloader), clock, options);
}

std::unique_ptr<OffscreenWebArticleParser> makeAppWebArticleParser()
{
    return makeWebArticleParserWithPages(&makeModuleWebPageLoader);
}

} // namespace pinwharf
