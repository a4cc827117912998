/*
 * Turns the schedule page's mode, anchor date and calendar filter into a visible time span, its
 * titles and the events to show, and keeps them current as the user navigates or the store
 * changes. A real change goes through a private setter, which emits `changed` and then starts
 * `loadEvents`. The loads are coroutines: they suspend while reminders, calendars or events are
 * fetched, so the state can have moved on, or been destroyed, by the time they resume.
 * `m_eventGeneration` decides whose result counts, and `m_runningLoads` tells when the loading
 * flag may fall. Events are fetched only while the filter holds an id, and `loadCalendars` fills
 * an empty filter.
 */
#include "ui/schedule/ScheduleViewState.h"

#include "app/AppModel.h"
#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "reminders/EventKitReminderService.h"
#include "reminders/ReminderServiceContext.h"

#include <QtCore/QScopedValueRollback>

#include <algorithm>

namespace pinwharf {
namespace {

// Fixed lengths of 1, 7 and 31 days in seconds, used only when the calendar yields no day start.
// The normal path works with civil days, since a day with a clock change is not 86,400 seconds
// long.
constexpr double kScheduleDaySeconds = 86'400;
constexpr double kScheduleWeekSeconds = 604'800;
constexpr double kScheduleMonthSeconds = 2'678'400;

/// The civil day that starts the week holding `day`.
QDate scheduleWeekStartDay(QDate day, const ZonedCalendar& calendar)
{
    // Adding 7 keeps the remainder from going negative: with a first weekday of 2 and a day
    // numbered 1, (1 - 2 + 7) % 7 steps back 6 days. On the first weekday itself the result is 0.
    const int back = (ZonedCalendar::weekday(day) - calendar.firstWeekday() + 7) % 7;
    return day.addDays(-back);
}

} // namespace

// The text becomes the prefix of `pageIdentity`, so the three values must stay distinct.
QString rawValue(CalendarDisplayMode mode)
{
    switch (mode) {
    case CalendarDisplayMode::day:
        return QStringLiteral("day");
    case CalendarDisplayMode::week:
        return QStringLiteral("week");
    case CalendarDisplayMode::month:
        break;
    }
    return QStringLiteral("month");
}

QString title(CalendarDisplayMode mode)
{
    switch (mode) {
    case CalendarDisplayMode::day:
        return QStringLiteral("日");
    case CalendarDisplayMode::week:
        return QStringLiteral("周");
    case CalendarDisplayMode::month:
        break;
    }
    return QStringLiteral("月");
}

const QList<CalendarDisplayMode>& allCalendarDisplayModes()
{
    static const QList<CalendarDisplayMode> modes{CalendarDisplayMode::day, CalendarDisplayMode::week,
                                                  CalendarDisplayMode::month};
    return modes;
}

QString scheduleDateText(Date date, const QString& formatTemplate, const ZonedCalendar& calendar)
{
    // The app language is read on each call, so texts built after a language change use the new
    // one.
    return formatDateTemplate(date, formatTemplate,
                              DateTextLocale{AppLanguage::current().localeIdentifier(), calendar.timeZoneId()});
}

// The clock is held by reference and must outlive this object. `m_anchorDate` is initialised from
// `m_clock`, and `m_selectedDate` from the anchor, so the members' declaration order matters and
// both dates start as the same moment.
ScheduleViewState::ScheduleViewState(Environment environment, QObject* parent)
    : QObject(parent)
    , m_appModel(environment.appModel)
    , m_clock(environment.clock ? *environment.clock : Clock::shared())
    , m_calendar(environment.calendar ? std::move(environment.calendar) : [] { return ZonedCalendar::current(); })
    , m_anchorDate(m_clock.now())
    , m_selectedDate(m_anchorDate)
{
    // Without an app model nothing is connected, `service()` is empty, and event loads end with an
    // empty list.
    if (!m_appModel)
        return;
    m_shownReminders = m_appModel->allReminders();
    // The reminders shown are the model's as published, whoever refreshed them.
    connect(m_appModel, &AppModel::stateChanged, this, [this] {
        // Model changes that leave the reminder list equal stop here, so they cause no repaint of
        // the page.
        if (m_appModel->allReminders() == m_shownReminders)
            return;
        m_shownReminders = m_appModel->allReminders();
        Q_EMIT changed(ScheduleChange::instant);
    });
    // The store may not exist yet. In that case following it waits for the context's signal.
    if (const std::shared_ptr<ReminderServiceContext>& context = m_appModel->services().reminderContext) {
        if (EventStore* store = context->existingEventStore())
            followStore(store);
        else
            connect(context.get(), &ReminderServiceContext::sharedEventStoreCreated, this, &ScheduleViewState::followStore);
    }
}

void ScheduleViewState::followStore(EventStore* store)
{
    // The flag is set only by a successful `loadCalendars`, so after a failed first load store
    // changes are still ignored. Passing `this` as context ends the connection with this object.
    connect(store, &EventStore::storeChanged, this, [this] {
        // Before the first load the page has nothing to bring up to date.
        if (m_hasLoadedCalendars)
            detach(reloadCalendars());
    });
}

ScheduleViewState::~ScheduleViewState() = default;

ZonedCalendar ScheduleViewState::calendar() const
{
    // Asked anew each time, so a changed zone or first weekday takes effect on the next
    // computation.
    return m_calendar();
}

std::optional<EventKitReminderService> ScheduleViewState::service() const
{
    if (!m_appModel || !m_appModel->services().reminderContext)
        return std::nullopt;
    return EventKitReminderService(m_appModel->services().reminderContext);
}

std::optional<ScheduleInterval> ScheduleViewState::weekInterval(Date moment) const
{
    const ZonedCalendar cal = calendar();
    const QDate first = scheduleWeekStartDay(cal.day(moment), cal);
    const std::optional<Date> start = cal.startOfDay(first);
    // The end is the start of the eighth civil day, not start plus 604,800 seconds, so a week with
    // a clock change still ends at a day boundary.
    const std::optional<Date> end = cal.startOfDay(first.addDays(7));
    if (!start || !end)
        return std::nullopt;
    return ScheduleInterval{*start, *end};
}

ScheduleInterval ScheduleViewState::visibleInterval() const
{
    const ZonedCalendar cal = calendar();
    const QDate day = cal.day(m_anchorDate);
    switch (m_mode) {
    case CalendarDisplayMode::day: {
        const std::optional<Date> start = cal.startOfDay(day);
        const std::optional<Date> end = cal.startOfDay(day.addDays(1));
        if (start && end)
            return {*start, *end};
        return {m_anchorDate, m_anchorDate + kScheduleDaySeconds};
    }
    case CalendarDisplayMode::week:
        if (const std::optional<ScheduleInterval> week = weekInterval(m_anchorDate))
            return *week;
        return {m_anchorDate, m_anchorDate + kScheduleWeekSeconds};
    case CalendarDisplayMode::month:
        break;
    }
    // The grid starts in the week of the 1st, often in the previous month. For December 2025 with
    // weeks starting on Sunday, the 1st is a Monday, so the span runs from 30 November to 11
    // January, end excluded.
    const QDate firstOfMonth = day.isValid() ? QDate(day.year(), day.month(), 1) : QDate();
    const QDate weekStart = firstOfMonth.isValid() ? scheduleWeekStartDay(firstOfMonth, cal) : QDate();
    const std::optional<Date> start = weekStart.isValid() ? cal.startOfDay(weekStart) : std::nullopt;
    if (!start)
        return {m_anchorDate, m_anchorDate + kScheduleMonthSeconds};
    if (const std::optional<Date> end = cal.startOfDay(weekStart.addDays(42)))
        return {*start, *end};
    // When the 42nd day has no start, the span stops at the next month's 1st; the fixed 31 days
    // are the last resort.
    if (const std::optional<Date> monthEnd = cal.startOfDay(firstOfMonth.addMonths(1)))
        return {*start, *monthEnd};
    return {m_anchorDate, m_anchorDate + kScheduleMonthSeconds};
}

QList<Date> ScheduleViewState::weekDays() const
{
    QList<Date> days;
    const std::optional<ScheduleInterval> week = weekInterval(m_anchorDate);
    if (!week)
        return days;
    const ZonedCalendar cal = calendar();
    // Each day is counted from the week's start, not from the day before. A day the calendar
    // cannot compute is left out, so callers must not assume seven entries.
    for (int i = 0; i < 7; ++i)
        if (const std::optional<Date> day = cal.addingDays(week->start, i))
            days.append(*day);
    return days;
}

QList<ReminderSummary> ScheduleViewState::visibleReminders() const
{
    QList<ReminderSummary> shown;
    if (!m_appModel)
        return shown;
    const ScheduleInterval interval = visibleInterval();
    for (const ReminderSummary& reminder : m_appModel->allReminders()) {
        if (!reminder.dueDate)
            continue;
        const Date due = reminder.dueDate->value();
        // Because the end counts too, a reminder due at exactly midnight between two days appears
        // on both day pages.
        if (due >= interval.start && due <= interval.end)
            shown.append(reminder);
    }
    return shown;
}

QString ScheduleViewState::headerTitle() const
{
    const ZonedCalendar cal = calendar();
    switch (m_mode) {
    case CalendarDisplayMode::day:
        return scheduleDateText(m_anchorDate, QStringLiteral("yMMMMdEEEE"), cal);
    case CalendarDisplayMode::week: {
        const ScheduleInterval interval = visibleInterval();
        // The interval's end is the first moment of the next week. One second less falls on the
        // last shown day: a week ending at 5 January 00:00 is titled up to 4 January.
        return scheduleDateText(interval.start, QStringLiteral("yMMMd"), cal) + QStringLiteral(" - ")
               + scheduleDateText(interval.end + -1.0, QStringLiteral("MMMd"), cal);
    }
    case CalendarDisplayMode::month:
        break;
    }
    return scheduleDateText(m_anchorDate, QStringLiteral("yMMMM"), cal);
}

QStringList ScheduleViewState::headerTitles() const
{
    const ZonedCalendar cal = calendar();
    switch (m_mode) {
    case CalendarDisplayMode::day:
        return {headerTitle(), scheduleDateText(m_anchorDate, QStringLiteral("yMMMdEEE"), cal),
                scheduleDateText(m_anchorDate, QStringLiteral("MMMdEEE"), cal)};
    case CalendarDisplayMode::week: {
        const ScheduleInterval interval = visibleInterval();
        const Date last = interval.end + -1.0;
        const QString start = scheduleDateText(interval.start, QStringLiteral("MMMd"), cal);
        QStringList titles{headerTitle(), start + QStringLiteral(" - ") + scheduleDateText(last, QStringLiteral("MMMd"), cal)};
        // A week inside one month names the month once.
        if (cal.day(interval.start).month() == cal.day(last).month())
            titles.append(start + QStringLiteral(" - ") + scheduleDateText(last, QStringLiteral("d"), cal));
        return titles;
    }
    case CalendarDisplayMode::month:
        break;
    }
    return {headerTitle(), scheduleDateText(m_anchorDate, QStringLiteral("yMMM"), cal)};
}

QString ScheduleViewState::pageIdentity() const
{
    // 17 significant digits reproduce a double exactly, so different starts never share an
    // identity. Moving the anchor within one period leaves the identity unchanged, and the mode
    // prefix separates a week and a month that start on the same day.
    return rawValue(m_mode) + QLatin1Char('-')
           + QString::number(visibleInterval().start.referenceSeconds(), 'g', 17);
}

QList<CalendarSourceSummary> ScheduleViewState::writableCalendars() const
{
    QList<CalendarSourceSummary> writable;
    for (const CalendarSourceSummary& source : m_calendars)
        if (source.allowsContentModifications)
            writable.append(source);
    return writable;
}

void ScheduleViewState::setMode(CalendarDisplayMode mode)
{
    if (mode == m_mode)
        return;
    // The rollback restores the previous kind on return. The load started below is unaffected,
    // since its own signals are sent as `instant`.
    const QScopedValueRollback animating(m_animation, ScheduleChange::modePicker);
    m_mode = mode;
    Q_EMIT changed(m_animation);
    startEventLoad();
}

void ScheduleViewState::setAnchorDate(Date date)
{
    // An equal date ends here with neither a signal nor a load.
    if (date == m_anchorDate)
        return;
    m_anchorDate = date;
    // The kind comes from the caller: `navigation` inside `goToToday` and `movePage`, otherwise
    // normally `instant`.
    Q_EMIT changed(m_animation);
    startEventLoad();
}

void ScheduleViewState::setSelectedCalendarIDs(QSet<QString> ids)
{
    if (ids == m_selectedCalendarIDs)
        return;
    m_selectedCalendarIDs = std::move(ids);
    Q_EMIT changed(ScheduleChange::instant);
    startEventLoad();
}

void ScheduleViewState::selectDate(Date date)
{
    // Set before the anchor, so whoever handles the anchor's signal already reads the new selected
    // date.
    m_selectedDate = date;
    setAnchorDate(date);
}

void ScheduleViewState::requestNewEvent(Date date)
{
    // The dates must move first, because a handler of the request may read `selectedDate`.
    selectDate(date);
    Q_EMIT newEventRequested();
}

void ScheduleViewState::goToToday()
{
    const Date now = m_clock.now();
    // Compared with the old anchor, so it has to come before the move; the handlers of `changed`
    // can then read the right edge.
    m_pageDirection = now < m_anchorDate ? PageEdge::leading : PageEdge::trailing;
    const QScopedValueRollback animating(m_animation, ScheduleChange::navigation);
    m_selectedDate = now;
    setAnchorDate(now);
    // Sent even when the anchor already equals now and `setAnchorDate` stayed silent. When the
    // anchor did move, listeners get two signals.
    Q_EMIT changed(ScheduleChange::navigation);
}

void ScheduleViewState::movePage(int n)
{
    const ZonedCalendar cal = calendar();
    std::optional<Date> moved;
    switch (m_mode) {
    case CalendarDisplayMode::day:
        moved = cal.addingDays(m_anchorDate, n);
        break;
    case CalendarDisplayMode::week:
        moved = cal.addingDays(m_anchorDate, 7 * n);
        break;
    case CalendarDisplayMode::month:
        moved = cal.addingMonths(m_anchorDate, n);
        break;
    }
    // A date the calendar cannot compute leaves page, direction and selection as they were.
    if (!moved)
        return;
    m_pageDirection = n < 1 ? PageEdge::leading : PageEdge::trailing;
    const QScopedValueRollback animating(m_animation, ScheduleChange::navigation);
    setAnchorDate(*moved);
    m_selectedDate = *moved;
    // The signal from `setAnchorDate` went out before the selected date was updated; this one
    // announces the final pair.
    Q_EMIT changed(ScheduleChange::navigation);
}

void ScheduleViewState::toggleCalendar(const QString& id)
{
    QSet<QString> ids = m_selectedCalendarIDs;
    // `remove` returns false when the id was absent, which makes this a toggle. It works on a copy
    // so the setter can still compare old with new.
    if (!ids.remove(id))
        ids.insert(id);
    setSelectedCalendarIDs(std::move(ids));
}

void ScheduleViewState::dismissError()
{
    if (!m_errorMessage)
        return;
    // This is the only place that clears the message; a later successful load leaves it standing.
    m_errorMessage.reset();
    Q_EMIT changed(ScheduleChange::instant);
}

void ScheduleViewState::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT changed(ScheduleChange::instant);
}

