// What the month grid and the timeline report for clicks, and how the timeline scrolls when it appears.
#include "ScheduleTestSupport.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "ui/schedule/CalendarTimelineView.h"
#include "ui/schedule/MonthCalendarView.h"

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QStyleHints>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <memory>

namespace pinwharf {
namespace {

using test::at;
using test::makeEvent;
using test::makeReminder;

/// Everything the callbacks of one view were called with.
struct Reports {
    // The lists keep the order and number of the calls, so a test can tell a missing report from a
    // doubled one.
    QList<Date> selectedDates;
    QList<Date> created;
    QStringList selectedEvents;

    // A template because the month grid and the timeline have separate value structs that share
    // the three callback members. Both fixtures call it before they build the view from those
    // values.
    template <class Values>
    void attach(Values& values)
    {
        // The three lambdas capture this, so the Reports object has to stay at its address and
        // outlive the view that calls them. The fixtures ensure this by declaring reports before
        // view, since members are destroyed in reverse order.
        values.onSelectDate = [this](Date d) { selectedDates << d; };
        values.onCreate = [this](Date d) { created << d; };
        values.onSelect = [this](const CalendarEventSummary& e) { selectedEvents << e.id; };
    }
};

// Qt gives the interval in milliseconds while the manual clock is advanced in seconds: 400 ms
// becomes 0.4.
double doubleClickInterval() { return QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0; }

// A 700 by 700 month grid for June 2026 with one event and one reminder on the 10th. The view
// takes its time from the manual clock, so a waiting click is resolved by clock.advance() and not
// by real time.
class MonthClicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        MonthCalendarValues values;
        values.calendar = calendar;
        values.anchorDate = at(calendar, {2026, 6, 17}, 12);
        values.events = {makeEvent("standup", at(calendar, {2026, 6, 10}, 9), at(calendar, {2026, 6, 10}, 10))};
        values.reminders = {makeReminder("pay", at(calendar, {2026, 6, 10}, 18))};
        reports.attach(values);
        view = std::make_unique<MonthCalendarView>(values, clock);
        view->resize(700, 700);
    }

    // Finds the cell by calendar day, not by index, so tests don't depend on where the grid
    // starts. ADD_FAILURE doesn't stop the test, hence the first cell as a fallback to keep the
    // reference valid; the grid must have at least one cell. The reference points into the view's
    // own frames.
    const MonthCalendarView::CellFrame& cellOf(QDate day) const
    {
        for (const auto& cell : view->frames().cells)
            if (calendar.day(cell.day) == day)
                return cell;
        ADD_FAILURE() << "no cell for " << day.toString(Qt::ISODate).toStdString();
        return view->frames().cells.front();
    }
    /// A point in the cell's empty lower part.
    QPointF emptySpot(QDate day) const
    {
        const QRectF cell = cellOf(day).cell;
        // Four pixels above the bottom edge, well below the day number and the event and reminder
        // lines, which have click rules of their own.
        return {cell.center().x(), cell.bottom() - 4};
    }

    ZonedCalendar calendar = test::shanghai();
    ManualClock clock{at(calendar, {2026, 6, 17}, 15)};
    Reports reports;
    // Declared last so that it is destroyed first, while the clock and the reports it uses still
    // exist.
    std::unique_ptr<MonthCalendarView> view;
};

TEST_F(MonthClicks, SingleClickSelectsOnlyOnceNoDoubleClickCanFollow)
{
    test::click(view.get(), emptySpot({2026, 6, 12}));
    // Stops 10 ms before the interval ends; the next advance of 20 ms ends 10 ms after it. The two
    // checks thus pin the report to the end of the interval from both sides.
    clock.advance(doubleClickInterval() - 0.01);
    EXPECT_TRUE(reports.selectedDates.isEmpty()) << "still waiting for a second click";
    clock.advance(0.02);
    // The expected date is built without an hour: the view reports the day, not the clock's 15:00.
    EXPECT_EQ(reports.selectedDates, QList<Date>{at(calendar, {2026, 6, 12})});
    EXPECT_TRUE(reports.created.isEmpty());
}

