#pragma once

#include "model/ReminderArchives.h"
#include "model/ReminderRecords.h"
#include "platform/Clock.h"
#include "reminders/ReminderConversions.h"
#include "reminders/ReminderServiceContext.h"
#include "reminders/ReminderServiceError.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <qcorotask.h>

#include <memory>
#include <optional>

namespace pinwharf {

/// The app's one gateway to the reminders and calendars of the event store: the access checks, the reminder
/// lists and the calendar reads, every reminder write and the two event edits. It holds nothing but the shared
/// context, so instances are interchangeable and can be dropped while their calls run. GUI thread only.
///
/// Reminder operations pass the sync gate first ("Pinwharf.sync.reminders.enabled"); calendar ones never read it.
/// Reminder writes stamp the context's own-write marker right before their committing call and again after it
/// succeeds; event writes and reads leave it alone.
class EventKitReminderService {
public:
    explicit EventKitReminderService(std::shared_ptr<ReminderServiceContext> context) : m_context(std::move(context)) {}

    [[nodiscard]] const std::shared_ptr<ReminderServiceContext>& context() const { return m_context; }

    /// Gate off: `syncDisabled`, and nothing is asked of the store. Not yet decided: asks for full access once;
    /// a refusal is `denied`, a failed request its own error. Write-only access passes unless `requireReadAccess`
    /// (`readAccessRequired`); restricted or denied is `denied`.
    [[nodiscard]] QCoro::Task<ReminderServiceResult<>> ensureReminderAccess(bool requireReadAccess) const;
    /// The same for events, without the gate: an undecided status asks for full access when reading, else for
    /// write-only access; `calendarDenied`, `calendarReadAccessRequired`.
    [[nodiscard]] QCoro::Task<ReminderServiceResult<>> ensureCalendarAccess(bool requireReadAccess) const;
    /// For a writer outside the service that creates an event itself: write access, then the store's write turn,
    /// held until the returned guard goes, so other writers' held changes cannot ride along with its commit.
    [[nodiscard]] QCoro::Task<ReminderServiceResult<AsyncMutex::Guard>> beginNewEventWrite() const;

    /// Every reminder of every list, grouped as the pages show them (a fetch without result is an empty store).
    [[nodiscard]] QCoro::Task<ReminderServiceResult<FetchedReminderLists>> fetchReminderLists() const;
    /// The events overlapping [start, end) in the calendars named (none: all; an empty set: none), by start.
    [[nodiscard]] QCoro::Task<ReminderServiceResult<QList<CalendarEventSummary>>> fetchCalendarEvents(
        Date start, Date end, std::optional<QSet<QString>> calendarIDs) const;
    /// The event or occurrence with this id; `calendarEventNotFound` when it is gone.
    [[nodiscard]] QCoro::Task<ReminderServiceResult<CalendarEventSummary>> fetchCalendarEvent(QString eventID) const;
    /// Every event calendar, read-only ones included, by title.
    [[nodiscard]] QCoro::Task<ReminderServiceResult<QList<CalendarSourceSummary>>> fetchEventCalendars() const;
    /// The calendar a new event without a chosen one goes to, offered also before the store has made it (the
    /// store makes it with the event). None when the store can offer none.
    [[nodiscard]] QCoro::Task<ReminderServiceResult<std::optional<CalendarSourceSummary>>> fetchNewEventCalendar() const;