void ScheduleViewState::startEventLoad()
{
    // The task runs at once up to its first suspension, so with an empty filter the events are
    // already cleared when this returns.
    detach(loadEvents(false));
}

// Static, with the service taken by value: the coroutine owns what it needs and touches no member,
// so it can finish after the state object is gone.
QCoro::Task<ReminderServiceResult<QList<CalendarSourceSummary>>> ScheduleViewState::fetchOfferedCalendars(
    std::optional<EventKitReminderService> service)
{
    QList<CalendarSourceSummary> offered;
    // No service counts as success with no calendars, not as an error.
    if (!service)
        co_return offered;
    QCoro::Task<ReminderServiceResult<QList<CalendarSourceSummary>>> fetching = service->fetchEventCalendars();
    ReminderServiceResult<QList<CalendarSourceSummary>> fetched = co_await std::move(fetching);
    if (!fetched)
        co_return fetched;
    offered = std::move(*fetched);
    const bool anyWritable = std::any_of(offered.cbegin(), offered.cend(), [](const CalendarSourceSummary& source) {
        return source.allowsContentModifications;
    });
    if (anyWritable)
        co_return offered;
    // Nothing to write to yet: the calendar the store makes with the first new event is offered already, so
    // a fresh install can create one.
    QCoro::Task<ReminderServiceResult<std::optional<CalendarSourceSummary>>> asking = service->fetchNewEventCalendar();
    const ReminderServiceResult<std::optional<CalendarSourceSummary>> proposed = co_await std::move(asking);
    // A failed proposal is ignored and the fetched list still returned. The id check avoids a
    // duplicate: read-only A and B with proposed C give A, B, C, while proposed B gives just A, B.
    if (proposed && *proposed
        && std::none_of(offered.cbegin(), offered.cend(),
                        [&](const CalendarSourceSummary& source) { return source.id == (*proposed)->id; }))
        offered.append(**proposed);
    co_return offered;
}

