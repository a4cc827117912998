/*
 * Turns events, reminders and pointer positions into places on a day timeline, and a pointer
 * position back into a moment. The functions keep no state: the calendar and the lengths come in
 * as arguments. Vertical positions are the time elapsed since the civil day's start, scaled by the
 * hour height, so drawing and double clicks share one scale. When the calendar gives no day start,
 * a marker, a new event's moment and the time line are empty, while an event block falls to the
 * top.
 */
#include "ui/schedule/TimelineLayout.h"

#include "ui/schedule/MonthCalendarLayout.h"

#include <algorithm>
#include <cmath>

namespace pinwharf {

namespace {

/// The start of the civil day that `moment` falls on.
std::optional<Date> timelineStartOfDay(Date moment, const ZonedCalendar& calendar)
{
    return calendar.startOfDay(calendar.day(moment));
}

} // namespace

double timelineDayWidth(double totalWidth, qsizetype dayCount, const TimelineMetrics& metrics)
{
    return std::max(0.0, totalWidth - metrics.timeColumnWidth) / double(std::max<qsizetype>(1, dayCount));
}

QList<CalendarEventSummary> allDayEventsOn(const QList<CalendarEventSummary>& events, Date day,
                                           const ZonedCalendar& calendar)
{
    const auto bounds = ScheduleDayBounds::of(day, calendar);
    QList<CalendarEventSummary> found;
    if (!bounds)
        return found;
    for (const CalendarEventSummary& event : events) {
        // The limit is tested before each event, so nothing after the third match is looked at.
        if (found.size() == 3)
            break;
        // Both comparisons are strict: an event that ends exactly when the day starts, or starts
        // exactly when it ends, does not count.
        if (event.isAllDay && Date(event.startDate) < bounds->end && Date(event.endDate) > bounds->start)
            found.append(event);
    }
    return found;
}

double allDayRowHeight(qsizetype mostChips, const TimelineMetrics& metrics)
{
    const double n = double(std::max<qsizetype>(0, mostChips));
    // Two chips need 2 × 20 + 3 × 3 = 49; one needs only 26, so the floor decides.
    return std::max(32.0, n * metrics.allDayEventHeight + (n + 1) * metrics.allDayEventSpacing);
}

QList<CalendarEventSummary> timedEventsOn(const QList<CalendarEventSummary>& events, Date day,
                                          const ZonedCalendar& calendar)
{
    const auto bounds = ScheduleDayBounds::of(day, calendar);
    QList<CalendarEventSummary> found;
    // Without bounds the test falls back to comparing the two days directly.
    for (const CalendarEventSummary& event : events)
        if (!event.isAllDay && (bounds ? bounds->contains(event.startDate) : isSameScheduleDay(event.startDate, day, calendar)))
            found.append(event);
    return found;
}

QRectF eventBlockRect(const CalendarEventSummary& event, double columnWidth, const ZonedCalendar& calendar,
                      const TimelineMetrics& metrics)
{
    const Date start = event.startDate;
    const auto dayStart = timelineStartOfDay(start, calendar);
    const double startMinutes = dayStart ? (start - *dayStart) / 60.0 : 0.0;
    const double durationMinutes = (Date(event.endDate) - start) / 60.0;
    // At 64 points an hour the 20-minute floor gives 21.3, so 22 decides for the shortest events.
    const double height = std::max(22.0, std::max(20.0, durationMinutes) / 60.0 * metrics.hourHeight);
    const double width = std::max(20.0, columnWidth - 6);
    return QRectF(3, startMinutes / 60.0 * metrics.hourHeight, width, height);
}

std::optional<QPointF> reminderMarkerOrigin(const ReminderSummary& reminder, const ZonedCalendar& calendar,
                                            const TimelineMetrics& metrics)
{
    if (!reminder.dueDate)
        return std::nullopt;
    const Date due = *reminder.dueDate;
    const auto dayStart = timelineStartOfDay(due, calendar);
    if (!dayStart)
        return std::nullopt;
    return QPointF(4, (due - *dayStart) / 3600.0 * metrics.hourHeight);
}

std::optional<Date> newEventDate(double y, Date day, const ZonedCalendar& calendar, const TimelineMetrics& metrics)
{
    if (!std::isfinite(y) || metrics.hourHeight <= 0)
        return std::nullopt;
    const double raw = std::trunc(y / metrics.hourHeight * 60.0);
    // Clamped before the cast, since a double outside int's range has no defined conversion. 1439
    // is the day's last minute; y 100 gives 93, then 90.
    int minutes = int(std::clamp(raw, 0.0, 1439.0));
    minutes -= minutes % 15;
    const auto dayStart = timelineStartOfDay(day, calendar);
    if (!dayStart)
        return std::nullopt;
    return *dayStart + minutes * 60.0;
}

std::optional<double> currentTimeOffset(Date now, Date day, const ZonedCalendar& calendar,
                                        const TimelineMetrics& metrics)
{
    if (!isSameScheduleDay(now, day, calendar))
        return std::nullopt;
    const auto dayStart = timelineStartOfDay(now, calendar);
    if (!dayStart)
        return std::nullopt;
    return (now - *dayStart) / 3600.0 * metrics.hourHeight;
}

} // namespace pinwharf
