#pragma once

#include "model/ReminderRecords.h"
#include "platform/ZonedCalendar.h"

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRectF>

#include <optional>

namespace pinwharf {

/// The lengths of the timeline, in points. The schedule page always passes these values.
struct TimelineMetrics {
    double hourHeight = 64;
    double timeColumnWidth = 56;
    double dayHeaderHeight = 48;
    double allDayEventHeight = 20;
    double allDayEventSpacing = 3;

    /// 24 hours: 1536 with the standard hour height.
    [[nodiscard]] double timelineHeight() const { return 24 * hourHeight; }
};

/// The width of each day column: (width − time column, not below 0) ÷ (days, at least 1).
/// 800 wide with one day → 744; 40 wide → 0; no days → the whole remainder.
[[nodiscard]] double timelineDayWidth(double totalWidth, qsizetype dayCount, const TimelineMetrics& metrics = {});

/// The all-day events overlapping `day`'s interval, in input order, at most 3. A day the calendar cannot
/// bound has none.
[[nodiscard]] QList<CalendarEventSummary> allDayEventsOn(const QList<CalendarEventSummary>& events, Date day,
                                                         const ZonedCalendar& calendar);
/// The all-day row's height for the most chips of any shown day: n chips and n + 1 gaps, at least 32.
/// 0 or 1 → 32, 2 → 49, 3 → 72.
[[nodiscard]] double allDayRowHeight(qsizetype mostChips, const TimelineMetrics& metrics = {});

/// The timed events that start on `day`, in input order: an event is drawn only in its start day's column.
[[nodiscard]] QList<CalendarEventSummary> timedEventsOn(const QList<CalendarEventSummary>& events, Date day,
                                                        const ZonedCalendar& calendar);

/// Where an event's block lies in a column of `columnWidth`: x 3, y the minutes since its day's start,
/// height the duration with a floor of 20 minutes and then 22 points, width the column less 6 (at least 20).
/// 09:00–09:10 → y 576, height 22; 23:00–01:00 → y 1472, height 128 (past the 24-hour content).
[[nodiscard]] QRectF eventBlockRect(const CalendarEventSummary& event, double columnWidth,
                                    const ZonedCalendar& calendar, const TimelineMetrics& metrics = {});
/// Blocks this high or higher show two title lines and the line of start and end times; lower ones one line.
inline constexpr double kEventBlockDetailHeight = 38;

/// The top-left corner of a reminder's marker: x 4, y the due time's hours since its day's start × hour
/// height (14:30 → 928). Empty without a due date.
[[nodiscard]] std::optional<QPointF> reminderMarkerOrigin(const ReminderSummary& reminder,
                                                          const ZonedCalendar& calendar,
                                                          const TimelineMetrics& metrics = {});

/// The moment a double click at `y` in `day`'s column proposes: whole minutes, clamped to the day and
/// rounded down to a quarter hour (y 100 → 01:30; the bottom → 23:45). Empty when it cannot be computed.
[[nodiscard]] std::optional<Date> newEventDate(double y, Date day, const ZonedCalendar& calendar,
                                               const TimelineMetrics& metrics = {});

/// The y of the current-time line in `day`'s column, or empty when `now` is not on that day.
[[nodiscard]] std::optional<double> currentTimeOffset(Date now, Date day, const ZonedCalendar& calendar,
                                                      const TimelineMetrics& metrics = {});

} // namespace pinwharf