QCoro::Task<void> ScheduleViewState::reloadCalendars()
{
    QPointer<ScheduleViewState> self(this);
    QCoro::Task<ReminderServiceResult<QList<CalendarSourceSummary>>> fetching = fetchOfferedCalendars(service());
    ReminderServiceResult<QList<CalendarSourceSummary>> result = co_await std::move(fetching);
    // A change nobody asked to see reports no failure; the next one or the next showing tries again.
    if (!self || !result)
        co_return;
    // Taken from the old list, so it must be built before `m_calendars` is replaced. With A and B
    // known, only A selected, and A, B, C fetched, the selection becomes A and C.
    QSet<QString> known;
    for (const CalendarSourceSummary& source : std::as_const(m_calendars))
        known.insert(source.id);
    // A calendar that appeared is shown, as a new showing of the page would; those deselected stay so.
    QSet<QString> selected = m_selectedCalendarIDs;
    for (const CalendarSourceSummary& source : std::as_const(*result))
        if (!known.contains(source.id))
            selected.insert(source.id);
    // Only calendars coming, going or changing reload the events: the page's own saves reload them already.
    if (*result == m_calendars)
        co_return;
    m_calendars = std::move(*result);
    Q_EMIT changed(ScheduleChange::instant);
    // The setter starts the event load itself but does nothing for an equal set, so the other
    // branch has to load explicitly.
    if (selected != m_selectedCalendarIDs) {
        setSelectedCalendarIDs(std::move(selected));
    } else {
        QCoro::Task<void> loading = loadEvents(false);
        co_await std::move(loading);
    }
}

