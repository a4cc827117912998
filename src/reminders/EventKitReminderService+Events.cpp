/*
 * Changes and deletes calendar events that already exist. Both operations first pass full calendar
 * access, then take the store's write turn, and load the event only under that turn, so the copy
 * being edited is not read before an earlier writer is done. The turn travels with the loaded
 * event and is given back when the coroutine's local goes, after the committing store call. A step
 * that fails returns its error at once and the later ones are not reached.
 */
#include "reminders/EventKitReminderService.h"

namespace pinwharf {

namespace {

constexpr double kMinimumEventSeconds = 60;

} // namespace

QCoro::Task<ReminderServiceResult<EventKitReminderService::TurnWith<EventItem>>>
EventKitReminderService::beginEventChange(ContextRef context, QString eventID)
{
    auto waiting = accessAndWriteTurn(context, EventEntityType::event, true);
    ReminderServiceResult<AsyncMutex::Guard> turn = co_await waiting;
    if (!turn)
        co_return std::unexpected(turn.error());
    auto finding = context->sharedEventStore().event(eventID);
    std::optional<EventItem> item = co_await finding;
    if (!item)
        co_return std::unexpected(ReminderAccessError::calendarEventNotFound);
    co_return TurnWith<EventItem>{std::move(*turn), std::move(*item)};
}

QCoro::Task<ReminderServiceResult<>> EventKitReminderService::saveCalendarEvent(CalendarEventSummary event) const
{
    const ContextRef context = m_context;
    // Its commit would write another writer's held changes too.
    auto beginning = beginEventChange(context, event.id);
    ReminderServiceResult<TurnWith<EventItem>> change = co_await beginning;
    if (!change)
        co_return std::unexpected(change.error());
    EventItem& item = change->value;
    EventStore& store = context->sharedEventStore();

    item.title = event.title;
    item.notes = event.notes;
    item.start = event.startDate;
    // An end too close to the start, or before it, is moved: start 10:00 with end 10:00 or 09:30
    // is saved as ending 10:01, while 10:30 stays.
    const Date shortest = item.start + kMinimumEventSeconds;
    item.end = shortest >= event.endDate.value() ? shortest : event.endDate.value();
    item.isAllDay = event.isAllDay;
    if (item.calendarId != event.calendarID) {
        auto looking = store.calendar(event.calendarID);
        const std::optional<EventCalendar> target = co_await looking;
        // A missing or read-only calendar keeps the event where it is; the other edits are saved all the same.
        if (target && target->allowsContentModifications && target->allows(EventEntityType::event))
            item.calendarId = target->id;
    }
    // The item is moved out here, but `change` lives on and holds the turn until the coroutine
    // returns.
    auto saving = store.saveEvent(std::move(item), true);
    const EventStoreResult<EventItem> saved = co_await saving;
    if (!saved)
        co_return std::unexpected(saved.error());
    co_return {};
}

QCoro::Task<ReminderServiceResult<>> EventKitReminderService::deleteCalendarEvent(QString eventID) const
{
    const ContextRef context = m_context;
    auto beginning = beginEventChange(context, eventID);
    // The loaded event only proves that the id still names one; `change` is kept for its turn,
    // which must outlast the removal.
    const ReminderServiceResult<TurnWith<EventItem>> change = co_await beginning;
    if (!change)
        co_return std::unexpected(change.error());
    EventStore& store = context->sharedEventStore();
    auto removing = store.removeEvent(eventID, true);
    const EventStoreResult<> removed = co_await removing;
    if (!removed)
        co_return std::unexpected(removed.error());
    co_return {};
}

} // namespace pinwharf
