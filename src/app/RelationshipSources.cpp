#include "app/RelationshipSources.h"

#include "ai/service/SensitiveContentPolicy.h"
#include "relationships/RelationshipOrderings.h"
#include "storage/NoteBodyText.h"

#include <algorithm>

namespace pinwharf {

RelationshipSources collectRelationshipSources(const QList<NoteRecord>& notes, const QHash<QUuid, QString>& plainTexts)
{
    RelationshipSources out;
    out.pairs.reserve(notes.size());
    for (const NoteRecord& note : notes) {
        for (const auto& source : note.originalSources)
            out.mergedSourceIDs.insert(source.id);
        if (!note.originalSources.isEmpty() || note.isTutorialDemo
            || note.lastContentEditor.kind == NoteContentEditorKind::ai)
            continue;
        const auto cached = plainTexts.constFind(note.id);
        const QString text =
            (cached != plainTexts.cend() ? *cached : notebody::plainText(note.richTextData)).trimmed();
        if (text.isEmpty() && note.title.trimmed().isEmpty())
            continue;
        out.pairs.append({note, text});
    }
    return out;
}

QList<NoteRelationshipInput> buildRelationshipInputs(const QList<RelationshipSourcePair>& pairs,
                                                     const QList<NoteRelationshipInput>& archived)
{
    QList<NoteRelationshipInput> joined;
    for (const auto& pair : pairs)
        if (!SensitiveContentPolicy::holdsCredential(pair.note.title, pair.plainText))
            joined.append(makeNoteRelationshipInput(pair.note, pair.plainText));
    for (const auto& input : archived)
        if (!SensitiveContentPolicy::holdsCredential(input.title, input.content))
            joined.append(input);

    QHash<QUuid, NoteRelationshipInput> kept;
    for (const auto& input : joined) {
        const auto at = kept.find(input.id);
        if (at == kept.end())
            kept.insert(input.id, input);
        else if (input.updatedAt >= at->updatedAt)
            *at = input;
    }
    // Ordered by the id's text; the ids are unique, keys of `kept`.
    QList<NoteRelationshipInput> out = kept.values();
    std::sort(out.begin(), out.end(),
              [](const NoteRelationshipInput& a, const NoteRelationshipInput& b) { return uuidTextLess(a.id, b.id); });
    return out;
}

} // namespace pinwharf
