/*
 * Creates, edits, completes and deletes reminders. A write checks access, takes the store's write
 * turn, reads the list or reminder it needs under that turn, and commits between two write marks
 * on the context. Edits hand a callback to one shared load-change-save routine, while a batch
 * holds its saves back and commits them together. The agent path differs: it queues per request,
 * searches for its link before taking the write turn, and answers false instead of asking for
 * access.
 */
#include "reminders/EventKitReminderService.h"

#include "reminders/ReminderChecklist.h"

#include <algorithm>

namespace pinwharf {

// The link is the key by which createAgentReminder recognises its own earlier reminder, compared
// as plain text. A change of format or letter case would make it miss reminders already stored and
// write them a second time.
QString EventKitReminderService::agentReminderLink(const QUuid& requestID)
{
    return QStringLiteral("penrill://reminder/") + requestID.toString(QUuid::WithoutBraces).toLower();
}

// Neither checks access nor takes a turn: callers do both first, so that the item they go on to
// change or remove cannot be rewritten by another turn holder after it was read.
QCoro::Task<ReminderServiceResult<ReminderItem>> EventKitReminderService::findReminder(ContextRef context, QString reminderID)
{
    auto reading = context->sharedEventStore().reminder(reminderID);
    std::optional<ReminderItem> found = co_await reading;
    if (!found)
        co_return std::unexpected(ReminderAccessError::reminderNotFound);
    co_return std::move(*found);
}

QCoro::Task<ReminderServiceResult<EventCalendar>> EventKitReminderService::defaultReminderList(ContextRef context)
{
    auto choosing = context->sharedEventStore().defaultCalendarForNewItems(EventEntityType::reminder);
    std::optional<EventCalendar> list = co_await choosing;
    if (!list)
        co_return std::unexpected(ReminderAccessError::noReminderList);
    co_return std::move(*list);
}

// The turn is taken before the list is asked for and is returned together with it, so the caller
// keeps other writers out until its own commit is done. If there is no default list, the turn is
// given back on return.
QCoro::Task<ReminderServiceResult<EventKitReminderService::TurnWith<EventCalendar>>>
EventKitReminderService::beginNewReminderWrite(ContextRef context)
{
    // Creating a reminder does not require read access, so a write-only status passes.
    auto waiting = accessAndWriteTurn(context, EventEntityType::reminder, false);
    ReminderServiceResult<AsyncMutex::Guard> turn = co_await waiting;
    if (!turn)
        co_return std::unexpected(turn.error());
    auto choosing = defaultReminderList(context);
    ReminderServiceResult<EventCalendar> list = co_await choosing;
    if (!list)
        co_return std::unexpected(list.error());
    co_return TurnWith<EventCalendar>{std::move(*turn), std::move(*list)};
}

QCoro::Task<ReminderServiceResult<ReminderItem>> EventKitReminderService::saveMarked(ContextRef context, ReminderItem item)
{
    // The mark is set before the save so that it is already in place while the commit runs.
    context->markEventStoreWrite();
    auto saving = context->sharedEventStore().saveReminder(std::move(item), true);
    EventStoreResult<ReminderItem> saved = co_await saving;
    if (!saved)
        co_return std::unexpected(saved.error());
    // Renewed after the commit, however long that took; a failed save returns before this and
    // leaves just the first mark.
    context->markEventStoreWrite();
    co_return std::move(*saved);
}

// Loads the reminder, lets `change` edit it in place and saves it, all under one write turn, so no
// other turn holder's edit is lost between the read and the save. `change` runs after several
// suspensions, when the service may be gone, so it must bring along what it uses and not refer to
// the service.
QCoro::Task<ReminderServiceResult<>> EventKitReminderService::changeReminder(ContextRef context, bool requireReadAccess,
                                                                             QString reminderID,
                                                                             std::function<void(ReminderItem&)> change)
{
    auto waiting = accessAndWriteTurn(context, EventEntityType::reminder, requireReadAccess);
    const ReminderServiceResult<AsyncMutex::Guard> turn = co_await waiting;
    if (!turn)
        co_return std::unexpected(turn.error());
    auto finding = findReminder(context, reminderID);
    ReminderServiceResult<ReminderItem> item = co_await finding;
    if (!item)
        co_return std::unexpected(item.error());
    change(*item);
    auto saving = saveMarked(context, std::move(*item));
    const ReminderServiceResult<ReminderItem> saved = co_await saving;
    if (!saved)
        co_return std::unexpected(saved.error());
    co_return {};
}

QCoro::Task<ReminderServiceResult<EventKitReminderService::CreatedReminder>> EventKitReminderService::createReminder(
    QString title, QList<ReminderSubtask> subtasks, std::optional<Date> dueDate, int priority,
    ReminderEarlyOffset earlyReminder) const
{
    const ContextRef context = m_context;
    auto beginning = beginNewReminderWrite(context);
    // `write` carries the turn as well as the list, so it has to live until the save below has
    // finished.
    const ReminderServiceResult<TurnWith<EventCalendar>> write = co_await beginning;
    if (!write)
        co_return std::unexpected(write.error());

    ReminderItem item = EventStore::newReminder(write->value);
    item.title = title;
    item.notes = subtaskChecklist(subtasks);
    // Keeps the priority within the accepted range: 12 becomes 9 and -1 becomes 0.
    item.priority = std::clamp(priority, 0, 9);
    applyDueDate(item, dueDate, earlyReminder, context->calendar());
    auto saving = saveMarked(context, std::move(item));
    const ReminderServiceResult<ReminderItem> saved = co_await saving;
    if (!saved)
        co_return std::unexpected(saved.error());
    // Both ids are read from the item the store handed back, as the local one was moved into the
    // save.
    co_return CreatedReminder{saved->localId, reminderSyncID(*saved)};
}

QCoro::Task<ReminderServiceResult<QStringList>> EventKitReminderService::createReminders(QString sourceText,
                                                                                      QList<ReminderStep> steps) const
{
    const ContextRef context = m_context;
    // The turn keeps every other writer's saves and commits out until this batch has committed or reset.
    auto beginning = beginNewReminderWrite(context);
    const ReminderServiceResult<TurnWith<EventCalendar>> write = co_await beginning;
    if (!write)
        co_return std::unexpected(write.error());

    EventStore& store = context->sharedEventStore();
    // Read once, so that all steps get their due dates from the same calendar although the loop
    // suspends at each save.
    const ZonedCalendar calendar = context->calendar();
    QStringList ids;
    for (const ReminderStep& step : std::as_const(steps)) {
        ReminderItem item = EventStore::newReminder(write->value);
        item.title = step.title;
        item.notes = stepNotes(step, sourceText);
        item.priority = std::clamp(step.priority, 0, 9);
        std::optional<Date> due;
        if (step.dueDate)
            due = step.dueDate->value();
        applyDueDate(item, due, step.earlyReminder, calendar);
        // Passing false holds the save in the store until the commit below. If the second of three
        // steps fails, the first is dropped by the reset, the third is not tried and no ids are
        // returned.
        auto saving = store.saveReminder(std::move(item), false);
        const EventStoreResult<ReminderItem> saved = co_await saving;
        if (!saved) {
            // Held saves of a failed batch would otherwise ride along with the next write's commit.
            store.reset();
            co_return std::unexpected(saved.error());
        }
        ids.append(saved->localId);
    }
    // Marked here and not before the loop, because the commit is what writes. An empty step list
    // also comes this far: it commits nothing of its own and returns an empty id list.
    context->markEventStoreWrite();
    auto committing = store.commit();
    const EventStoreResult<> committed = co_await committing;
    if (!committed) {
        store.reset();
        co_return std::unexpected(committed.error());
    }
    context->markEventStoreWrite();
    co_return ids;
}

QCoro::Task<ReminderServiceResult<>> EventKitReminderService::updateReminderNotes(QString reminderID,
                                                                                QList<ReminderSubtask> subtasks) const
{
    return changeReminder(m_context, false, std::move(reminderID), [subtasks = std::move(subtasks)](ReminderItem& item) {
        // Works on the notes just loaded under the turn, not on a copy the caller had, so text
        // added in the meantime is kept.
        item.notes = replacingChecklist(item.notes, subtaskChecklist(subtasks));
    });
}

QCoro::Task<ReminderServiceResult<>> EventKitReminderService::setReminderCompleted(bool completed, QString reminderID) const
{
    // The callback holds a mere reference to the clock; changeReminder's own copy of the context
    // stays for as long as the callback can run.
    Clock& clock = m_context->clock();
    return changeReminder(m_context, true, std::move(reminderID), [completed, &clock](ReminderItem& item) {
        item.isCompleted = completed;
        // The clock is read when the callback runs: a call at 9:00:00 that waits five seconds for
        // its turn records 9:00:05. Completing a reminder that is already completed replaces its
        // date.
        item.completionDate = completed ? std::optional<Date>(clock.now()) : std::nullopt;
    });
}

QCoro::Task<ReminderServiceResult<>> EventKitReminderService::updateReminder(ReminderSummary reminder) const
{
    const ContextRef context = m_context;
    // Copied first, because the order in which call arguments are evaluated is not fixed:
    // `reminder` could already be moved into the callback when its id is read.
    const QString id = reminder.id;
    return changeReminder(m_context, true, id, [reminder = std::move(reminder), context](ReminderItem& item) {
        item.title = reminder.title;
        item.notes = reminder.notes;
        item.priority = reminder.priority;
        // Every alarm goes, relative and location ones included.
        item.alarms.clear();
        // Cleared along with the alarms, so that applyDueDate starts from a reminder that has
        // neither.
        item.due.reset();
        std::optional<Date> due;
        if (reminder.dueDate)
            due = reminder.dueDate->value();
        applyDueDate(item, due, reminder.earlyReminder, context->calendar());
    });
}

// Follows the order of the other writes, but marks for itself since there is no item to save. A
// reminder that is already gone ends at the lookup with an error, before the context is marked.
QCoro::Task<ReminderServiceResult<>> EventKitReminderService::deleteReminder(QString reminderID) const
{
    const ContextRef context = m_context;
    auto waiting = accessAndWriteTurn(context, EventEntityType::reminder, true);
    const ReminderServiceResult<AsyncMutex::Guard> turn = co_await waiting;
    if (!turn)
        co_return std::unexpected(turn.error());
    auto finding = findReminder(context, reminderID);
    const ReminderServiceResult<ReminderItem> item = co_await finding;
    if (!item)
        co_return std::unexpected(item.error());
    context->markEventStoreWrite();
    auto removing = context->sharedEventStore().removeReminder(item->localId, true);
    const EventStoreResult<> removed = co_await removing;
    if (!removed)
        co_return std::unexpected(removed.error());
    context->markEventStoreWrite();
    co_return {};
}

// The request turn is held from start to end, so two calls for one request cannot both miss the
// link and both write. The store's turn is taken only after the fetch, which may read many
// reminders, so other writers are not held up by it.
QCoro::Task<ReminderServiceResult<bool>> EventKitReminderService::createAgentReminder(QUuid requestID, QString title,
                                                                                   std::optional<QString> notes,
                                                                                   std::optional<Date> dueDate,
                                                                                   CancellationToken cancel) const
{
    const ContextRef context = m_context;
    // A second call for the same request runs after the first and finds its reminder.
    auto queueing = context->takeAgentRequestTurn(requestID);
    const ReminderServiceContext::AgentRequestTurn requestTurn = co_await queueing;
    // The gate first: with it closed nothing is asked of the store.
    const auto hasFullAccess = [&context] {
        return context->isReminderSyncEnabled()
            && context->sharedEventStore().authorizationStatus(EventEntityType::reminder) == EventAuthorizationStatus::fullAccess;
    };
    // Just looks at the status: an undecided one counts as no access, and the user is not asked,
    // unlike in checkReminderAccess.
    if (!hasFullAccess())
        co_return false;
    const QString link = agentReminderLink(requestID);
    auto fetching = context->sharedEventStore().fetchReminders();
    const std::optional<QList<ReminderItem>> fetched = co_await fetching;
    // Without a result it is unknown whether the link is already stored, so nothing is written
    // rather than risking a duplicate.
    if (!fetched)
        co_return false;
    const bool found = std::any_of(fetched->cbegin(), fetched->cend(), [&link](const ReminderItem& item) { return item.url == link; });

    auto waiting = context->takeStoreWriteTurn();
    const AsyncMutex::Guard turn = co_await waiting;
    // The user may have closed the gate or withdrawn access during the fetch.
    if (!hasFullAccess())
        co_return false;
    // Tested before the cancellation, so a request whose reminder exists reports success even if
    // it has been cancelled.
    if (found)
        co_return true;
    // The last look at the token: a cancellation that comes after this no longer stops the save.
    if (cancel.isCancelled())
        co_return std::unexpected(ReminderServiceError::Cancelled{});
    // Asks for the list directly, since beginNewReminderWrite would take a write turn of its own
    // while this one is held.
    auto choosing = defaultReminderList(context);
    const ReminderServiceResult<EventCalendar> list = co_await choosing;
    if (!list)
        co_return std::unexpected(list.error());
    ReminderItem item = EventStore::newReminder(*list);
    item.title = title;
    item.notes = notes;
    item.url = link;
    applyDueDate(item, dueDate, ReminderEarlyOffset::none, context->calendar());
    auto saving = saveMarked(context, std::move(item));
    const ReminderServiceResult<ReminderItem> saved = co_await saving;
    if (!saved)
        co_return std::unexpected(saved.error());
    co_return true;
}

} // namespace pinwharf
