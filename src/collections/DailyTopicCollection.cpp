/*
 * Builds the topic collections shown to the user and the text that passes one on to an agent.
 * `makeCollections` does the building from notes and an archive; the `makeCurrentCollections`
 * overloads feed it from the stores. Nothing is cached here, so each call works on what the stores
 * hold at that moment. `makeAgentPrompt` then joins a collection's title and id with the notes the
 * caller passes, which are not checked against `noteIDs`.
 */
#include "collections/DailyTopicCollection.h"

#include "collections/CollectionHandoffStore.h"
#include "model/Hashing.h"
#include "platform/AppLanguage.h"
#include "platform/Json.h"
#include "platform/Placeholders.h"
#include "relationships/RelationshipOrderings.h"
#include "relationships/RelationshipSignatures.h"
#include "relationships/TopicCollections.h"
#include "relationships/store/NoteRelationshipStore.h"
#include "storage/NoteStore.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

namespace pinwharf {

size_t qHash(const DailyTopicCollection& c, size_t seed)
{
    // The hash of a `QSet` does not depend on iteration order, so equal collections hash alike
    // however their id sets were filled.
    return RecordHasher(seed)
        .add(c.id, c.title, qHash(c.noteIDs), qHash(c.inferredNoteIDs), c.preview, c.lastModifiedAt)
        .result();
}

QList<DailyTopicCollection> DailyTopicCollection::makeCollections(const QList<NoteRecord>& notes,
                                                                  const NoteRelationshipArchive& archive,
                                                                  bool includeTutorialDemo, qsizetype limit, bool all)
{
    // Filled by `buildTopicCollections` and read below with the same index as `topics`:
    // `carriers[i]` must hold the profiles of `topics[i]`, or previews would be checked against
    // another topic's signature.
    QList<QList<const NoteRelationshipProfile*>> carriers;
    const QList<NoteTopicCollection> topics =
        buildTopicCollections(archive, notes, includeTutorialDemo, true, &carriers);
    // With three topics, a limit of 10 gives 3 and a limit of -1 gives 0; `all` ignores the limit.
    const qsizetype count = all ? topics.size() : std::clamp<qsizetype>(limit, 0, topics.size());
    QList<DailyTopicCollection> collections;
    collections.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const NoteTopicCollection& topic = topics[i];
        DailyTopicCollection collection{.id = topic.id,
                                        .title = topic.title,
                                        .noteIDs = topic.noteIDs,
                                        .inferredNoteIDs = topic.inferredNoteIDs,
                                        .preview = std::nullopt,
                                        .lastModifiedAt = topic.latestNote.displayDate()};
        // A preview whose signature no longer matches the current profiles is left out of the
        // collection but stays in the archive.
        const auto preview = archive.topicPreviews.constFind(topic.id);
        if (preview != archive.topicPreviews.cend()
            && preview->sourceSignature == makeProfilesSignatureOf(carriers[i]))
            collection.preview = preview->text;
        collections.push_back(std::move(collection));
    }
    return collections;
}

QList<DailyTopicCollection> DailyTopicCollection::makeCurrentCollections(const NoteStore& notes,
                                                                         const NoteRelationshipStore& relationships,
                                                                         qsizetype limit, bool all)
{
    return makeCollections(notes.notes(), relationships.archive(), false, limit, all);
}

QList<DailyTopicCollection> DailyTopicCollection::makeCurrentCollections(qsizetype limit, bool all)
{
    return makeCurrentCollections(NoteStore::shared(), NoteRelationshipStore::shared(), limit, all);
}

bool collectionNoteOrder(const NoteRecord& a, const NoteRecord& b)
{
    const Date da = a.displayDate();
    const Date db = b.displayDate();
    if (da != db)
        return da > db;
    // The swapped arguments put the greater id first. Two records with the same date and id
    // compare false both ways, as a sort's strict ordering requires.
    return uuidTextLess(b.id, a.id);
}

// A slash inside the id is encoded as well, so the id stays one path segment: "a/b" ends the link
// as "a%2Fb".
QString collectionProjectLink(const QString& collectionID)
{
    // Qt keeps exactly the unreserved characters and writes upper-case hex.
    return QStringLiteral("penrill://project/") + QString::fromLatin1(QUrl::toPercentEncoding(collectionID));
}

QString DailyTopicCollection::makeAgentPrompt(const QList<NoteRecord>& notes,
                                              const CollectionHandoffStore& handoffs) const
{
    // Optional parts are appended only when they have something to say, so the final join leaves
    // no empty section between blank lines.
    QStringList sections;
    sections << fillPlaceholders(L(QStringLiteral("@文珞，请协助处理合集「%@」。")), {title});
    sections << L(QStringLiteral("请结合合集笔记与上次进度，梳理已经完成的事和当前卡点，给出接下来可以做的具体步骤。"
                                 "附上支持判断的笔记引用，再整理成一段可保存为随手记的交接摘要。"));
    if (!isDebugCollectionKey(id))
        sections << fillPlaceholders(
            L(QStringLiteral("项目引用：%@。我明确要保存时，请用 save_note 的 project_ref 写入这个项目，并用 "
                             "project_progress 记录进度。")),
            {collectionProjectLink(id)});
    if (const std::optional<ProjectHandoff> handoff = handoffs.resolveLatestHandoff(id, notes)) {
        QStringList lines;
        // These pointers lead into `handoff`, so they must not outlive this `if` block.
        const std::pair<const char16_t*, const QString*> parts[] = {
            {u"已完成", &handoff->completed}, {u"当前卡点", &handoff->blocker}, {u"下一步", &handoff->nextStep}};
        for (const auto& [label, value] : parts)
            if (!value->isEmpty())
                lines << L(QString::fromUtf16(label)) + QStringLiteral(" \u2014 ") + *value;
        // The heading goes in last, once a line exists: a handoff with just `nextStep` set gives
        // the heading and one line, one with all three texts empty adds no section.
        if (!lines.isEmpty()) {
            lines.prepend(L(QStringLiteral("上次进度")));
            sections << lines.join(QLatin1Char('\n'));
        }
    }
    // Without notes the request to read them by id is dropped, since it would end in an empty
    // list.
    if (!notes.isEmpty()) {
        QStringList ids;
        ids.reserve(notes.size());
        for (const NoteRecord& note : notes)
            ids << uuidString(note.id);
        sections << fillPlaceholders(L(QStringLiteral("请用文珞插件按这些笔记 ID 读取原文：%@")),
                                     {ids.join(QStringLiteral(", "))});
    }
    return sections.join(QStringLiteral("\n\n"));
}

QString DailyTopicCollection::makeAgentPrompt(const QList<NoteRecord>& notes) const
{
    return makeAgentPrompt(notes, CollectionHandoffStore::shared());
}

} // namespace pinwharf