TEST_F(MonthClicks, DoubleClickOnlyCreates)
{
    test::doubleClick(view.get(), emptySpot({2026, 7, 3})); // a day of the next month in the grid
    EXPECT_EQ(reports.created, QList<Date>{at(calendar, {2026, 7, 3})});
    // Waits well past the interval, so a selection still pending from the first of the two clicks
    // would show up here.
    clock.advance(2 * doubleClickInterval());
    EXPECT_TRUE(reports.selectedDates.isEmpty());
    EXPECT_TRUE(reports.selectedEvents.isEmpty());
}

TEST_F(MonthClicks, EventLineSelectsTheEventDayNumberActsAtOnceReminderLineIsTheCell)
{
    const auto& cell = cellOf({2026, 6, 10});
    // Fatal checks, because the lines are indexed below and an empty list would crash the test
    // program.
    ASSERT_EQ(cell.eventLines.size(), 1);
    ASSERT_EQ(cell.reminderLines.size(), 1);
    EXPECT_EQ(cell.eventLines[0].height(), cell.reminderLines[0].height());

    test::click(view.get(), cell.eventLines[0].center());
    EXPECT_EQ(reports.selectedEvents, QStringList{"standup"});
    // A click on an event line must not also leave a cell selection waiting; after two intervals
    // it would have been reported.
    clock.advance(2 * doubleClickInterval());
    EXPECT_TRUE(reports.selectedDates.isEmpty());

    test::click(view.get(), cell.dayNumber.center());
    EXPECT_EQ(reports.selectedDates, QList<Date>{at(calendar, {2026, 6, 10})}) << "no wait for the number";

    test::click(view.get(), cell.reminderLines[0].center());
    // Still the one report from the day number: the reminder line waits like empty cell space.
    // Once the interval is over the count goes to 2, and no event is selected.
    EXPECT_EQ(reports.selectedDates.size(), 1);
    clock.advance(2 * doubleClickInterval());
    EXPECT_EQ(reports.selectedDates.size(), 2);
    EXPECT_EQ(reports.selectedEvents.size(), 1);
    EXPECT_TRUE(reports.created.isEmpty());
}

TEST_F(MonthClicks, PendingClickOfAnotherCellIsNotLostToADoubleClick)
{
    // The clock stands still between this click and the double click, so the selection of the 12th
    // is still pending when the 13th is pressed. A view that simply dropped its pending click on a
    // double click would lose it.
    test::click(view.get(), emptySpot({2026, 6, 12}));
    test::doubleClick(view.get(), emptySpot({2026, 6, 13}));
    clock.advance(2 * doubleClickInterval());
    EXPECT_EQ(reports.selectedDates, QList<Date>{at(calendar, {2026, 6, 12})})
        << "the first cell's click is reported, the double-clicked cell only creates";
    EXPECT_EQ(reports.created, QList<Date>{at(calendar, {2026, 6, 13})});
}

TEST(MonthView, HeadersFollowTheCalendarsFirstWeekdayAndTodayIsMarkedOutsideTheMonth)
{
    // The Monday calendar also serves for the day comparisons below; only the view gets the
    // calendar with a changed first weekday.
    const ZonedCalendar monday = test::shanghai(ZonedCalendar::kMonday);
    ManualClock clock(at(monday, {2026, 7, 2}, 10)); // today lies in the trailing days of June's grid
    const DateTextLocale en{QStringLiteral("en-US"), monday.timeZoneId()};
    struct Case {
        int firstWeekday;
        QStringList names;
    };
    const Case cases[] = {
        {ZonedCalendar::kMonday, {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}},
        {ZonedCalendar::kSunday, {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}},
    };
    // 1 June 2026 is a Monday, so the 42 days run from 1 June to 12 July with Monday first and
    // from 31 May to 11 July with Sunday first. 2 July is in both grids exactly once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstWeekday);
        MonthCalendarValues values;
        values.calendar = monday.withFirstWeekday(c.firstWeekday);
        values.anchorDate = at(monday, {2026, 6, 17}, 12);
        MonthCalendarView view(values, clock);
        view.resize(700, 700);
        const auto& frames = view.frames();
        ASSERT_EQ(frames.headers.size(), 7);
        ASSERT_EQ(frames.cells.size(), 42);
        QStringList names;
        for (Date day : frames.headerDays)
            names << formatDateTemplate(day, QStringLiteral("EEE"), en);
        EXPECT_EQ(names, c.names);
        // Seven columns of 100 under one header row; six rows of at least 92.
        EXPECT_EQ(frames.cells[8].cell.left(), 100);
        // Cell 8 is the second column of the second row, so its left edge is one column width, 700
        // / 7 = 100. Cells 7 and 0 are both in the first column, so the distance between their
        // tops is one row's height.
        EXPECT_GE(frames.cells[7].cell.top() - frames.cells[0].cell.top(), 92);
        // Half a pixel of tolerance for fractional header heights.
        EXPECT_GT(frames.cells[0].cell.top(), frames.headers[0].bottom() - 0.5);
        qsizetype todays = 0;
        for (const auto& cell : frames.cells) {
            todays += cell.isToday ? 1 : 0;
            EXPECT_EQ(cell.isToday, monday.day(cell.day) == QDate(2026, 7, 2));
        }
        EXPECT_EQ(todays, 1);
        // The height is fractional while a widget's is an int; rounding up keeps the last row from
        // being cut.
        EXPECT_EQ(view.heightForWidth(700), int(std::ceil(frames.height)));
    }
}

