#pragma once

#include "model/ReminderRecords.h"
#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"
#include "ui/schedule/TimelineLayout.h"

#include <QtWidgets/QWidget>

#include <functional>

class QScrollArea;

namespace pinwharf {

/// Everything the day and week timeline shows and reports to. The schedule page builds a new set on every change.
struct CalendarTimelineValues {
    /// The columns, left to right, each the start of a day.
    QList<Date> days;
    QList<CalendarEventSummary> events;
    QList<ReminderSummary> reminders;
    /// A day's header was clicked.
    std::function<void(Date)> onSelectDate;
    /// A double click in a day column, with the clicked time rounded down to a quarter hour.
    std::function<void(Date)> onCreate;
    /// An event block or an all-day chip was clicked.
    std::function<void(const CalendarEventSummary&)> onSelect;
    ZonedCalendar calendar = ZonedCalendar::current();
    TimelineMetrics metrics;
};

/// The day and week modes of the schedule page: a header per day, a row of all-day chips, and a vertically
/// scrolling 24-hour timeline with hour lines, event blocks, reminder markers and, in today's column, the
/// current time read from `clock` whenever it paints. Each time it comes on screen it scrolls midday into
/// the middle of the view.
class CalendarTimelineView : public QWidget {
public:
    explicit CalendarTimelineView(CalendarTimelineValues values, Clock& clock = Clock::shared(), QWidget* parent = nullptr);

    /// Replaces all values, as when the page rebuilds the view.
    void setValues(CalendarTimelineValues values);
    [[nodiscard]] const CalendarTimelineValues& values() const { return m_values; }

    /// The width of each day column now. The vertical scroll bar takes its own width beside the columns, so
    /// the columns share the view's width less the scroll bar's.
    [[nodiscard]] double dayWidth() const;
    /// The most all-day chips of any shown day (at most 3).
    [[nodiscard]] qsizetype mostAllDayChips() const;

    [[nodiscard]] QWidget* headerRow() const { return m_header; }
    [[nodiscard]] QWidget* allDayRow() const { return m_allDay; }
    [[nodiscard]] QScrollArea* timelineScrollArea() const { return m_scroll; }
    /// The 24-hour content inside the scroll area.
    [[nodiscard]] QWidget* timelineContent() const { return m_content; }

    [[nodiscard]] Clock& clock() const { return m_clock; }
    [[nodiscard]] bool isToday(Date day) const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void scrollToMidday();

    CalendarTimelineValues m_values;
    Clock& m_clock;
    QWidget* m_header = nullptr;
    QWidget* m_allDay = nullptr;
    QWidget* m_divider = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace pinwharf
