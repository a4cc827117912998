/*
 * Reads and writes the archive of note profiles, relationships and archived sources, and gathers
 * topic titles from it. Reading decodes the record lists, the release dates and the plain values
 * through one reader, and a fault in any of them fails the whole read. Only after that check are
 * the previews decoded, because their faults are dropped, and the lists cut to one record per key.
 * Writing to JSON takes the fields as they are, with the release dates as a sorted flat array so
 * that the same content gives the same order.
 */
#include "relationships/NoteRelationshipArchive.h"

#include "relationships/RelationshipArchiveText.h"
#include "relationships/RelationshipOrderings.h"
#include "relationships/Topics.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace pinwharf {

namespace {

// Large lists are decoded in slices on several threads (the parsed document is only read); the first faulty
// element, by index, fails the read with its path, as a plain loop would.
template <class T>
void readRecordList(JsonReader& reader, QStringView key, QList<T>& out)
{
    // After an earlier fault nothing more is decoded, and a missing key leaves the list as the
    // caller passed it.
    if (!reader.ok() || !reader.has(key))
        return;
    const QJsonValue value = reader.object().value(key);
    if (!value.isArray()) {
        reader.fail(key, QStringLiteral("expected an array"));
        return;
    }
    const QJsonArray array = value.toArray();
    // Each element has its own slot, sized before the threads start, so slices write to separate
    // places and need no lock. A slot left empty marks an element that was not decoded.
    std::vector<std::optional<T>> items(std::size_t(array.size()));
    const auto decodeSlice = [&](qsizetype first, qsizetype last) {
        for (qsizetype i = first; i < last; ++i) {
            auto item = JsonCodec<T>::decode(array.at(i), jsonNoPath());
            // Leaving the slice early also leaves its later slots empty. That does no harm: the
            // loop below goes by index and meets the faulty element before them. With faults at 40
            // and 150 in different slices, 40 is the one reported.
            if (!item)
                return;
            items[std::size_t(i)] = std::move(*item);
        }
    };
    // Short lists stay on the calling thread. Either way every slice must be finished before the
    // slots are read below.
    if (array.size() >= 256)
        jsonarray::forEachSlice(array.size(), decodeSlice);
    else
        decodeSlice(0, array.size());
    out.clear();
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!items[std::size_t(i)]) {
            // The first decoding carried no path, which saves building one for each element.
            // Decoding the faulty one again with its path gives the full error, and relies on the
            // codec failing the same way for the same value.
            reader.failWith(JsonCodec<T>::decode(array.at(i), jsonIndexPath(reader.pathOf(key), i)).error());
            return;
        }
        out.push_back(std::move(*items[std::size_t(i)]));
    }
}

// A repeated key keeps its first entry, so that every archive read satisfies the one-per-key rule.
template <class T, class Key, class KeyOf>
QList<T> firstPerKey(QList<T> list, KeyOf keyOf)
{
    // The list is compacted in place. For keys A, B, A, C the second A is skipped, C moves from
    // index 2 + 1 to 2, and the list shrinks to three. Order is kept, and the kept index never
    // passes the read index.
    QSet<Key> seen;
    seen.reserve(list.size());
    qsizetype kept = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (seen.contains(keyOf(list.at(i))))
            continue;
        seen.insert(keyOf(list.at(i)));
        // Until the first duplicate both indexes are equal, and the check avoids moving a record
        // onto itself.
        if (kept != i)
            list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
    return list;
}

// The dates come as one flat array, id and date by turns: [id1, date1, id2, date2]. Unlike in the
// record lists, a repeated id takes its last date, since inserting into the hash replaces the
// earlier one.
Decoded<QHash<QUuid, Date>> decodeReleaseDates(const QJsonValue& value, const QString& path)
{
    if (!value.isArray())
        return decodeFailure(path, QStringLiteral("expected an array"));
    const QJsonArray array = value.toArray();
    // An even size guarantees that index i + 1 exists in the loop below.
    if (array.size() % 2 != 0)
        return decodeFailure(path, QStringLiteral("expected pairs of a note id and a date"));
    QHash<QUuid, Date> dates;
    dates.reserve(array.size() / 2);
    for (qsizetype i = 0; i < array.size(); i += 2) {
        auto id = JsonCodec<QUuid>::decode(array.at(i), jsonIndexPath(path, i));
        if (!id)
            return std::unexpected(id.error());
        auto date = JsonCodec<Date>::decode(array.at(i + 1), jsonIndexPath(path, i + 1));
        if (!date)
            return std::unexpected(date.error());
        dates.insert(*id, *date);
    }
    return dates;
}

QJsonArray encodeReleaseDates(const QHash<QUuid, Date>& dates)
{
    std::vector<QUuid> ids(dates.keyBegin(), dates.keyEnd());
    // A QHash has no dependable iteration order, so the ids are sorted to make the output
    // repeatable.
    std::sort(ids.begin(), ids.end(), uuidTextLess);
    QJsonArray array;
    for (const QUuid& id : ids) {
        array.append(JsonCodec<QUuid>::encode(id));
        array.append(JsonCodec<Date>::encode(dates.value(id)));
    }
    return array;
}