// A week from Monday 8 June with two events at the same hour on Tuesday, an all-day event on
// Wednesday and a reminder on Thursday at 14:30. Coordinates in the tests follow from a 56-pixel
// label column, 100-pixel days and 64 pixels an hour.
class TimelineClicks : public ::testing::Test {
protected:
    void SetUp() override
    {
        values.calendar = calendar;
        for (int i = 0; i < 7; ++i)
            values.days << at(calendar, monday.addDays(i));
        values.events = {
            makeEvent("first", at(calendar, monday.addDays(1), 10), at(calendar, monday.addDays(1), 11)),
            makeEvent("second", at(calendar, monday.addDays(1), 10), at(calendar, monday.addDays(1), 11)),
            makeEvent("holiday", at(calendar, monday.addDays(2)), at(calendar, monday.addDays(3)), true),
        };
        values.reminders = {makeReminder("call", at(calendar, monday.addDays(3), 14, 30))};
        reports.attach(values);
        view = std::make_unique<CalendarTimelineView>(values, clock);
        // The scroll bar's width is added on top of 56 + 7 * 100, so that the bar doesn't narrow
        // the day columns and each stays 100 wide on any widget style.
        view->resize(56 + 700 + view->timelineScrollArea()->verticalScrollBar()->sizeHint().width(), 600);
        view->show();
        QCoreApplication::processEvents();
    }
    /// The middle of day `index`'s column at height `y` of the 24-hour content.
    QPointF inColumn(int index, double y) const { return {56 + 100 * index + 50.0, y}; }

    ZonedCalendar calendar = test::shanghai();
    QDate monday{2026, 6, 8};
    ManualClock clock{at(calendar, {2026, 6, 10}, 15)};
    CalendarTimelineValues values;
    Reports reports;
    std::unique_ptr<CalendarTimelineView> view;
};

TEST_F(TimelineClicks, ColumnsLineUpAcrossTheRows)
{
    EXPECT_DOUBLE_EQ(view->dayWidth(), 100);
    EXPECT_EQ(view->timelineContent()->width(), 756) << "the content is as wide as the header's columns";
    // 24 hours of 64 pixels each.
    EXPECT_EQ(view->timelineContent()->height(), 1536);
    EXPECT_EQ(view->headerRow()->height(), 48);
    EXPECT_EQ(view->allDayRow()->height(), 32);
}

TEST_F(TimelineClicks, HeaderSelectsItsDay)
{
    // x is 466, just inside column 4, which spans 456 to 556.
    test::click(view->headerRow(), {56 + 100 * 4 + 10.0, 40});
    EXPECT_EQ(reports.selectedDates, QList<Date>{at(calendar, monday.addDays(4))});
    test::click(view->headerRow(), {30, 20}); // the blank corner
    EXPECT_EQ(reports.selectedDates.size(), 1);
}

