/*
 * Reads and writes the short reference a merged note keeps to a source note; `finish` delivers
 * either the filled value or the error.
 */
#include "model/NoteOriginalSource.h"

namespace pinwharf {

Decoded<NoteOriginalSource> NoteOriginalSource::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    NoteOriginalSource s;
    // The id is required, unlike an attachment's: an invented one would no longer point to the
    // source note.
    r->required(u"id", s.id);
    r->required(u"title", s.title);
    r->required(u"createdAt", s.createdAt);
    r->optional(u"personalInferenceScope", s.personalInferenceScope);
    return r->finish(std::move(s));
}

QJsonValue NoteOriginalSource::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("title"), title)
        .put(QStringLiteral("createdAt"), createdAt)
        .put(QStringLiteral("personalInferenceScope"), personalInferenceScope)
        .object();
}

} // namespace pinwharf
