#pragma once

#include "model/ReminderRecords.h"
#include "platform/Clock.h"
#include "platform/ZonedCalendar.h"
#include "ui/schedule/MonthCalendarLayout.h"

#include <QtCore/QRectF>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

namespace pinwharf {

/// Everything the month grid shows and reports to. The schedule page builds a new set on every change.
struct MonthCalendarValues {
    /// Any moment inside the month shown.
    Date anchorDate;
    QList<CalendarEventSummary> events;
    QList<ReminderSummary> reminders;
    /// With the start of a day: its number or its cell was clicked once.
    std::function<void(Date)> onSelectDate;
    /// With the start of a day: its cell was double-clicked.
    std::function<void(Date)> onCreate;
    /// An event line was clicked.
    std::function<void(const CalendarEventSummary&)> onSelect;
    ZonedCalendar calendar = ZonedCalendar::current();
    QList<MonthGridColumn> columns = standardMonthGridColumns();
};

/// The month mode of the schedule page: weekday names over six weeks of day cells, each with its day
/// number, a few event lines and due reminders. Holds no state beyond the values it is given, except the
/// pending single click of a cell, which waits for the double-click interval on `clock` so that a double
/// click reports only `onCreate`.
class MonthCalendarView : public QWidget {
public:
    explicit MonthCalendarView(MonthCalendarValues values, Clock& clock = Clock::shared(), QWidget* parent = nullptr);
    ~MonthCalendarView() override;

    /// Replaces all values, as when the page rebuilds the view.
    void setValues(MonthCalendarValues values);
    [[nodiscard]] const MonthCalendarValues& values() const { return m_values; }

    /// Where one day's cell and its parts lie at the current width.
    struct CellFrame {
        Date day;
        bool inShownMonth = false;
        bool isToday = false;
        MonthCellContent content;
        QRectF cell;
        QRectF dayNumber;
        QList<QRectF> eventLines;
        QList<QRectF> reminderLines;
    };
    struct Frames {
        QList<QRectF> headers;
        QList<Date> headerDays;
        QList<CellFrame> cells;
        double height = 0;
    };
    [[nodiscard]] const Frames& frames() const;
    /// How far below its place the weekday header is drawn: as far as the view's top is scrolled out of its
    /// parent's sight, so that the header stays in place over the scrolling grid.
    [[nodiscard]] double headerOffset() const;
    /// The text an event line shows, fitted to its width.
    [[nodiscard]] QString eventLineText(qsizetype cell, qsizetype line) const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    enum class HitKind { none, dayNumber, eventLine, cell };
    struct Hit {
        HitKind kind = HitKind::none;
        qsizetype cell = -1;
        qsizetype line = -1;
        friend bool operator==(const Hit&, const Hit&) = default;
    };
    [[nodiscard]] Hit hitAt(QPointF point) const;
    [[nodiscard]] Frames computeFrames(double width) const;
    void invalidate();
    void firePendingSelect();

    MonthCalendarValues m_values;
    Clock& m_clock;
    mutable std::optional<Frames> m_frames;
    Hit m_pressed;
    TimerHandle m_pendingTimer;
    std::optional<Date> m_pendingDay;
};

} // namespace pinwharf
