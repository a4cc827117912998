#include "ui/schedule/ScheduleViewState.h"

#include "app/AppModel.h"
#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "reminders/EventKitReminderService.h"

#include <QtCore/QScopedValueRollback>

namespace pinwharf {
namespace {

constexpr double kScheduleDaySeconds = 86'400;
constexpr double kScheduleWeekSeconds = 604'800;
constexpr double kScheduleMonthSeconds = 2'678'400;

/// The civil day that starts the week holding `day`.
QDate scheduleWeekStartDay(QDate day, const ZonedCalendar& calendar)
{
    const int back = (ZonedCalendar::weekday(day) - calendar.firstWeekday() + 7) % 7;
    return day.addDays(-back);
}

} // namespace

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
    return formatDateTemplate(date, formatTemplate,
                              DateTextLocale{AppLanguage::current().localeIdentifier(), calendar.timeZoneId()});
}

ScheduleViewState::ScheduleViewState(Environment environment, QObject* parent)
    : QObject(parent)
    , m_appModel(environment.appModel)
    , m_clock(environment.clock ? *environment.clock : Clock::shared())
    , m_calendar(environment.calendar ? std::move(environment.calendar) : [] { return ZonedCalendar::current(); })
    , m_anchorDate(m_clock.now())
    , m_selectedDate(m_anchorDate)
{
}

ScheduleViewState::~ScheduleViewState() = default;

ZonedCalendar ScheduleViewState::calendar() const
{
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
    const QDate firstOfMonth = day.isValid() ? QDate(day.year(), day.month(), 1) : QDate();
    const QDate weekStart = firstOfMonth.isValid() ? scheduleWeekStartDay(firstOfMonth, cal) : QDate();
    const std::optional<Date> start = weekStart.isValid() ? cal.startOfDay(weekStart) : std::nullopt;
    if (!start)
        return {m_anchorDate, m_anchorDate + kScheduleMonthSeconds};
    if (const std::optional<Date> end = cal.startOfDay(weekStart.addDays(42)))
        return {*start, *end};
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
        return scheduleDateText(interval.start, QStringLiteral("yMMMd"), cal) + QStringLiteral(" - ")
               + scheduleDateText(interval.end + -1.0, QStringLiteral("MMMd"), cal);
    }
    case CalendarDisplayMode::month:
        break;
    }
    return scheduleDateText(m_anchorDate, QStringLiteral("yMMMM"), cal);
}

QString ScheduleViewState::pageIdentity() const
{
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
    const QScopedValueRollback animating(m_animation, ScheduleChange::modePicker);
    m_mode = mode;
    Q_EMIT changed(m_animation);
    startEventLoad();
}

void ScheduleViewState::setAnchorDate(Date date)
{
    if (date == m_anchorDate)
        return;
    m_anchorDate = date;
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
    m_selectedDate = date;
    setAnchorDate(date);
}

void ScheduleViewState::requestNewEvent(Date date)
{
    selectDate(date);
    Q_EMIT newEventRequested();
}

void ScheduleViewState::goToToday()
{
    const Date now = m_clock.now();
    m_pageDirection = now < m_anchorDate ? PageEdge::leading : PageEdge::trailing;
    const QScopedValueRollback animating(m_animation, ScheduleChange::navigation);
    m_selectedDate = now;
    setAnchorDate(now);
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
    if (!moved)
        return;
    m_pageDirection = n < 1 ? PageEdge::leading : PageEdge::trailing;
    const QScopedValueRollback animating(m_animation, ScheduleChange::navigation);
    setAnchorDate(*moved);
    m_selectedDate = *moved;
    Q_EMIT changed(ScheduleChange::navigation);
}

void ScheduleViewState::toggleCalendar(const QString& id)
{
    QSet<QString> ids = m_selectedCalendarIDs;
    if (!ids.remove(id))
        ids.insert(id);
    setSelectedCalendarIDs(std::move(ids));
}

void ScheduleViewState::dismissError()
{
    if (!m_errorMessage)
        return;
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
    detach(loadEvents(false));
}

QCoro::Task<void> ScheduleViewState::loadCalendars()
{
    QPointer<ScheduleViewState> self(this);
    const std::optional<EventKitReminderService> service = this->service();
    ++m_runningLoads;
    setLoading(true);
    ReminderServiceResult<QList<CalendarSourceSummary>> result =
        ReminderServiceResult<QList<CalendarSourceSummary>>(QList<CalendarSourceSummary>());
    if (service) {
        QCoro::Task<ReminderServiceResult<QList<CalendarSourceSummary>>> fetching = service->fetchEventCalendars();
        result = co_await std::move(fetching);
    }
    if (!self)
        co_return;
    if (!result) {
        m_errorMessage = result.error().localizedDescription();
        Q_EMIT changed(ScheduleChange::instant);
    } else {
        m_calendars = std::move(*result);
        Q_EMIT changed(ScheduleChange::instant);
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
    if (m_runningLoads == 0)
        setLoading(false);
}

QCoro::Task<void> ScheduleViewState::loadEvents(bool forceReminderRefresh)
{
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
    const ScheduleInterval interval = visibleInterval();
    const QSet<QString> ids = m_selectedCalendarIDs;
    const std::optional<EventKitReminderService> service = this->service();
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
    const bool newest = generation == m_eventGeneration;
    if (newest) {
        if (result)
            m_events = std::move(*result);
        else
            m_errorMessage = result.error().localizedDescription();
        Q_EMIT changed(ScheduleChange::instant);
    }
    if (newest || m_runningLoads == 0)
        setLoading(false);
}

} // namespace pinwharf
