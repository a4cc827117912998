#pragma once

#include "platform/Json.h"

#include <QtCore/QHash>

namespace pinwharf {

/// One entry of "deleted-notes.json": {"id": "…", "deletedAt": 7.5e8}.
struct DeletedNoteRecord {
    QUuid id;
    Date deletedAt;

    [[nodiscard]] static Decoded<DeletedNoteRecord> fromJson(const QJsonValue& value, const QString& path);
    [[nodiscard]] QJsonValue toJson() const;
    friend bool operator==(const DeletedNoteRecord&, const DeletedNoteRecord&) = default;
};

using DeletedNoteDates = QHash<QUuid, Date>;

/// Whether a note stays deleted: it has a record dated at or after its `syncUpdatedAt` (equal dates mean
/// deleted). A note changed after its deletion, such as a restored one, outlives the record.
[[nodiscard]] inline bool isDeletedByRecord(const QUuid& id, Date syncUpdatedAt, const DeletedNoteDates& dates)
{
    const auto it = dates.constFind(id);
    return it != dates.constEnd() && !(syncUpdatedAt > *it);
}

/// The file's bytes for these records (one object per id).
[[nodiscard]] QByteArray encodeDeletedNoteDates(const DeletedNoteDates& dates);
/// The map of the file; the whole file fails on any bad record. Of two records with one id the later date
/// stays (a deletion never moves earlier).
[[nodiscard]] Decoded<DeletedNoteDates> decodeDeletedNoteDates(const QByteArray& bytes);

} // namespace pinwharf
