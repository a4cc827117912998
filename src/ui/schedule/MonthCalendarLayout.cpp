/*
 * Works out what the month grid holds, without drawing: which days it covers, which events and
 * reminders fall on a day, how many of them a cell lists, and where the columns lie. Days pass
 * through as moments, and `ZonedCalendar` converts them to civil dates wherever a day or month is
 * decided. Filtering by day first tries bounds computed once for the list and falls back to a
 * calendar query per item.
 */
#include "ui/schedule/MonthCalendarLayout.h"

#include <algorithm>

namespace pinwharf {

QList<Date> monthGridDays(Date anchorDate, const ZonedCalendar& calendar)
{
    const QDate anchorDay = calendar.day(anchorDate);
    if (!anchorDay.isValid())
        return {};
    const QDate first(anchorDay.year(), anchorDay.month(), 1);
    // Adding 7 keeps the remainder from going negative, which would start the grid after the 1st.
    // With weekday 1 for the 1st and a week starting on 2, (1 - 2 + 7) % 7 steps back 6 days.
    const int back = (ZonedCalendar::weekday(first) - calendar.firstWeekday() + 7) % 7;
    const QDate weekStart = first.addDays(-back);
    QList<Date> days;
    days.reserve(42);
    for (int i = 0; i < 42; ++i) {
        // Civil-day steps: a daylight-saving day is 23 or 25 hours long.
        if (const auto start = calendar.startOfDay(weekStart.addDays(i)))
            days.append(*start);
    }
    return days;
}

bool isSameScheduleDay(Date moment, Date day, const ZonedCalendar& calendar)
{
    const QDate a = calendar.day(moment);
    // Two invalid dates compare equal, so the validity check keeps moments outside the calendar
    // from matching.
    return a.isValid() && a == calendar.day(day);
}

std::optional<ScheduleDayBounds> ScheduleDayBounds::of(Date day, const ZonedCalendar& calendar)
{
    const QDate civil = calendar.day(day);
    const auto start = calendar.startOfDay(civil);
    // The end is the next civil day's start, not the start plus 24 hours, so it holds on days when
    // the clocks change.
    const auto end = calendar.startOfDay(civil.addDays(1));
    if (!start || !end)
        return std::nullopt;
    return ScheduleDayBounds{*start, *end};
}

namespace {

bool scheduleOnDay(Date moment, Date day, const std::optional<ScheduleDayBounds>& bounds, const ZonedCalendar& calendar)
{
    return bounds ? bounds->contains(moment) : isSameScheduleDay(moment, day, calendar);
}

} // namespace

QList<CalendarEventSummary> monthDayEvents(const QList<CalendarEventSummary>& events, Date day,
                                           const ZonedCalendar& calendar)
{
    const auto bounds = ScheduleDayBounds::of(day, calendar);
    QList<CalendarEventSummary> found;
    for (const CalendarEventSummary& event : events) {
        const Date start = event.startDate;
        const Date end = event.endDate;
        // The second test compares with `day` itself, so `day` should be the start of its day, as
        // `monthGridDays` gives it. An event from 22:00 to 02:00 is listed on both days, one from
        // 22:00 to midnight only on the first.
        if (scheduleOnDay(start, day, bounds, calendar) || (start < day && end > day))
            found.append(event);
    }
    return found;
}

QList<ReminderSummary> scheduleDayReminders(const QList<ReminderSummary>& reminders, Date day,
                                            const ZonedCalendar& calendar)
{
    const auto bounds = ScheduleDayBounds::of(day, calendar);
    QList<ReminderSummary> found;
    for (const ReminderSummary& reminder : reminders)
        if (reminder.dueDate && scheduleOnDay(*reminder.dueDate, day, bounds, calendar))
            found.append(reminder);
    return found;
}

MonthCellContent MonthCellContent::of(const QList<CalendarEventSummary>& events,
                                      const QList<ReminderSummary>& reminders, Date day,
                                      const ZonedCalendar& calendar)
{
    MonthCellContent content;
    content.events = monthDayEvents(events, day, calendar);
    content.reminders = scheduleDayReminders(reminders, day, calendar);
    // Six events and five reminders become 3 and 2; six events alone become 4. `first` needs a
    // count within the list, hence the minimum with its size.
    content.events = content.events.first(std::min<qsizetype>(content.events.size(), content.reminders.isEmpty() ? 4 : 3));
    content.reminders = content.reminders.first(std::min<qsizetype>(content.reminders.size(), 2));
    return content;
}

bool isInShownMonth(Date day, Date anchorDate, const ZonedCalendar& calendar)
{
    const QDate a = calendar.day(day);
    const QDate b = calendar.day(anchorDate);
    return a.isValid() && b.isValid() && a.year() == b.year() && a.month() == b.month();
}

QList<MonthGridColumn> standardMonthGridColumns()
{
    return QList<MonthGridColumn>(7, MonthGridColumn{});
}

QList<MonthColumnFrame> monthColumnFrames(const QList<MonthGridColumn>& columns, double width)
{
    QList<MonthColumnFrame> frames;
    if (columns.isEmpty())
        return frames;
    double spacing = 0;
    for (qsizetype i = 0; i + 1 < columns.size(); ++i)
        spacing += columns[i].spacing;
    const double share = std::max(0.0, width - spacing) / double(columns.size());
    double x = 0;
    for (const MonthGridColumn& column : columns) {
        // At width 700, seven standard columns get 100 each; at 35 the share is 5, so each is held
        // at 10 and the grid overflows to 70. The upper bound is raised to the minimum where
        // needed because `std::clamp` requires ordered bounds.
        const double w = std::clamp(share, column.minimumWidth, std::max(column.minimumWidth, column.maximumWidth));
        frames.append({x, w});
        x += w + column.spacing;
    }
    return frames;
}

} // namespace pinwharf