QCoro::Task<void> ScheduleViewState::loadCalendars()
{
    QPointer<ScheduleViewState> self(this);
    ++m_runningLoads;
    setLoading(true);
    QCoro::Task<ReminderServiceResult<QList<CalendarSourceSummary>>> fetching = fetchOfferedCalendars(service());
    ReminderServiceResult<QList<CalendarSourceSummary>> result = co_await std::move(fetching);
    if (!self)
        co_return;
    if (!result) {
        // The calendars and events from earlier loads stay in place beside the message.
        m_errorMessage = result.error().localizedDescription();
        Q_EMIT changed(ScheduleChange::instant);
    } else {
        m_hasLoadedCalendars = true;
        m_calendars = std::move(*result);
        Q_EMIT changed(ScheduleChange::instant);
        // An empty filter is treated as not chosen yet, so every calendar gets selected, even if
        // the user had deselected the last one. With no calendars the set stays empty and no load
        // starts.
        if (!m_selectedCalendarIDs.isEmpty()) {
            QCoro::Task<void> loading = loadEvents(false);
            co_await std::move(loading);
            if (!self)
                co_return;
        } else {
            QSet<QString> all;
            for (const CalendarSourceSummary& source : m_calendars)
                all.insert(source.id);
            setSelectedCalendarIDs(std::move(all));
        }
    }
    --m_runningLoads;
    // On the first load, the event load started by the filter is still counted here, so the flag
    // stays up until that load ends.
    if (m_runningLoads == 0)
        setLoading(false);
}

