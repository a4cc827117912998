/*
 * Builds the editor stamp for AI and user edits and converts it to and from JSON. The two
 * factories set the kind themselves and take the date from the caller; neither makes an `mcp`
 * editor. Both encoders share one field template, so a field added there reaches both.
 */
#include "model/NoteContentEditor.h"

namespace pinwharf {

NoteContentEditor NoteContentEditor::makeAIEditor(const QString& name, Date date)
{
    const QString trimmed = name.trimmed();
    NoteContentEditor e;
    e.kind = NoteContentEditorKind::ai;
    // A name of spaces alone counts as blank here, because the test looks at the trimmed text.
    if (trimmed.isEmpty()) {
        e.displayName = QStringLiteral("AI");
    } else {
        e.displayName = trimmed;
        e.identifier = trimmed;
    }
    e.editedAt = date;
    return e;
}

NoteContentEditor NoteContentEditor::makeUserEditor(Date date)
{
    NoteContentEditor e;
    e.kind = NoteContentEditorKind::user;
    e.displayName = QStringLiteral("User");
    e.editedAt = date;
    return e;
}

Decoded<NoteContentEditor> NoteContentEditor::fromJson(const QJsonValue& value, const QString& path)
{
    auto r = JsonReader::open(value, path);
    if (!r)
        return std::unexpected(r.error());
    NoteContentEditor e;
    r->required(u"kind", e.kind);
    // Names are taken as stored: the trimming and the "AI" fallback of `makeAIEditor` are not
    // applied again when reading.
    r->required(u"displayName", e.displayName);
    r->optional(u"identifier", e.identifier);
    r->required(u"editedAt", e.editedAt);
    return r->finish(std::move(e));
}

template <class W>
void putNoteContentEditorFields(W& w, const NoteContentEditor& r)
{
    w.put(QStringLiteral("kind"), r.kind)
        .put(QStringLiteral("displayName"), r.displayName)
        .put(QStringLiteral("identifier"), r.identifier)
        .put(QStringLiteral("editedAt"), r.editedAt);
}

QJsonValue NoteContentEditor::toJson() const
{
    JsonWriter w;
    putNoteContentEditorFields(w, *this);
    return w.object();
}

void NoteContentEditor::writeJson(JsonText& out) const
{
    JsonObjectText w(out);
    putNoteContentEditorFields(w, *this);
    w.finish();
}

} // namespace pinwharf
