/*
 * Turns a byte payload into a time-stamped file in one folder and returns its path, reusing an
 * identical copy where one is found; a failed folder creation or write comes back to the caller as
 * the error.
 */
#include "cloud/CloudRecoveryCopies.h"

#include "platform/FileSystem.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace pinwharf {

QString CloudRecoveryCopies::folder() const
{
    return QDir(m_dataFolder).filePath(QStringLiteral("cloud-recovery"));
}

FileResult<QString> CloudRecoveryCopies::keep(const QString& recordName, const QByteArray& bytes) const
{
    const QString dir = folder();
    if (FileResult<> made = makePrivateDirectories(dir); !made)
        return std::unexpected(made.error());
    // Looked up by content before a stamp is made: the stamp moves with the clock, so the file
    // name alone would not reveal a repeat.
    if (std::optional<QString> existing = findFileWithSameBytes(dir, recordName + QStringLiteral("-*.json"), bytes))
        return *existing;
    const QString stamp =
        m_clock.now().toDateTime(QTimeZone::utc()).toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    QString path = QDir(dir).filePath(recordName + QLatin1Char('-') + stamp + QStringLiteral(".json"));
    // Different payloads kept in the same millisecond would share a name, so the second ends in
    // "Z-2.json" and the third in "Z-3.json".
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(dir).filePath(recordName + QLatin1Char('-') + stamp + QLatin1Char('-') + QString::number(n) +
                                  QStringLiteral(".json"));
    if (FileResult<> written = writeFileAtomically(path, bytes, WriteDurability::crashSafe); !written)
        return std::unexpected(written.error());
    qCInfo(lcCloudKitSync).noquote() << "event=recovery_copy record=" + recordName << "bytes=" << bytes.size();
    return path;
}

} // namespace pinwharf
