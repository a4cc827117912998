/*
 * Derives everything the detail page shows from plain values passed in, keeping no state between
 * calls. The notes are picked and sorted first, because the reminders, the memories and the
 * handoff are all looked up through that list. The header then needs the handoff and the final
 * counts, and the rows are flattened from the finished lists. The free functions can be called
 * alone, but those that take notes as "newest first" rely on the order `collectionNotes` gives.
 */
#include "ui/collections/DailyTopicCollectionContent.h"

#include "app/AppMessages.h"
#include "collections/CollectionHandoffStore.h"
#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Json.h"
#include "relationships/RelationshipOrderings.h"

#include <QtCore/QSet>

#include <algorithm>

namespace pinwharf {

namespace {

// All three conditions must hold; a project memory without a scope identifier belongs to no
// collection and is left out.
bool isThisProjectsAgentMemory(const PersonalMemoryItem& item, const QString& collectionID)
{
    return item.isAgentProjectMemory() && item.scope == PersonalMemoryScope::project && item.scopeIdentifier
        && *item.scopeIdentifier == collectionID;
}

// Only a truly empty title is replaced; one made of spaces is kept as it is.
QString untitledOr(const QString& title)
{
    return title.isEmpty() ? L(QStringLiteral("未命名随手记")) : title;
}

} // namespace

QList<NoteRecord> collectionNotes(const QList<NoteRecord>& notes, const DailyTopicCollection& collection)
{
    QList<NoteRecord> members;
    // Each note is tested once with an "or", so a note that is both inferred and a member by hand
    // still appears once. The memberships may be absent, hence the test before `contains`.
    for (const NoteRecord& note : notes)
        if (collection.inferredNoteIDs.contains(note.id)
            || (note.collectionMemberships && note.collectionMemberships->contains(collection.id)))
            members.append(note);
    std::stable_sort(members.begin(), members.end(), collectionNoteOrder);
    return members;
}

bool isNewerMemory(const PersonalMemoryItem& a, const PersonalMemoryItem& b)
{
    // The id breaks ties so that items with equal dates keep the same order whatever list order
    // they came in.
    if (Date(a.updatedAt) != Date(b.updatedAt))
        return Date(a.updatedAt) > Date(b.updatedAt);
    return uuidTextLess(a.id, b.id);
}

QList<PersonalMemoryItem> collectionMemoryItems(const QString& collectionID, const QList<NoteRecord>& notes,
                                                const CollectionMemorySources& memories, Date now)
{
    // A set makes the citation test below one lookup per cited id instead of a walk over all
    // notes.
    QSet<QUuid> noteIDs;
    noteIDs.reserve(notes.size());
    for (const NoteRecord& note : notes)
        noteIDs.insert(note.id);

    QList<PersonalMemoryItem> project;
    // Pending items are taken without asking whether they are in effect, since they still wait for
    // a decision; the profile's items must also pass `isInEffect(now)`.
    for (const PersonalMemoryItem& item : memories.pendingReviewItems)
        if (isThisProjectsAgentMemory(item, collectionID))
            project.append(item);
    for (const PersonalMemoryItem& item : memories.profileItems)
        if (isThisProjectsAgentMemory(item, collectionID) && item.isInEffect(now))
            project.append(item);

    QList<PersonalMemoryItem> citing;
    for (const PersonalMemoryItem& item : memories.activeMemoryItems) {
        // This project's agent memories were gathered above, and another project's must not slip
        // in just because they cite a note of this collection.
        if (item.isAgentProjectMemory())
            continue;
        if (std::any_of(item.sourceNoteIDs.cbegin(), item.sourceNoteIDs.cend(),
                        [&](const QUuid& id) { return noteIDs.contains(id); }))
            citing.append(item);
    }

    // The two groups are sorted apart and joined afterwards, so an agent memory stays ahead of a
    // citing one even when the citing one is newer.
    std::stable_sort(project.begin(), project.end(), isNewerMemory);
    std::stable_sort(citing.begin(), citing.end(), isNewerMemory);
    // Cutting after the sort keeps the newest. The minimum stops `resize` from growing a short
    // list with default items: 7 become 4, 2 stay 2.
    citing.resize(std::min<qsizetype>(citing.size(), 4));
    return project + citing;
}

bool isRemovableMember(const NoteRecord& note, const DailyTopicCollection& collection)
{
    // An inferred note is refused even when it also has a membership: dropping the membership
    // would leave it in the list through `inferredNoteIDs`.
    return !collection.inferredNoteIDs.contains(note.id) && note.collectionMemberships
        && note.collectionMemberships->contains(collection.id);
}

QString formatMetricValue(qint64 value)
{
    return AppLanguage::current().locale().toString(qlonglong(value));
}

// Expects `notes` newest first, because `notes.first()` is read as the newest one.
CollectionHeader makeCollectionHeader(const QList<NoteRecord>& notes, const std::optional<ProjectHandoff>& handoff,
                                      qsizetype reminderCount, qsizetype memoryCount)
{
    CollectionHeader header;
    header.title = L(handoff ? QStringLiteral("上次进度") : QStringLiteral("最近更新"));
    std::optional<Date> date;
    // A handoff wins even when some note is newer, so the date always belongs to the progress
    // shown under it.
    if (handoff)
        date = Date(handoff->updatedAt);
    else if (!notes.isEmpty())
        date = notes.first().displayDate();
    if (date)
        header.subtitle = fillArgument(L(QStringLiteral("更新于 %@")), formatLongDate(*date));
    // With a handoff the note line stays unset, even if all three handoff texts are empty. Empty
    // texts are skipped so that no label stands without a value.
    if (handoff) {
        if (!handoff->nextStep.isEmpty())
            header.nextStep = handoff->nextStep;
        if (!handoff->completed.isEmpty())
            header.lines.append({QStringLiteral("已完成"), handoff->completed});
        if (!handoff->blocker.isEmpty())
            header.lines.append({QStringLiteral("当前卡点"), handoff->blocker});
    } else if (!notes.isEmpty()) {
        header.noteLine = untitledOr(notes.first().title);
    }
    // The array order is the display order. Each count is passed both to the text lookup and to
    // the filling of the number.
    header.metrics = {
        CollectionMetric{notes.size(), QStringLiteral("随手记"), CollectionMetricTint::teal,
                         fillCount(L(QStringLiteral("%lld 条随手记"), notes.size()), notes.size())},
        CollectionMetric{reminderCount, QStringLiteral("提醒"), CollectionMetricTint::blue,
                         fillCount(L(QStringLiteral("%lld 条提醒"), reminderCount), reminderCount)},
        CollectionMetric{memoryCount, QStringLiteral("记忆"), CollectionMetricTint::pink,
                         fillCount(L(QStringLiteral("%lld 条记忆"), memoryCount), memoryCount)},
    };
    return header;
}

DailyTopicCollectionContent DailyTopicCollectionContent::make(const DailyTopicCollection& collection,
                                                              const QList<NoteRecord>& allNotes,
                                                              const CollectionReminderSources& reminders,
                                                              const CollectionMemorySources& memories,
                                                              const CollectionHandoffStore& handoffs, Date now)
{
    DailyTopicCollectionContent content;
    content.collection = collection;
    content.notes = collectionNotes(allNotes, collection);
    content.reminders = collectionReminders(content.notes, reminders);
    content.memoryItems = collectionMemoryItems(collection.id, content.notes, memories, now);
    content.handoff = handoffs.resolveLatestHandoff(collection.id, content.notes);
    // The memory count is taken after the cap: 2 agent memories and 9 citing ones give 6, which
    // matches the rows below.
    content.header = makeCollectionHeader(content.notes, content.handoff, content.reminders.size(),
                                          content.memoryItems.size());

    for (const PersonalMemoryItem& item : std::as_const(content.memoryItems)) {
        CollectionMemoryRow row;
        row.item = item;
        row.isAgentMemory = item.isAgentProjectMemory();
        row.isPending = item.reviewStatus == PersonalMemoryReviewStatus::pending;
        // The number covers all notes the memory cites, not just this collection's: a memory
        // citing 5 notes, one of them here, says 5.
        if (!row.isAgentMemory)
            row.sourceText = fillCount(L(QStringLiteral("来自 %lld 条随手记"), item.sourceNoteIDs.size()), item.sourceNoteIDs.size());
        // A plain row never folds open, even when its item has a detail.
        row.isExpandable = row.isAgentMemory && (row.isPending || !item.detail.isEmpty());
        content.memoryRows.append(std::move(row));
    }
    for (const NoteRecord& note : std::as_const(content.notes))
        content.noteRows.append({note.id, untitledOr(note.title), formatLongDate(note.displayDate()),
                                 isRemovableMember(note, collection)});
    return content;
}

} // namespace pinwharf
