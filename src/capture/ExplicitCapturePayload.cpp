/*
 * Chooses the names and MIME types that captured files and images carry, preferring the file name
 * for a file's type and the given type for an image's extension.
 */
#include "capture/ExplicitCapturePayload.h"

#include <QtCore/QFileInfo>

namespace pinwharf {

ExplicitCapturePayload makeFilePayload(QByteArray data, const std::optional<QString>& fileName,
                                       const std::optional<ContentType>& contentType)
{
    const QString name = fileName && !fileName->isEmpty() ? *fileName : QStringLiteral("文件");
    std::optional<QString> mime;
    if (const std::optional<ContentType> named = ContentType::fromFileName(name))
        mime = named->preferredMIMEType();
    // A name such as "README" settles nothing, so the given type decides; an abstract one has no
    // MIME type and leaves the generic default.
    if (!mime && contentType)
        mime = contentType->preferredMIMEType();
    return {ExplicitCapturePayload::File{std::move(data), name,
                                         mime.value_or(QStringLiteral("application/octet-stream")), std::nullopt}};
}

QString imageFileName(const QString& suggestedName, const std::optional<ContentType>& contentType)
{
    // Only the last suffix is dropped: "a.b.heic" keeps "a.b".
    QString base = QFileInfo(suggestedName).completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("图片");
    if (contentType)
        if (const std::optional<QString> extension = contentType->preferredFilenameExtension())
            return base + u'.' + *extension;
    return suggestedName.isEmpty() ? base : suggestedName;
}

} // namespace pinwharf