// Any fault inside the previews only loses the previews.
QMap<QString, NoteTopicPreview> decodePreviewsLeniently(const QJsonObject& archive)
{
    const QJsonValue value = archive.value(u"topicPreviews");
    if (value.isNull() || value.isUndefined())
        return {};
    // The error is thrown away, so no path is needed for it.
    auto previews = JsonCodec<QMap<QString, NoteTopicPreview>>::decode(value, jsonNoPath());
    return previews ? std::move(*previews) : QMap<QString, NoteTopicPreview>();
}

void addTitles(QHash<QString, QString>& titles, const QString& label)
{
    const TopicForms forms = topicForms(label);
    // The first label with a given key sets the title; later spellings of the same key are
    // ignored, as are labels whose key is empty.
    if (!forms.key.isEmpty() && !titles.contains(forms.key))
        titles.insert(forms.key, forms.normalized);
}

} // namespace

const NoteRelationshipArchive& NoteRelationshipArchive::empty()
{
    // Built once on first use, which C++ makes thread-safe, and shared by all callers, so the
    // reference stays valid until program exit.
    static const NoteRelationshipArchive archive;
    return archive;
}

Decoded<NoteRelationshipArchive> NoteRelationshipArchive::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    NoteRelationshipArchive archive;
    readRecordList(*reader, u"profiles", archive.profiles);
    readRecordList(*reader, u"relationships", archive.relationships);
    readRecordList(*reader, u"archivedSources", archive.archivedSources);
    // The dates are decoded only while no fault has been found, so an error from them cannot take
    // the place of an earlier one.
    if (reader->ok() && reader->has(u"archivedSourceDeletionDates")) {
        auto dates = decodeReleaseDates(reader->object().value(u"archivedSourceDeletionDates"),
                                        reader->pathOf(u"archivedSourceDeletionDates"));
        if (dates)
            archive.archivedSourceDeletionDates = std::move(*dates);
        else
            reader->failWith(dates.error());
    }
    reader->withDefault(u"processedMilestone", archive.processedMilestone, qint64(0));
    reader->withDefault(u"updatedAt", archive.updatedAt, kDistantPast);
    if (!reader->ok())
        return std::unexpected(*reader->error());
    archive.topicPreviews = decodePreviewsLeniently(reader->object());
    archive.profiles = firstPerKey<NoteRelationshipProfile, QUuid>(
        std::move(archive.profiles), [](const NoteRelationshipProfile& p) { return p.noteID; });
    // Missing ids were already made from the pair when each record was decoded, so two records
    // without an id for the same two notes, in either order, count as duplicates here.
    archive.relationships = firstPerKey<NoteRelationship, QString>(std::move(archive.relationships),
                                                                  [](const NoteRelationship& r) { return r.id; });
    archive.archivedSources = firstPerKey<NoteRelationshipArchivedSource, QUuid>(
        std::move(archive.archivedSources), [](const NoteRelationshipArchivedSource& s) { return s.noteID; });
    return archive;
}

QJsonValue NoteRelationshipArchive::toJson() const
{
    QJsonObject object = JsonWriter()
                             .put(QStringLiteral("profiles"), profiles)
                             .put(QStringLiteral("relationships"), relationships)
                             .put(QStringLiteral("archivedSources"), archivedSources)
                             .put(QStringLiteral("topicPreviews"), topicPreviews)
                             .put(QStringLiteral("processedMilestone"), processedMilestone)
                             .put(QStringLiteral("updatedAt"), updatedAt)
                             .object();
    // The dates need their own pair encoding, so they are added to the object after the writer has
    // finished.
    object.insert(QStringLiteral("archivedSourceDeletionDates"), encodeReleaseDates(archivedSourceDeletionDates));
    return object;
}

Decoded<NoteRelationshipArchive> NoteRelationshipArchive::fromDocument(const QByteArray& bytes)
{
    return decodeJson<NoteRelationshipArchive>(bytes);
}

QByteArray NoteRelationshipArchive::toDocument() const
{
    return writeRelationshipArchiveText(*this);
}

QHash<QString, QString> NoteRelationshipArchive::collectTopicTitles(const NoteRelationshipArchive& archive)
{
    QHash<QString, QString> titles;
    // Labels repeat heavily; a label met before adds nothing.
    QSet<QString> seen;
    const auto add = [&](const QString& label) {
        if (seen.contains(label))
            return;
        seen.insert(label);
        addTitles(titles, label);
    };
    // Profiles go before relationships, so where both spell a topic differently under one key, the
    // profile's spelling becomes the title.
    for (const NoteRelationshipProfile& profile : archive.profiles)
        for (const QString& label : profile.topics)
            add(label);
    for (const NoteRelationship& relationship : archive.relationships)
        add(relationship.topic);
    return titles;
}

} // namespace pinwharf
