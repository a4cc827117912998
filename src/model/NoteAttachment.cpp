/*
 * Decodes an attachment from JSON, encodes it as a JSON value or straight to text, and recognises
 * quick-capture images by content type and file name. Both encoders pass their writer to one field
 * template, so their keys and their choice between path and bytes cannot drift apart.
 */
#include "model/NoteAttachment.h"

namespace pinwharf {

bool NoteAttachment::containsQuickCaptureImage(const QList<NoteAttachment>& attachments)
{
    static const QString prefixes[] = {QStringLiteral("速珞笺-"), QStringLiteral("速珞箋-"), QStringLiteral("Brisknib-")};
    for (const NoteAttachment& a : attachments) {
        if (!a.contentType.startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
            continue;
        for (const QString& prefix : prefixes)
            if (a.filename.startsWith(prefix))
                return true;
    }
    return false;
}

Decoded<NoteAttachment> NoteAttachment::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    NoteAttachment a;
    std::optional<QUuid> id;
    // A missing id leaves the random one from the default initializer, so reading the same text
    // twice then gives two unequal attachments.
    r->optional(u"id", id);
    if (id)
        a.id = *id;
    r->required(u"filename", a.filename);
    r->required(u"contentType", a.contentType);
    r->withDefault(u"data", a.data, QByteArray());
    r->optional(u"storagePath", a.storagePath);
    return r->finish(std::move(a));
}

template <class W>
void putNoteAttachmentFields(W& w, const NoteAttachment& a)
{
    w.put(QStringLiteral("id"), a.id).put(QStringLiteral("filename"), a.filename).put(QStringLiteral("contentType"), a.contentType);
    // The path wins even while `data` still holds bytes: those bytes are not written, and reading
    // the JSON back gives empty `data`.
    if (a.storagePath)
        w.put(QStringLiteral("storagePath"), *a.storagePath);
    else
        w.put(QStringLiteral("data"), a.data);
}

QJsonValue NoteAttachment::toJson() const
{
    JsonWriter w;
    putNoteAttachmentFields(w, *this);
    return w.object();
}

void NoteAttachment::writeJson(JsonText& out) const
{
    JsonObjectText w(out);
    putNoteAttachmentFields(w, *this);
    w.finish();
}

} // namespace pinwharf
