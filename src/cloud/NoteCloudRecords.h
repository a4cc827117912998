#pragma once

#include "model/NoteRecord.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudRecord.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <expected>
#include <optional>
#include <variant>

namespace pinwharf {

namespace cloudnotes {
inline const QString updatedAtKey = QStringLiteral("updatedAt");
inline const QString deletedAtKey = QStringLiteral("deletedAt");
/// A payload larger than this is an unreadable record, never decoded.
inline constexpr qint64 maxPayloadBytes = 64LL * 1024 * 1024;
} // namespace cloudnotes

/// The server version of one note record.
struct RemoteNoteVersion {
    QString recordName;
    qint64 changeTag = 0;
    QString creator;
    std::optional<Date> modificationDate;

    /// None for a record the server never saved.
    [[nodiscard]] static std::optional<RemoteNoteVersion> of(const CloudRecord& record);
    friend bool operator==(const RemoteNoteVersion&, const RemoteNoteVersion&) = default;
};

/// A note as last seen on the server or last saved there: its version and cloud metadata.
struct CachedRemoteNote {
    RemoteNoteVersion version;
    NoteRecord metadata;
};

/// A record skipped while reading notes.
struct CloudRecordDecodeIssue {
    QString recordName;
    QString reason;
    friend bool operator==(const CloudRecordDecodeIssue&, const CloudRecordDecodeIssue&) = default;
};

/// A record that could not be saved, or a note left out of an upload.
struct CloudRecordFailure {
    QString recordName;
    QString reason;
    friend bool operator==(const CloudRecordFailure&, const CloudRecordFailure&) = default;
};

/// The note without attachment bytes and paths: what the version cache keeps and compares.
[[nodiscard]] NoteRecord cloudMetadata(const NoteRecord& note);

/// The upload form could not be made: an attachment file is missing, unreadable or outside the attachments
/// folder (symbolic links resolved).
struct MissingAttachmentFile {};
/// The upload form could not be made: the body cannot be unpacked now (for want of memory).
struct UnreadableNoteBody {};

/// The note with every attachment's bytes inline and no `storagePath`.
[[nodiscard]] std::variant<NoteRecord, MissingAttachmentFile, UnreadableNoteBody> prepareNoteForUpload(const NoteRecord& note);

/// The bytes of a stored attachment file, only when it lies inside the attachments folder once "..", "." and
/// symbolic links are resolved.
[[nodiscard]] std::optional<QByteArray> readAttachmentFileInside(const QString& storagePath);

/// A live note record: the existing record object when there is one, else a new one named with the id.
[[nodiscard]] CloudRecord makeNoteRecord(const NoteRecord& uploadForm, const std::optional<CloudRecord>& existing);
/// A deletion marker: no payload, "updatedAt" and "deletedAt" the deletion date.
[[nodiscard]] CloudRecord makeDeletionRecord(const QUuid& noteID, Date deletedAt,
                                             const std::optional<CloudRecord>& existing);

/// The note id a record name stands for; none for a name that is not a UUID.
[[nodiscard]] std::optional<QUuid> noteIDOfRecordName(const QString& recordName);
/// The two documents that share the note record type.
[[nodiscard]] bool isDocumentRecordName(const QString& recordName);
/// The deletion date of a marker; none for a live record.
[[nodiscard]] std::optional<Date> deletionDateOf(const CloudRecord& record);

/// The note a downloaded record carries, or the reason it cannot be read. Attachment paths in the payload come
/// from another computer and are cleared.
[[nodiscard]] std::expected<NoteRecord, QString> decodeNoteRecord(const CloudRecord& record, const QUuid& noteID);

} // namespace pinwharf
