/*
 * Reads and writes a topic preview as a JSON object and compares two previews, with an absent text
 * kept distinct from an empty one.
 */
#include "relationships/NoteTopicPreview.h"

#include "platform/Characters.h"

namespace pinwharf {

Decoded<NoteTopicPreview> NoteTopicPreview::fromJson(const QJsonValue& value, const QString& path)
{
    auto reader = JsonReader::open(value, path);
    if (!reader)
        return std::unexpected(reader.error());
    NoteTopicPreview p;
    reader->required(u"sourceSignature", p.sourceSignature);
    reader->optional(u"text", p.text);
    reader->required(u"generatedAt", p.generatedAt);
    return reader->finish(std::move(p));
}

QJsonValue NoteTopicPreview::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("sourceSignature"), sourceSignature)
        .put(QStringLiteral("text"), text)
        .put(QStringLiteral("generatedAt"), generatedAt)
        .object();
}

bool operator==(const NoteTopicPreview& a, const NoteTopicPreview& b)
{
    // Once both sides agree on having a text, a present `a.text` means both can be dereferenced;
    // two absent texts count as equal.
    return canonicallyEqual(a.sourceSignature, b.sourceSignature) && a.text.has_value() == b.text.has_value()
        && (!a.text || canonicallyEqual(*a.text, *b.text)) && a.generatedAt == b.generatedAt;
}

} // namespace pinwharf