TEST_F(TimelineClicks, BlocksAndChipsSelectTheirEventTheTopOneFirst)
{
    // 10.5 * 64 = 672 is 10:30, halfway through both Tuesday events, so the click hits two blocks
    // at once.
    test::click(view->timelineContent(), inColumn(1, 10.5 * 64));
    EXPECT_EQ(reports.selectedEvents, QStringList{"second"}) << "the later event lies on top";
    // x is 306, the middle of Wednesday's column.
    test::click(view->allDayRow(), {56 + 200 + 50.0, 10});
    EXPECT_EQ(reports.selectedEvents, (QStringList{"second", "holiday"}));
    test::click(view->allDayRow(), {56 + 300 + 50.0, 10}); // the day after the holiday has no chip
    EXPECT_EQ(reports.selectedEvents.size(), 2);
    EXPECT_TRUE(reports.created.isEmpty());
    EXPECT_TRUE(reports.selectedDates.isEmpty());
}

TEST_F(TimelineClicks, DoubleClickInAColumnCreatesAtTheRoundedTime)
{
    // 100 / 64 hours is about 1:34, which comes out as 1:30.
    test::doubleClick(view->timelineContent(), inColumn(5, 100));
    EXPECT_EQ(reports.created, QList<Date>{at(calendar, monday.addDays(5), 1, 30)});
    // Over a reminder marker, which has no action of its own.
    test::doubleClick(view->timelineContent(), {56 + 300 + 8.0, 928 + 10.0});
    // The marker starts at 14.5 * 64 = 928. Ten pixels lower is about 14:39, and this still gives
    // 14:30, not 14:45.
    EXPECT_EQ(reports.created.size(), 2);
    EXPECT_EQ(reports.created.last(), at(calendar, monday.addDays(3), 14, 30));
    // Not over a block, and not in the hour labels.
    test::doubleClick(view->timelineContent(), inColumn(1, 10.5 * 64));
    test::doubleClick(view->timelineContent(), {20, 300});
    EXPECT_EQ(reports.created.size(), 2);
    EXPECT_TRUE(reports.selectedDates.isEmpty());
}

TEST_F(TimelineClicks, AllDayRowGrowsWithTheFullestDay)
{
    values.events << makeEvent("a", at(calendar, monday.addDays(2)), at(calendar, monday.addDays(3)), true)
                  << makeEvent("b", at(calendar, monday.addDays(2)), at(calendar, monday.addDays(3)), true)
                  << makeEvent("c", at(calendar, monday.addDays(2)), at(calendar, monday.addDays(3)), true);
    // The changed values still carry the callbacks attached in SetUp. The new layout is read after
    // the event loop has run.
    view->setValues(values);
    QCoreApplication::processEvents();
    // With "holiday" the day has four all-day events, yet three are counted. One chip made the row
    // 32 high and three make it 72, so each further chip adds 20.
    EXPECT_EQ(view->mostAllDayChips(), 3);
    EXPECT_EQ(view->allDayRow()->height(), 72);
}

TEST(TimelineView, ScrollsMiddayIntoViewEachTimeItAppears)
{
    const ZonedCalendar calendar = test::shanghai();
    ManualClock clock(at(calendar, {2026, 6, 10}, 3)); // early morning: the scroll still goes to midday
    CalendarTimelineValues values;
    values.calendar = calendar;
    values.days = {at(calendar, {2026, 6, 10})};
    CalendarTimelineView view(values, clock);
    view.resize(800, 600);
    QScrollBar* bar = view.timelineScrollArea()->verticalScrollBar();
    // The second round shows that hiding and showing again repeats the scroll, instead of keeping
    // the position set while the view was hidden.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        bar->setValue(0);
        view.show();
        EXPECT_EQ(bar->value(), 0) << "the scroll waits for a later turn of the event loop";
        QCoreApplication::processEvents();
        const int viewport = view.timelineScrollArea()->viewport()->height();
        ASSERT_GT(viewport, 100);
        // Midday is at 1536 / 2 = 768, so the top of the view belongs at 768 minus half the
        // viewport. The + 1 rounds a half up: a viewport of 501 gives 517.5 and the bar stands at
        // 518.
        EXPECT_EQ(bar->value(), (1536 - viewport + 1) / 2) << "midday in the middle of the view";
        view.hide();
    }
}

} // namespace
} // namespace pinwharf