    struct CreatedReminder {
        QString id;
        QString syncID;
        friend bool operator==(const CreatedReminder&, const CreatedReminder&) = default;
    };
    /// One reminder in the default list, its subtasks as the notes' checklist, `priority` clamped into 0…9.
    [[nodiscard]] QCoro::Task<ReminderServiceResult<CreatedReminder>> createReminder(
        QString title, QList<ReminderSubtask> subtasks, std::optional<Date> dueDate, int priority,
        ReminderEarlyOffset earlyReminder) const;
    /// One reminder per step, committed together; the ids in step order. A failed save or commit writes none of
    /// them, now or with any later write.
    [[nodiscard]] QCoro::Task<ReminderServiceResult<QStringList>> createReminders(QString sourceText,
                                                                               QList<ReminderStep> steps) const;
    /// Rewrites the checklist block of the reminder's notes from `subtasks`, keeping the user's own text.
    [[nodiscard]] QCoro::Task<ReminderServiceResult<>> updateReminderNotes(QString reminderID,
                                                                        QList<ReminderSubtask> subtasks) const;
    /// Completed with the clock's now as its completion date, or reopened without one.
    [[nodiscard]] QCoro::Task<ReminderServiceResult<>> setReminderCompleted(bool completed, QString reminderID) const;
    /// Title, notes, priority (as given) and due date with a fresh set of alarms; completion and list stay.
    [[nodiscard]] QCoro::Task<ReminderServiceResult<>> updateReminder(ReminderSummary reminder) const;
    [[nodiscard]] QCoro::Task<ReminderServiceResult<>> deleteReminder(QString reminderID) const;
    /// The reminder an outside agent asked for, written at most once per request: true when one carries the
    /// request's link ("penrill://reminder/<lower-case uuid>") afterwards. False, never an error, for a closed
    /// gate, anything short of full access or a fetch without result; errors only for `cancel`, no default list
    /// and a failed save. Calls for the same request run one after the other.
    [[nodiscard]] QCoro::Task<ReminderServiceResult<bool>> createAgentReminder(QUuid requestID, QString title,
                                                                            std::optional<QString> notes,
                                                                            std::optional<Date> dueDate,
                                                                            CancellationToken cancel = {}) const;

    /// Saves the edited fields of the event or occurrence `event.id` names. The end is at least a minute after the
    /// start; the calendar changes only to an existing one that allows changes (else the rest is saved as is).
    [[nodiscard]] QCoro::Task<ReminderServiceResult<>> saveCalendarEvent(CalendarEventSummary event) const;
    /// Removes this event or this one occurrence.
    [[nodiscard]] QCoro::Task<ReminderServiceResult<>> deleteCalendarEvent(QString eventID) const;

    /// The link stored with an agent's reminder.
    [[nodiscard]] static QString agentReminderLink(const QUuid& requestID);

private:
    using ContextRef = std::shared_ptr<ReminderServiceContext>;
    // The coroutines take the context by value: the service may be gone before they finish.
    static QCoro::Task<ReminderServiceResult<>> checkReminderAccess(ContextRef context, bool requireReadAccess);
    static QCoro::Task<ReminderServiceResult<>> checkCalendarAccess(ContextRef context, bool requireReadAccess);
    /// The access check for `entity`, then the store's write turn, held until the returned guard goes.
    static QCoro::Task<ReminderServiceResult<AsyncMutex::Guard>> accessAndWriteTurn(ContextRef context,
                                                                                   EventEntityType entity,
                                                                                   bool requireReadAccess);
    static QCoro::Task<ReminderServiceResult<EventCalendar>> defaultReminderList(ContextRef context);
    /// What a write works on, with the store's write turn held for as long as it lives.
    template <class T>
    struct TurnWith {
        AsyncMutex::Guard turn;
        T value;
    };
    /// Reminder access and the write turn, then the default list for new reminders.
    static QCoro::Task<ReminderServiceResult<TurnWith<EventCalendar>>> beginNewReminderWrite(ContextRef context);
    /// Full calendar access and the write turn, then the event or occurrence `eventID` names.
    static QCoro::Task<ReminderServiceResult<TurnWith<EventItem>>> beginEventChange(ContextRef context,
                                                                                    QString eventID);
    static QCoro::Task<ReminderServiceResult<ReminderItem>> findReminder(ContextRef context, QString reminderID);
    /// Saves and commits between two write marks; the saved reminder.
    static QCoro::Task<ReminderServiceResult<ReminderItem>> saveMarked(ContextRef context, ReminderItem item);
    static QCoro::Task<ReminderServiceResult<>> changeReminder(ContextRef context, bool requireReadAccess,
                                                               QString reminderID,
                                                               std::function<void(ReminderItem&)> change);

    ContextRef m_context;
};

} // namespace pinwharf
