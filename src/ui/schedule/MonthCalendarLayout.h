#pragma once

#include "model/ReminderRecords.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QList>

#include <limits>

namespace pinwharf {

/// The 42 days of a month grid, each the start of its day: six weeks from the start of the week (by
/// `calendar`'s first weekday) that holds the 1st of `anchorDate`'s month, whatever the month's length.
/// Days whose start cannot be computed are left out; an anchor outside the calendar gives none.
[[nodiscard]] QList<Date> monthGridDays(Date anchorDate, const ZonedCalendar& calendar);

/// True when `moment` falls on the civil day that starts at (or holds) `day`.
[[nodiscard]] bool isSameScheduleDay(Date moment, Date day, const ZonedCalendar& calendar);

/// The moments of the civil day holding `day`: from its start up to the next day's start. Filtering a list
/// against these bounds asks the calendar twice per day instead of once per item.
struct ScheduleDayBounds {
    Date start;
    Date end;

    /// Empty when the calendar cannot bound the day.
    [[nodiscard]] static std::optional<ScheduleDayBounds> of(Date day, const ZonedCalendar& calendar);
    [[nodiscard]] bool contains(Date moment) const { return moment >= start && moment < end; }
};

/// The events a month cell lists, in input order: those starting on `day`, and those that started earlier
/// and end after the day's start (one ending exactly at it is not listed).
[[nodiscard]] QList<CalendarEventSummary> monthDayEvents(const QList<CalendarEventSummary>& events, Date day,
                                                         const ZonedCalendar& calendar);
/// The reminders due on `day`, in input order; reminders without a due date never.
[[nodiscard]] QList<ReminderSummary> scheduleDayReminders(const QList<ReminderSummary>& reminders, Date day,
                                                          const ZonedCalendar& calendar);

/// What a month cell shows: at most 4 events (3 when it shows a reminder), then at most 2 reminders.
struct MonthCellContent {
    QList<CalendarEventSummary> events;
    QList<ReminderSummary> reminders;

    [[nodiscard]] static MonthCellContent of(const QList<CalendarEventSummary>& events,
                                             const QList<ReminderSummary>& reminders, Date day,
                                             const ZonedCalendar& calendar);
};

/// True when `day` lies in the month (and year) of `anchorDate`.
[[nodiscard]] bool isInShownMonth(Date day, Date anchorDate, const ZonedCalendar& calendar);

/// One column of the month grid: flexible between its bounds, followed by `spacing` before the next.
struct MonthGridColumn {
    double minimumWidth = 10;
    double maximumWidth = std::numeric_limits<double>::infinity();
    double spacing = 0;

    friend bool operator==(const MonthGridColumn&, const MonthGridColumn&) = default;
};

/// Seven flexible columns, each at least 10 wide, without spacing: the grid the schedule page asks for.
[[nodiscard]] QList<MonthGridColumn> standardMonthGridColumns();

/// Left edges and widths of `columns` sharing `width` equally within their bounds.
struct MonthColumnFrame {
    double x = 0;
    double width = 0;
};
[[nodiscard]] QList<MonthColumnFrame> monthColumnFrames(const QList<MonthGridColumn>& columns, double width);

} // namespace pinwharf
