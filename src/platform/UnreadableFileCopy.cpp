/*
 * Saves suspect bytes next to their source file, reusing an identical earlier copy if there is one
 * and otherwise picking a free, time-stamped name.
 */
#include "platform/UnreadableFileCopy.h"

#include "platform/FileSystem.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace pinwharf {

FileResult<QString> keepUnreadableFileCopy(const QString& filePath, const QByteArray& bytes, Date now,
                                           const WholeFileWriter& writer)
{
    const QFileInfo file(filePath);
    const QDir folder = file.dir();
    const QString prefix = file.completeBaseName() + QStringLiteral("-corrupted-");
    // The pattern stops before the stamp, so a copy kept at an earlier time matches too and the
    // same broken file does not pile up copies.
    if (auto existing = findFileWithSameBytes(folder.path(), prefix + QStringLiteral("*.json"), bytes))
        return *existing;
    const QString base = prefix + now.iso8601().replace(u':', u'-');
    QString path = folder.filePath(base + QStringLiteral(".json"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(base + QStringLiteral("-%1.json").arg(n));
    FileResult<> written = writer ? writer(path, bytes) : writeNewFileExclusively(path, bytes);
    if (!written)
        return std::unexpected(written.error());
    return path;
}

} // namespace pinwharf
