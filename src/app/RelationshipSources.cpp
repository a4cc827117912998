/*
 * Turns note records into the inputs for relationships in two steps. The first filters the notes
 * and pairs the rest with their trimmed plain text, gathering the ids of merged sources on the
 * way. The second joins those pairs with archived inputs, drops entries that hold a credential,
 * settles duplicates by date and sorts. Neither step keeps state between calls.
 */
#include "app/RelationshipSources.h"

#include "ai/service/SensitiveContentPolicy.h"
#include "platform/Parallel.h"
#include "relationships/RelationshipOrderings.h"
#include "storage/NoteBodyText.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace pinwharf {

RelationshipSources collectRelationshipSources(const QList<NoteRecord>& notes, const QHash<QUuid, QString>& plainTexts)
{
    RelationshipSources out;
    out.pairs.reserve(notes.size());
    for (const NoteRecord& note : notes) {
        // Runs before the filter below, so a merged note still reports its sources although it
        // gives no pair itself.
        for (const auto& source : note.originalSources)
            out.mergedSourceIDs.insert(source.id);
        if (!note.originalSources.isEmpty() || note.isTutorialDemo
            || note.lastContentEditor.kind == NoteContentEditorKind::ai)
            continue;
        const auto cached = plainTexts.constFind(note.id);
        // A cached text counts even when it is empty; the body is converted only for an id the
        // cache lacks.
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
    // The credential check and the signature cost most of the pass at 10,000 notes: they run on several
    // threads, each into its own place, so the order stays the order given.
    std::vector<std::optional<NoteRelationshipInput>> joined(size_t(pairs.size() + archived.size()));
    // A slot left empty marks an input that was left out. With 3 pairs and 2 archived inputs,
    // indexes 0 to 2 read the pairs, and 3 and 4 read `archived` at 0 and 1.
    forEachSlice(qsizetype(joined.size()), 64, [&](qsizetype first, qsizetype last) {
        for (qsizetype i = first; i < last; ++i) {
            if (i < pairs.size()) {
                const RelationshipSourcePair& pair = pairs.at(i);
                if (!SensitiveContentPolicy::holdsCredential(pair.title, pair.plainText))
                    joined[size_t(i)] =
                        makeNoteRelationshipInput(pair.noteID, pair.title, pair.plainText, pair.tags, pair.displayDate);
            } else {
                const NoteRelationshipInput& input = archived.at(i - pairs.size());
                if (!SensitiveContentPolicy::holdsCredential(input.title, input.content))
                    joined[size_t(i)] = input;
            }
        }
    });

    // Where each id's kept input lies in `joined`.
    QHash<QUuid, size_t> kept;
    kept.reserve(qsizetype(joined.size()));
    for (size_t i = 0; i < joined.size(); ++i) {
        if (!joined[i])
            continue;
        const auto at = kept.find(joined[i]->id);
        if (at == kept.end())
            kept.insert(joined[i]->id, i);
        else if (joined[i]->updatedAt >= joined[*at]->updatedAt)
            *at = i;
    }
    QList<NoteRelationshipInput> out;
    out.reserve(kept.size());
    // Each slot is moved from once, since an id holds one index. Hash order is arbitrary, hence
    // the sort below.
    for (const size_t i : std::as_const(kept))
        out.append(std::move(*joined[i]));
    // Ordered by the id's text; the ids are unique.
    std::sort(out.begin(), out.end(),
              [](const NoteRelationshipInput& a, const NoteRelationshipInput& b) { return uuidTextLess(a.id, b.id); });
    return out;
}

} // namespace pinwharf
