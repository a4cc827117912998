#include "web/ArticleExtractionScript.h"

#include <QtCore/QFile>

// Resources of a static library must be registered by hand.
static void initArticleExtractionResource() { Q_INIT_RESOURCE(articleExtraction); }

namespace pinwharf {

const QString& articleExtractionScript()
{
    static const QString script = [] {
        initArticleExtractionResource();
        QFile file(QStringLiteral(":/web/articleExtraction.js"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("article extraction script missing from the resources");
        return QString::fromUtf8(file.readAll());
    }();
    return script;
}

} // namespace pinwharf