QCoro::Task<void> ScheduleViewState::loadEvents(bool forceReminderRefresh)
{
    // Numbered before the empty check, so clearing the filter also outdates loads still in flight.
    const quint64 generation = ++m_eventGeneration;
    if (m_selectedCalendarIDs.isEmpty()) {
        // Older loads still running are overtaken by this empty list.
        if (!m_events.isEmpty()) {
            m_events.clear();
            Q_EMIT changed(ScheduleChange::instant);
        }
        co_return;
    }
    QPointer<ScheduleViewState> self(this);
    ++m_runningLoads;
    setLoading(true);
    if (m_appModel) {
        QCoro::Task<void> refreshing = m_appModel->refreshReminders(forceReminderRefresh);
        co_await std::move(refreshing);
        if (!self)
            co_return;
        // The reminders shown may have changed.
        Q_EMIT changed(ScheduleChange::instant);
    }
    // Read after the refresh, so they reflect the state at this point. For the newest load they
    // match the page, since a change of mode, anchor or filter would have started a newer one.
    const ScheduleInterval interval = visibleInterval();
    const QSet<QString> ids = m_selectedCalendarIDs;
    const std::optional<EventKitReminderService> service = this->service();
    // Starts as a successful empty list, so without a service the events are cleared rather than
    // reported as failed.
    ReminderServiceResult<QList<CalendarEventSummary>> result =
        ReminderServiceResult<QList<CalendarEventSummary>>(QList<CalendarEventSummary>());
    if (service) {
        QCoro::Task<ReminderServiceResult<QList<CalendarEventSummary>>> fetching =
            service->fetchCalendarEvents(interval.start, interval.end, ids);
        result = co_await std::move(fetching);
    }
    if (!self)
        co_return;
    --m_runningLoads;
    // If load 2 starts while load 1 runs, load 1 no longer matches and its events or error are
    // discarded, whichever finishes first.
    const bool newest = generation == m_eventGeneration;
    if (newest) {
        if (result)
            m_events = std::move(*result);
        else
            m_errorMessage = result.error().localizedDescription();
        Q_EMIT changed(ScheduleChange::instant);
    }
    // The newest load lowers the flag even while older ones run. The count covers a filter emptied
    // mid-load: that call returns early without touching the flag, so the last outdated load must
    // lower it.
    if (newest || m_runningLoads == 0)
        setLoading(false);
}

} // namespace pinwharf
