/*
 * Converts deletion records between JSON and the in-memory map from note id to deletion date.
 * Encoding turns each map entry into a record and hands the list to the JSON encoder. Decoding
 * parses the whole list first and only then folds it into the map, so a failure returns an error
 * and no partial map.
 */
#include "storage/DeletedNoteRecord.h"

namespace pinwharf {

Decoded<DeletedNoteRecord> DeletedNoteRecord::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    DeletedNoteRecord record;
    reader->required(u"id", record.id);
    reader->required(u"deletedAt", record.deletedAt);
    return reader->finish(std::move(record));
}

QJsonValue DeletedNoteRecord::toJson() const
{
    return JsonWriter().put(QStringLiteral("id"), id).put(QStringLiteral("deletedAt"), deletedAt).object();
}

QByteArray encodeDeletedNoteDates(const DeletedNoteDates& dates)
{
    QList<DeletedNoteRecord> records;
    records.reserve(dates.size());
    for (auto it = dates.constBegin(); it != dates.constEnd(); ++it)
        records.push_back({it.key(), it.value()});
    return encodeJson(records);
}

Decoded<DeletedNoteDates> decodeDeletedNoteDates(const QByteArray& bytes)
{
    auto records = decodeJson<QList<DeletedNoteRecord>>(bytes);
    if (!records)
        return std::unexpected(records.error());
    DeletedNoteDates dates;
    dates.reserve(records->size());
    for (const DeletedNoteRecord& r : *records) {
        const auto it = dates.constFind(r.id);
        // Records for one id dated 5, 9 and 7 leave 9: it replaces 5, and 7 is not later.
        if (it == dates.constEnd() || r.deletedAt > *it)
            dates.insert(r.id, r.deletedAt);
    }
    return dates;
}

} // namespace pinwharf
