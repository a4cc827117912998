/*
 * Joins four reminder lists into an index without repeated ids, then walks the notes and adds at
 * most one row for each. A linked reminder comes before the note's own suggestion, and one set of
 * used ids covers both kinds of row. The rows follow the order of the notes.
 */
#include "ui/collections/CollectionReminder.h"

#include "platform/Json.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

namespace pinwharf {

QList<CollectionReminder> collectionReminders(const QList<NoteRecord>& notes, const CollectionReminderSources& sources)
{
    // The joined lists, one entry per id: the first occurrence is the one indexed.
    QList<const ReminderSummary*> indexed;
    // The index holds pointers into sources, which does not change during the call; the rows copy
    // what they keep.
    QSet<QString> indexedIDs;
    // The list order decides which copy counts: an id in both today and completed is taken from
    // today.
    for (const QList<ReminderSummary>* list : {&sources.all, &sources.today, &sources.upcomingThreeDays, &sources.completed})
        for (const ReminderSummary& reminder : *list)
            if (!indexedIDs.contains(reminder.id)) {
                indexedIDs.insert(reminder.id);
                indexed.append(&reminder);
            }

    QList<CollectionReminder> rows;
    QSet<QString> used;
    for (const NoteRecord& note : notes) {
        const ReminderSummary* found = nullptr;
        // An empty link would match every reminder without a sync id: it counts as none.
        if (note.locallyCreatedReminderID && !note.locallyCreatedReminderID->isEmpty()) {
            const QString& link = *note.locallyCreatedReminderID;
            for (const ReminderSummary* reminder : std::as_const(indexed))
                if (reminder->id == link || reminder->syncID == link) {
                    found = reminder;
                    break;
                }
        }
        if (found) {
            // Keyed by the reminder's id, not by the link: two notes that reach one reminder, one
            // by id and one by sync id, still give one row.
            if (!used.contains(found->id)) {
                used.insert(found->id);
                rows.append({found->id, found->title, found->dueDate ? std::optional<Date>(Date(*found->dueDate)) : std::nullopt,
                             found->isCompleted, false});
            }
            // Skips the suggestion even if the reminder already has its row from an earlier note.
            continue;
        }
        if (!note.pendingReminderSuggestion)
            continue;
        const QString id = QStringLiteral("suggestion-") + uuidString(note.id);
        // Reached when the same note occurs twice in the list.
        if (used.contains(id))
            continue;
        used.insert(id);
        const NoteReminderSuggestion& suggestion = *note.pendingReminderSuggestion;
        rows.append({id, suggestion.title,
                     suggestion.dueDate ? std::optional<Date>(Date(*suggestion.dueDate)) : std::nullopt, false, true});
    }
    return rows;
}

} // namespace pinwharf
