/*
 * Turns notes into cloud records and back. On the way up, prepareNoteForUpload puts attachment
 * bytes inline and makeNoteRecord encodes the result as the payload, while makeDeletionRecord
 * turns a record into a marker without one. On the way down, deletionDateOf tells a marker from a
 * live record and decodeNoteRecord checks and decodes the payload. The functions keep no state of
 * their own, and failures come back as values the caller has to look at.
 */
#include "cloud/NoteCloudRecords.h"

#include "cloud/DocumentRules.h"
#include "platform/FileSystem.h"
#include "storage/DataDirectory.h"

#include <QtCore/QFileInfo>

namespace pinwharf {

std::optional<RemoteNoteVersion> RemoteNoteVersion::of(const CloudRecord& record)
{
    if (!record.changeTag())
        return std::nullopt;
    return RemoteNoteVersion{record.recordName(), *record.changeTag(), record.creator(), record.modificationDate()};
}

NoteRecord cloudMetadata(const NoteRecord& note)
{
    NoteRecord copy = note;
    for (NoteAttachment& attachment : copy.attachments) {
        attachment.data.clear();
        attachment.storagePath.reset();
    }
    return copy;
}

std::optional<QByteArray> readAttachmentFileInside(const QString& storagePath)
{
    const std::optional<QString> path = attachmentFileURL(storagePath);
    if (!path)
        return std::nullopt;
    // A link inside the folder may point anywhere: compare where it really leads.
    const QString folder = QFileInfo(attachmentsDirectoryURL()).canonicalFilePath();
    const QString real = QFileInfo(*path).canonicalFilePath();
    // canonicalFilePath gives an empty string for a path that does not exist, so a missing file or
    // folder ends here. The added slash matters: with the folder "/data/att", a bare prefix test
    // would also accept "/data/att-old/x".
    if (folder.isEmpty() || real.isEmpty() || !real.startsWith(folder + QLatin1Char('/')))
        return std::nullopt;
    FileResult<QByteArray> bytes = readWholeFile(real);
    if (!bytes)
        return std::nullopt;
    return std::move(*bytes);
}

std::variant<NoteRecord, MissingAttachmentFile, UnreadableNoteBody> prepareNoteForUpload(const NoteRecord& note)
{
    // The payload would carry no body in its place.
    if (!note.richTextData.readBytes())
        return UnreadableNoteBody{};
    NoteRecord upload = note;
    bool missing = false;
    for (NoteAttachment& attachment : upload.attachments) {
        // Inline bytes win over the file. An attachment with neither bytes nor a path goes up
        // empty and does not count as missing.
        if (attachment.data.isEmpty() && attachment.storagePath) {
            if (std::optional<QByteArray> bytes = readAttachmentFileInside(*attachment.storagePath))
                attachment.data = std::move(*bytes);
            else
                missing = true;
        }
        attachment.storagePath.reset();
    }
    if (missing)
        return MissingAttachmentFile{};
    return upload;
}

CloudRecord makeNoteRecord(const NoteRecord& uploadForm, const std::optional<CloudRecord>& existing)
{
    CloudRecord record = existing ? *existing : CloudRecord::make(cloudrecords::noteRecordType, uuidString(uploadForm.id));
    record.setPayload(encodeJson(uploadForm));
    record.setField(cloudnotes::updatedAtKey, Date(uploadForm.syncUpdatedAt));
    // Needed when the existing record is a deletion marker: deletionDateOf looks at this key
    // alone, so a payload beside it would still read as deleted.
    record.removeField(cloudnotes::deletedAtKey);
    return record;
}

CloudRecord makeDeletionRecord(const QUuid& noteID, Date deletedAt, const std::optional<CloudRecord>& existing)
{
    CloudRecord record = existing ? *existing : CloudRecord::make(cloudrecords::noteRecordType, uuidString(noteID));
    record.removePayload();
    record.setField(cloudnotes::updatedAtKey, deletedAt);
    record.setField(cloudnotes::deletedAtKey, deletedAt);
    return record;
}

std::optional<QUuid> noteIDOfRecordName(const QString& recordName) { return parseUuid(recordName); }

bool isDocumentRecordName(const QString& recordName)
{
    return recordName == cloudrecords::reminderSubtaskRecordName || recordName == cloudrecords::noteRelationshipRecordName;
}

std::optional<Date> deletionDateOf(const CloudRecord& record) { return record.dateField(cloudnotes::deletedAtKey); }

std::expected<NoteRecord, QString> decodeNoteRecord(const CloudRecord& record, const QUuid& noteID)
{
    if (!record.payload())
        return std::unexpected(QStringLiteral("缺少笔记数据附件"));
    // Checked before parsing, so that an oversized payload costs no decoding; one of exactly 64
    // MiB still passes.
    if (record.payload()->size() > cloudnotes::maxPayloadBytes)
        return std::unexpected(QStringLiteral("payload larger than 64 MiB"));
    Decoded<NoteRecord> decoded = decodeJson<NoteRecord>(*record.payload());
    if (!decoded)
        return std::unexpected(decoded.error().describe());
    // Callers file the note under the id from the record name, so a payload with another id would
    // put one note in another's place.
    if (decoded->id != noteID)
        return std::unexpected(QStringLiteral("笔记 ID 与云端记录名称不一致"));
    for (NoteAttachment& attachment : decoded->attachments)
        attachment.storagePath.reset();
    return std::move(*decoded);
}

} // namespace pinwharf
