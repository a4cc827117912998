/*
 * Converts a clipboard record to and from JSON under the same nine keys. Reading needs id, kind
 * and createdAt; the content fields may be absent, so a text entry can leave out its image and
 * file parts. A key renamed on one side alone would break the round trip.
 */
#include "model/ClipboardHistoryItem.h"

namespace pinwharf {

Decoded<ClipboardHistoryItem> ClipboardHistoryItem::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    ClipboardHistoryItem i;
    r->required(u"id", i.id);
    r->required(u"kind", i.kind);
    r->optional(u"text", i.text);
    r->optional(u"imageData", i.imageData);
    r->optional(u"fileData", i.fileData);
    r->optional(u"filePath", i.filePath);
    r->optional(u"fileName", i.fileName);
    r->optional(u"fileContentType", i.fileContentType);
    r->required(u"createdAt", i.createdAt);
    // The reads above are not tested one by one; the outcome of the decode is what finish returns.
    return r->finish(std::move(i));
}

QJsonValue ClipboardHistoryItem::toJson() const
{
    return JsonWriter()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("kind"), kind)
        .put(QStringLiteral("text"), text)
        .put(QStringLiteral("imageData"), imageData)
        .put(QStringLiteral("fileData"), fileData)
        .put(QStringLiteral("filePath"), filePath)
        .put(QStringLiteral("fileName"), fileName)
        .put(QStringLiteral("fileContentType"), fileContentType)
        .put(QStringLiteral("createdAt"), createdAt)
        .object();
}

} // namespace pinwharf
