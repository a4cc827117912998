#pragma once

#include "model/NoteRecord.h"
#include "platform/Json.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace pinwharf {

/// "随手记元数据.json": every exported note record with the archive paths of its texts and attachments.
/// Coded with ISO-8601 dates ("2025-03-01T00:30:00Z"), the records' own dates included; written pretty-printed
/// with sorted keys.
struct NoteArchiveManifest {
    struct Attachment {
        QUuid id;
        QString filename;
        QString contentType;
        QString path;

        [[nodiscard]] static Decoded<Attachment> fromJson(const QJsonValue& value, const QString& path);
        [[nodiscard]] QJsonValue toJson() const;
        /// The text of `toJson`, written without building it.
        void writeJson(JsonText& out) const;
        friend bool operator==(const Attachment&, const Attachment&) = default;
    };

    struct Note {
        /// The note without its body bytes and without inline attachment bytes; `storagePath` kept.
        NoteRecord record;
        QString plainTextPath;
        /// Absent when the body was empty.
        std::optional<QString> richTextPath;
        QList<Attachment> attachments;

        [[nodiscard]] static Decoded<Note> fromJson(const QJsonValue& value, const QString& path);
        [[nodiscard]] QJsonValue toJson() const;
        /// The text of `toJson`, written without building it.
        void writeJson(JsonText& out) const;
        friend bool operator==(const Note&, const Note&) = default;
    };

    int formatVersion = 1;
    Date exportedAt;
    int noteCount = 0;
    QList<Note> notes;

    /// Every key but "richTextPath" is required. Dates must be ISO-8601 texts.
    [[nodiscard]] static Decoded<NoteArchiveManifest> decode(const QByteArray& bytes);
    /// Pretty-printed JSON, keys sorted at every level, "/" not escaped.
    [[nodiscard]] QByteArray encode() const;

    /// An archive path → that entry's bytes, or none when the archive or folder lacks it.
    using FileReader = std::function<std::optional<QByteArray>(const QString& path)>;

    struct RestoredRecords {
        QList<NoteRecord> records;
        /// Attachments the manifest lists, found or not.
        qsizetype listedAttachmentCount = 0;
    };

    /// The records of a backup with their bodies and attachments put back from its files: the body from the
    /// "正文.rtf" entry, else rebuilt as RTF from "正文.txt" (an empty text gives the RTF of an empty text, not
    /// empty data), else the record's own; attachments inline (no `storagePath`), those without bytes left out.
    [[nodiscard]] static Decoded<RestoredRecords> restoreRecords(const QByteArray& manifestBytes,
                                                                 const FileReader& readFile);

    friend bool operator==(const NoteArchiveManifest&, const NoteArchiveManifest&) = default;
};

/// Text of an imported file: UTF-8, else UTF-16 by its byte-order mark (little-endian without one), else
/// UTF-16LE, else UTF-16BE; none when no form decodes cleanly. Empty bytes give "". A UTF-8 byte-order mark
/// is dropped.
[[nodiscard]] std::optional<QString> decodeImportedText(const QByteArray& bytes);

/// The last component of a '/'-separated path, and that component without its extension.
[[nodiscard]] QString lastPathComponent(const QString& path);
[[nodiscard]] QString pathBaseName(const QString& path);

} // namespace pinwharf
