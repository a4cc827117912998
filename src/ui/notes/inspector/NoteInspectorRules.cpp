/*
 * Pure rules that turn notes, collections and matches into what the inspector shows. They keep no
 * state and read the data from their arguments, so the same input gives the same answer as long as
 * the passed callback and source do. The count from relatedNotesEligibleCount is meant to be
 * passed to inspectorRelatedNotes, which uses it to decide whether the source is asked at all.
 */
#include "ui/notes/inspector/NoteInspectorRules.h"

#include "platform/AppLanguage.h"
#include "ui/root/RootServices.h"

#include <QtCore/QSet>

namespace pinwharf {

qsizetype relatedNotesEligibleCount(const QList<NoteRecord>& notes,
                                    const std::function<QString(const NoteRecord&)>& plainText)
{
    // Counting ids in a set keeps a note from counting twice when it is both in the list and named
    // as a source of a merged note.
    QSet<QUuid> ids;
    ids.reserve(notes.size());
    for (const NoteRecord& note : notes) {
        // The merged note itself is left out and its sources are added below: one titled note plus
        // one merged from three gives 1 + 3 = 4.
        if (!note.originalSources.isEmpty())
            continue;
        // Without a plainText callback, a note with a blank title does not count.
        if (!note.title.trimmed().isEmpty() || (plainText && !plainText(note).trimmed().isEmpty()))
            ids.insert(note.id);
    }
    for (const NoteRecord& note : notes)
        for (const NoteOriginalSource& source : note.originalSources)
            ids.insert(source.id);
    return ids.size();
}

QList<NoteRelationshipMatch> inspectorRelatedNotes(const QUuid& noteID, const QList<NoteRecord>& notes,
                                                   qsizetype eligibleCount, const RelatedNotesSource& source)
{
    // With 29 the source is not even asked; 30 is the first count that reaches it.
    if (eligibleCount < kRelatedNotesThreshold)
        return {};
    QList<NoteRelationshipMatch> matches = source.findMatches(noteID, notes, kRelatedNotesLimit);
    // The source promises the limit; an engine that gives more still shows five.
    if (matches.size() > kRelatedNotesLimit)
        matches.resize(kRelatedNotesLimit);
    return matches;
}

QList<DailyTopicCollection> inspectorCollections(const NoteRecord& note,
                                                 const QList<DailyTopicCollection>& collections)
{
    QList<DailyTopicCollection> out;
    for (const DailyTopicCollection& collection : collections) {
        const bool inferred = collection.inferredNoteIDs.contains(note.id);
        // Memberships are optional, and a note without them can still match through the inferred
        // ids. A collection that matches both ways is added once.
        const bool member = note.collectionMemberships && note.collectionMemberships->contains(collection.id);
        if (inferred || member)
            out.append(collection);
    }
    return out;
}

QString relatedNoteTitle(const NoteRecord& note)
{
    return note.title.isEmpty() ? L(QStringLiteral("未命名随手记")) : note.title;
}

QString sourceKindText(MemorySourceKind kind)
{
    switch (kind) {
    case MemorySourceKind::text: return L(QStringLiteral("文字"));
    case MemorySourceKind::screenshot: return L(QStringLiteral("截图"));
    case MemorySourceKind::voice: return L(QStringLiteral("语音"));
    }
    return {};
}

QString creationSourceText(const NoteRecord& note)
{
    // A stored source wins over the older-style flag below: `mac` gives "电脑" even when
    // wasCreatedByAgent is true.
    if (note.creationSource) {
        switch (*note.creationSource) {
        case NoteCreationSource::iPhone: return QStringLiteral("iPhone");
        case NoteCreationSource::mac: return L(QStringLiteral("电脑"));
        case NoteCreationSource::agent: return QStringLiteral("Agent");
        }
    }
    if (note.wasCreatedByAgent.value_or(false))
        return QStringLiteral("Agent");
    return L(QStringLiteral("未知"));
}

std::optional<ArticleSourceLink> articleSourceLink(const NoteRecord& note)
{
    if (!note.articleImport)
        return std::nullopt;
    const QUrl& url = note.articleImport->sourceURL;
    const QString host = url.host();
    return ArticleSourceLink{host.isEmpty() ? url.toString() : host, url};
}

} // namespace pinwharf
