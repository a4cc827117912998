#pragma once

#include "model/NoteRecord.h"
#include "model/ReminderRecords.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace pinwharf {

/// One row of a collection's reminders card: a reminder linked to one of its notes, or the reminder the AI
/// proposed for a note that has none yet.
struct CollectionReminder {
    /// The reminder's id, or "suggestion-" + the note's upper-case id for a proposal.
    QString id;
    QString title;
    std::optional<Date> dueDate;
    bool isCompleted = false;
    bool isSuggestion = false;

    friend bool operator==(const CollectionReminder&, const CollectionReminder&) = default;
};

/// The reminder lists the app model publishes, in the order they are joined.
struct CollectionReminderSources {
    QList<ReminderSummary> all;
    QList<ReminderSummary> today;
    QList<ReminderSummary> upcomingThreeDays;
    QList<ReminderSummary> completed;
};

/// The rows of `notes` (the collection's notes, newest first): the lists joined all, today, upcoming,
/// completed and indexed by id (the first occurrence wins); each note's link is matched against the id or
/// the sync id of the indexed reminders (the first match in joined order); a reminder shows once, at its
/// newest note; a note whose link finds nothing shows its proposal instead. An empty link is no link.
/// Example: notes A (newest) and B both linked to "r1" → one row "r1", placed for A.
[[nodiscard]] QList<CollectionReminder> collectionReminders(const QList<NoteRecord>& notes,
                                                            const CollectionReminderSources& sources);

} // namespace pinwharf
