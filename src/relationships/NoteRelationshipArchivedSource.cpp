/*
 * Reads and writes the archived copy of a merged note as JSON, and defines when two copies are
 * equal and how they hash. Reading and writing use the same eight keys, so what toJson writes has
 * each key that fromJson requires. Equality and hashing cover the same fields and must change
 * together.
 */
#include "relationships/NoteRelationshipArchivedSource.h"

#include "platform/Characters.h"

namespace pinwharf {

Decoded<NoteRelationshipArchivedSource> NoteRelationshipArchivedSource::fromJson(const QJsonValue& value,
                                                                                 const QString& path)
{
    auto reader = JsonReader::open(value, path);
    // A value that cannot be opened ends the read here, before a field is touched, and its error
    // is passed on.
    if (!reader)
        return std::unexpected(reader.error());
    NoteRelationshipArchivedSource s;
    reader->required(u"noteID", s.noteID);
    reader->required(u"title", s.title);
    reader->required(u"content", s.content);
    reader->required(u"tags", s.tags);
    reader->required(u"createdAt", s.createdAt);
    reader->required(u"updatedAt", s.updatedAt);
    reader->required(u"containerNoteID", s.containerNoteID);
    reader->required(u"archivedAt", s.archivedAt);
    return reader->finish(std::move(s));
}

QJsonValue NoteRelationshipArchivedSource::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("noteID"), noteID)
        .put(QStringLiteral("title"), title)
        .put(QStringLiteral("content"), content)
        .put(QStringLiteral("tags"), tags)
        .put(QStringLiteral("createdAt"), createdAt)
        .put(QStringLiteral("updatedAt"), updatedAt)
        .put(QStringLiteral("containerNoteID"), containerNoteID)
        .put(QStringLiteral("archivedAt"), archivedAt)
        .object();
}

bool operator==(const NoteRelationshipArchivedSource& a, const NoteRelationshipArchivedSource& b)
{
    return a.noteID == b.noteID && canonicallyEqual(a.title, b.title) && canonicallyEqual(a.content, b.content)
        && canonicallyEqual(a.tags, b.tags) && a.createdAt == b.createdAt && a.updatedAt == b.updatedAt
        && a.containerNoteID == b.containerNoteID && a.archivedAt == b.archivedAt;
}

// Texts are hashed in canonical form because equality ignores differences in encoding: "é" as one
// code point and as "e" with a combining accent compare equal and so must hash equal.
size_t qHash(const NoteRelationshipArchivedSource& s, size_t seed)
{
    return RecordHasher(seed)
        .add(s.noteID, canonicalForm(s.title), canonicalForm(s.content), canonicalForm(s.tags), s.createdAt,
             s.updatedAt, s.containerNoteID, s.archivedAt)
        .result();
}

} // namespace pinwharf
