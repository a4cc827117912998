/*
 * Prefers the bytes held in memory and reads the stored file only when they are empty and a path
 * exists; an unresolved path or failed open gives empty bytes.
 */
#include "ui/today/TodayAttachmentBytes.h"

#include "storage/DataDirectory.h"

#include <QtCore/QFile>

namespace pinwharf {

QByteArray todayAttachmentBytes(const NoteAttachment& attachment)
{
    if (!attachment.data.isEmpty() || !attachment.storagePath)
        return attachment.data;
    const std::optional<QString> path = attachmentFileURL(*attachment.storagePath);
    if (!path)
        return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace pinwharf
