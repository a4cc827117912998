/*
 * Decides whether the store may be used and reads reminders, events and calendars from it. The
 * access checks turn the store's authorization status into a pass or an error, asking the user
 * only while the status is undecided. Writers go through accessAndWriteTurn, which adds the write
 * turn to the check; the fetches require read access and take no turn. Each fetch copies the
 * shared context before its first suspension, because the service may be gone when it resumes, and
 * then converts the store's items into summaries.
 */
#include "reminders/EventKitReminderService.h"

#include "platform/Logging.h"
#include "storage/TagMaintenance.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>

#include <algorithm>

namespace pinwharf {

PINWHARF_LOGGING_CATEGORY(lcReminderService, "reminder-service")

QCoro::Task<ReminderServiceResult<>> EventKitReminderService::checkReminderAccess(ContextRef context, bool requireReadAccess)
{
    // Tested before the store is touched, so a closed gate cannot lead to a permission prompt.
    if (!context->isReminderSyncEnabled())
        co_return std::unexpected(ReminderAccessError::syncDisabled);
    EventStore& store = context->sharedEventStore();
    switch (store.authorizationStatus(EventEntityType::reminder)) {
    case EventAuthorizationStatus::notDetermined: {
        // Full access is requested even if the caller only wants to write; just the calendar check
        // has a write-only request to choose instead.
        auto asking = store.requestFullAccess(EventEntityType::reminder);
        // The result has two levels: the outer one says whether the request itself worked, the
        // inner one what was answered. A failed request keeps its own error and is not reported as
        // a denial.
        const EventStoreResult<bool> granted = co_await asking;
        if (!granted)
            co_return std::unexpected(granted.error());
        if (!*granted)
            co_return std::unexpected(ReminderAccessError::denied);
        co_return {};
    }
    case EventAuthorizationStatus::fullAccess:
        co_return {};
    case EventAuthorizationStatus::writeOnly:
        // Write-only access is enough for creating a reminder, but not for operations that pass
        // true, such as fetching the lists.
        if (requireReadAccess)
            co_return std::unexpected(ReminderAccessError::readAccessRequired);
        co_return {};
    case EventAuthorizationStatus::restricted:
    case EventAuthorizationStatus::denied:
        break;
    }
    co_return std::unexpected(ReminderAccessError::denied);
}

// Has no sync gate, so calendar features work while reminder sync is off.
QCoro::Task<ReminderServiceResult<>> EventKitReminderService::checkCalendarAccess(ContextRef context, bool requireReadAccess)
{
    EventStore& store = context->sharedEventStore();
    switch (store.authorizationStatus(EventEntityType::event)) {
    case EventAuthorizationStatus::notDetermined: {
        // Asks for no more than the caller needs. If that leaves the status at write-only, a later
        // read is not offered a new request and ends in `calendarReadAccessRequired`.
        auto asking = requireReadAccess ? store.requestFullAccess(EventEntityType::event) : store.requestWriteOnlyAccessToEvents();
        const EventStoreResult<bool> granted = co_await asking;
        if (!granted)
            co_return std::unexpected(granted.error());
        if (!*granted)
            co_return std::unexpected(ReminderAccessError::calendarDenied);
        co_return {};
    }
    case EventAuthorizationStatus::fullAccess:
        co_return {};
    case EventAuthorizationStatus::writeOnly:
        if (requireReadAccess)
            co_return std::unexpected(ReminderAccessError::calendarReadAccessRequired);
        co_return {};
    case EventAuthorizationStatus::restricted:
    case EventAuthorizationStatus::denied:
        break;
    }
    co_return std::unexpected(ReminderAccessError::calendarDenied);
}

QCoro::Task<ReminderServiceResult<>> EventKitReminderService::ensureReminderAccess(bool requireReadAccess) const
{
    // The returned task has its own copy of the context, so it can finish after this service is
    // gone.
    return checkReminderAccess(m_context, requireReadAccess);
}

QCoro::Task<ReminderServiceResult<>> EventKitReminderService::ensureCalendarAccess(bool requireReadAccess) const
{
    return checkCalendarAccess(m_context, requireReadAccess);
}

// Access is settled before the turn is queued for, because the check may wait for the user's
// answer and would block other writers for that long. A refused caller does not queue at all.
QCoro::Task<ReminderServiceResult<AsyncMutex::Guard>> EventKitReminderService::accessAndWriteTurn(
    ContextRef context, EventEntityType entity, bool requireReadAccess)
{
    // Whatever is not an event is checked as a reminder, sync gate included.
    QCoro::Task<ReminderServiceResult<>> checking = entity == EventEntityType::event
        ? checkCalendarAccess(context, requireReadAccess)
        : checkReminderAccess(context, requireReadAccess);
    const ReminderServiceResult<> access = co_await std::move(checking);
    if (!access)
        co_return std::unexpected(access.error());
    QCoro::Task<AsyncMutex::Guard> turning = context->takeStoreWriteTurn();
    AsyncMutex::Guard turn = co_await std::move(turning);
    // The turn passes to the caller with the guard and is not given back in between; it ends when
    // the caller lets the guard go.
    co_return turn;
}

QCoro::Task<ReminderServiceResult<AsyncMutex::Guard>> EventKitReminderService::beginNewEventWrite() const
{
    // False, because creating an event does not require read access.
    return accessAndWriteTurn(m_context, EventEntityType::event, false);
}

QCoro::Task<ReminderServiceResult<FetchedReminderLists>> EventKitReminderService::fetchReminderLists() const
{
    const ContextRef context = m_context;
    auto checking = checkReminderAccess(context, true);
    const ReminderServiceResult<> access = co_await checking;
    if (!access)
        co_return std::unexpected(access.error());
    auto fetching = context->sharedEventStore().fetchReminders();
    const std::optional<QList<ReminderItem>> fetched = co_await fetching;
    // The time is taken after the fetch, so the lists are built for the moment the result is in
    // and not for when the call began.
    co_return reminderLists(fetched.value_or(QList<ReminderItem>()), context->clock().now(), context->calendar());
}

QCoro::Task<ReminderServiceResult<QList<CalendarEventSummary>>> EventKitReminderService::fetchCalendarEvents(
    Date start, Date end, std::optional<QSet<QString>> calendarIDs) const
{
    const ContextRef context = m_context;
    auto checking = checkCalendarAccess(context, true);
    const ReminderServiceResult<> access = co_await checking;
    if (!access)
        co_return std::unexpected(access.error());
    EventStore& store = context->sharedEventStore();
    auto listing = store.calendars(EventEntityType::event);
    const QList<EventCalendar> calendars = co_await listing;
    QHash<QString, EventCalendar> calendarsByID;
    // No value means no filter, while an empty list names no calendar at all. If the caller passes
    // {A, X} and X no longer exists, the query names A; if it passes just {X}, the list stays
    // empty and does not widen to all calendars.
    std::optional<QStringList> queried;
    if (calendarIDs)
        queried = QStringList();
    // One pass serves two ends: it fills the lookup table used for the summaries and keeps those
    // requested ids that the store still knows.
    for (const EventCalendar& calendar : calendars) {
        calendarsByID.insert(calendar.id, calendar);
        if (calendarIDs && calendarIDs->contains(calendar.id))
            queried->append(calendar.id);
    }
    auto querying = store.events(start, end, queried);
    const std::optional<QList<EventItem>> found = co_await querying;
    // The pointers lead into `found`, which must stay alive and unchanged through the suspensions
    // in the loop below.
    QList<const EventItem*> events;
    if (found)
        for (const EventItem& event : *found)
            events.append(&event);
    // Stable, so events that start at the same moment keep the order the store gave them.
    std::stable_sort(events.begin(), events.end(), [](const EventItem* a, const EventItem* b) { return a->start < b->start; });

    QList<CalendarEventSummary> summaries;
    summaries.reserve(events.size());
    for (const EventItem* listed : std::as_const(events)) {
        const EventItem& event = *listed;
        // An incomplete event is logged and left out, and the rest of the result is still
        // returned.
        if (event.localId.isEmpty() || !event.start.isFinite() || event.calendarId.isEmpty()) {
            qCInfo(lcReminderService) << "event=event_skipped" << "id=" << event.localId << "reason=incomplete";
            continue;
        }
        // The store may return an event whose calendar was not in the listing, so that calendar is
        // looked up by id. Three events of one such calendar cost one lookup if it is found, as it
        // is then remembered, and three if it is not.
        if (!calendarsByID.contains(event.calendarId)) {
            auto looking = store.calendar(event.calendarId);
            const std::optional<EventCalendar> calendar = co_await looking;
            if (!calendar) {
                qCInfo(lcReminderService) << "event=event_skipped" << "id=" << event.localId << "reason=no_calendar";
                continue;
            }
            calendarsByID.insert(event.calendarId, *calendar);
        }
        // The table holds this id by now on either path, so value() does not fall back to an empty
        // calendar.
        summaries.append(calendarEventSummary(event, calendarsByID.value(event.calendarId)));
    }
    co_return summaries;
}

QCoro::Task<ReminderServiceResult<CalendarEventSummary>> EventKitReminderService::fetchCalendarEvent(QString eventID) const
{
    const ContextRef context = m_context;
    auto checking = checkCalendarAccess(context, true);
    const ReminderServiceResult<> access = co_await checking;
    if (!access)
        co_return std::unexpected(access.error());
    EventStore& store = context->sharedEventStore();
    auto finding = store.event(eventID);
    const std::optional<EventItem> event = co_await finding;
    if (!event)
        co_return std::unexpected(ReminderAccessError::calendarEventNotFound);
    auto looking = store.calendar(event->calendarId);
    const std::optional<EventCalendar> calendar = co_await looking;
    // An event without its calendar is reported as not found, in line with fetchCalendarEvents,
    // which leaves such events out.
    if (!calendar)
        co_return std::unexpected(ReminderAccessError::calendarEventNotFound);
    co_return calendarEventSummary(*event, *calendar);
}

QCoro::Task<ReminderServiceResult<QList<CalendarSourceSummary>>> EventKitReminderService::fetchEventCalendars() const
{
    const ContextRef context = m_context;
    auto checking = checkCalendarAccess(context, true);
    const ReminderServiceResult<> access = co_await checking;
    if (!access)
        co_return std::unexpected(access.error());
    auto listing = context->sharedEventStore().calendars(EventEntityType::event);
    QList<EventCalendar> calendars = co_await listing;
    // A calendar without an id could not be named in a later query or edit, so it is not offered.
    calendars.removeIf([](const EventCalendar& calendar) {
        if (!calendar.id.isEmpty())
            return false;
        qCInfo(lcReminderService) << "event=calendar_skipped" << "reason=no_id";
        return true;
    });
    const NumericCollation collation(QLocale::system(), NumericCollation::Strength::caseInsensitive);
    // Calendars whose titles compare as equal stay in the store's order.
    std::stable_sort(calendars.begin(), calendars.end(), [&collation](const EventCalendar& a, const EventCalendar& b) {
        return collation.compare(a.title, b.title) < 0;
    });
    QList<CalendarSourceSummary> summaries;
    summaries.reserve(calendars.size());
    for (const EventCalendar& calendar : std::as_const(calendars))
        summaries.append(calendarSourceSummary(calendar));
    co_return summaries;
}

QCoro::Task<ReminderServiceResult<std::optional<CalendarSourceSummary>>> EventKitReminderService::fetchNewEventCalendar() const
{
    const ContextRef context = m_context;
    auto checking = checkCalendarAccess(context, true);
    const ReminderServiceResult<> access = co_await checking;
    if (!access)
        co_return std::unexpected(access.error());
    auto asking = context->sharedEventStore().proposedCalendarForNewItems(EventEntityType::event);
    const std::optional<EventCalendar> proposed = co_await asking;
    // Having no calendar to propose is a valid answer here, so it comes back as a success holding
    // an empty optional; errors are left to the access check. An offered calendar without an id
    // counts as none.
    if (!proposed || proposed->id.isEmpty())
        co_return std::optional<CalendarSourceSummary>();
    co_return std::optional<CalendarSourceSummary>(calendarSourceSummary(*proposed));
}

} // namespace pinwharf
