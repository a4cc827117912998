#pragma once

#include "model/Hashing.h"
#include "platform/Json.h"

namespace pinwharf {

/// A file attached to a note. Its bytes are either inline in `data` or, once moved beside the notes,
/// in the file at `storagePath` (relative to the data folder); then "data" is not written at all.
struct NoteAttachment {
    QUuid id = QUuid::createUuid();
    QString filename;
    QString contentType;
    QByteArray data;
    std::optional<QString> storagePath;

    /// True when some attachment is an image made by one-tap quick capture: content type "image/…" in any
    /// case and a file name starting, case-sensitively, with "速珞笺-", "速珞箋-" or "Brisknib-".
    [[nodiscard]] static bool containsQuickCaptureImage(const QList<NoteAttachment>& attachments);

    [[nodiscard]] static Decoded<NoteAttachment> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    /// The text of `toJson`, written without building it.
    void writeJson(JsonText& out) const;

    friend bool operator==(const NoteAttachment&, const NoteAttachment&) = default;
    friend size_t qHash(const NoteAttachment& a, size_t seed = 0)
    {
        return RecordHasher(seed).add(a.id, a.filename, a.contentType, a.data, a.storagePath).result();
    }
};

} // namespace pinwharf
