/*
 * Turns the bytes of one file into JSON and back, reading through the given reader and replacing
 * the file atomically. Reading and the check before an overwrite parse the bytes alike, but the
 * check also asks the caller's decoder. Callers run that check first, since the write itself does
 * not look at the old content.
 */
#include "reminders/ReminderArchiveFile.h"

#include "platform/FileSystem.h"
#include "platform/UnreadableFileCopy.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace pinwharf {

ReminderArchiveFile::ReminderArchiveFile(QString path, ArchiveFileReader reader)
    : m_path(std::move(path)), m_reader(reader ? std::move(reader) : ArchiveFileReader(&readWholeFile))
{
}

std::optional<QJsonValue> ReminderArchiveFile::read() const
{
    const FileResult<QByteArray> bytes = m_reader(m_path);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

bool ReminderArchiveFile::keepIfUnreadable(const std::function<bool(const QJsonValue&)>& decodes, Date now) const
{
    const FileResult<QByteArray> bytes = m_reader(m_path);
    // Only a missing file passes here; after another read error the bytes on disk may still be
    // good, so the answer is false.
    if (!bytes)
        return bytes.error().code == FileError::Code::notFound;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject() && decodes(QJsonValue(document.object())))
            return true;
        if (document.isArray() && decodes(QJsonValue(document.array())))
            return true;
    }
    // Reached by broken JSON and by JSON the decoder refuses; a failed copy gives false, as the
    // original is then the only one.
    return keepUnreadableFileCopy(m_path, *bytes, now).has_value();
}

bool ReminderArchiveFile::write(const QJsonValue& json) const
{
    const QJsonDocument document = json.isArray() ? QJsonDocument(json.toArray()) : QJsonDocument(json.toObject());
    return writeFileAtomically(m_path, document.toJson(QJsonDocument::Compact)).has_value();
}

} // namespace pinwharf
