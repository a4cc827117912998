/*
 * Turns a note's profile into a JSON object and back, and gives it an equality and a hash that
 * agree on canonically equivalent texts. Reading and writing share the same five keys, so a key
 * renamed in one function has to be renamed in the other.
 */
#include "relationships/NoteRelationshipProfile.h"

#include "platform/Characters.h"

namespace pinwharf {

Decoded<NoteRelationshipProfile> NoteRelationshipProfile::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    NoteRelationshipProfile p;
    reader->required(u"noteID", p.noteID);
    reader->required(u"contentSignature", p.contentSignature);
    reader->required(u"summary", p.summary);
    reader->required(u"topics", p.topics);
    reader->required(u"generatedAt", p.generatedAt);
    return reader->finish(std::move(p));
}

QJsonValue NoteRelationshipProfile::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("noteID"), noteID)
        .put(QStringLiteral("contentSignature"), contentSignature)
        .put(QStringLiteral("summary"), summary)
        .put(QStringLiteral("topics"), topics)
        .put(QStringLiteral("generatedAt"), generatedAt)
        .object();
}

bool operator==(const NoteRelationshipProfile& a, const NoteRelationshipProfile& b)
{
    return a.noteID == b.noteID && canonicallyEqual(a.contentSignature, b.contentSignature)
        && canonicallyEqual(a.summary, b.summary) && canonicallyEqual(a.topics, b.topics)
        && a.generatedAt == b.generatedAt;
}

size_t qHash(const NoteRelationshipProfile& p, size_t seed)
{
    // Equal profiles must hash equal, so the texts enter in canonical form: "é" as one code point
    // and as e plus U+0301 compare equal and have to give one hash.
    return RecordHasher(seed)
        .add(p.noteID, canonicalForm(p.contentSignature), canonicalForm(p.summary), canonicalForm(p.topics),
             p.generatedAt)
        .result();
}

} // namespace pinwharf
