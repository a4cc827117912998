// The geometry and colour rules of the month grid and the timeline, as plain functions.
#include "ScheduleTestSupport.h"

#include "model/DateTexts.h"
#include "platform/AppLanguage.h"
#include "ui/schedule/EventColor.h"
#include "ui/schedule/MonthCalendarLayout.h"
#include "ui/schedule/TimelineLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pinwharf {
namespace {

using test::at;
using test::idsOf;
using test::makeEvent;
using test::makeReminder;

// Each row gives an anchor moment and the date expected in the first cell; the other 41 cells
// follow from it by counting days. With Sunday first, June 2026 starts on 31 May and ends on 11
// July.
TEST(MonthGridDays, SixWeeksFromTheWeekHoldingTheFirst)
{
    struct Case {
        const char* zone;
        QDate anchor;
        int hour;
        int firstWeekday;
        QDate first;
    };
    const Case cases[] = {
        // 1 June 2026 is a Monday: the grid starts on the 1st and still runs six rows into July.
        {"Asia/Shanghai", {2026, 6, 17}, 12, ZonedCalendar::kMonday, {2026, 6, 1}},
        {"Asia/Shanghai", {2026, 6, 17}, 12, ZonedCalendar::kSunday, {2026, 5, 31}},
        // February 2026 fills exactly four Sunday-first weeks; two more follow.
        {"Asia/Shanghai", {2026, 2, 1}, 0, ZonedCalendar::kSunday, {2026, 2, 1}},
        // The last minute of January is still January's grid.
        {"Asia/Shanghai", {2026, 1, 31}, 23, ZonedCalendar::kMonday, {2025, 12, 29}},
        {"Asia/Shanghai", {2026, 1, 31}, 23, 7 /* Saturday */, {2025, 12, 27}},
        // Across the spring change of a daylight-saving zone every cell still starts at local midnight.
        {"America/New_York", {2025, 3, 20}, 9, ZonedCalendar::kSunday, {2025, 2, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.anchor.toString(Qt::ISODate).toStdString() + " first weekday "
                     + std::to_string(c.firstWeekday));
        // The first weekday is a property of the calendar, so each row needs a calendar of its
        // own.
        const ZonedCalendar calendar(c.zone, c.firstWeekday);
        // Rows with hour 23 use 23:59, the last minute of the anchor day, where a slip in the zone
        // conversion would move the anchor to the next month.
        const QList<Date> days = monthGridDays(at(calendar, c.anchor, c.hour, c.hour == 23 ? 59 : 0), calendar);
        // The grid has 42 cells whatever the month needs, so its height does not change from month
        // to month.
        ASSERT_EQ(days.size(), 42);
        for (qsizetype i = 0; i < days.size(); ++i) {
            // Checks the date only, which any moment of that day would satisfy; the next check
            // demands the exact start of the day. In the New York row, stepping by 24 hours would
            // give 01:00 on 10 March: the right date but the wrong moment.
            EXPECT_EQ(calendar.day(days[i]), c.first.addDays(i)) << i;
            EXPECT_EQ(days[i], at(calendar, c.first.addDays(i))) << "the start of the day " << i;
        }
        // Checks the table rather than the grid: the expected first date must itself fall on the
        // row's first weekday.
        EXPECT_EQ(ZonedCalendar::weekday(c.first), c.firstWeekday);
    }
}

// Covers both edges of June, with 30 June 23:59 inside and 1 July 00:00 outside, and the same
// month of another year, which must not match.
TEST(MonthGridDays, ShownMonthComparesMonthAndYear)
{
    const ZonedCalendar calendar = test::shanghai();
    const Date anchor = at(calendar, {2026, 6, 17}, 12);
    EXPECT_TRUE(isInShownMonth(at(calendar, {2026, 6, 1}), anchor, calendar));
    EXPECT_TRUE(isInShownMonth(at(calendar, {2026, 6, 30}, 23, 59), anchor, calendar));
    EXPECT_FALSE(isInShownMonth(at(calendar, {2026, 7, 1}), anchor, calendar));
    EXPECT_FALSE(isInShownMonth(at(calendar, {2025, 6, 17}), anchor, calendar));
}

TEST(MonthDayLists, EventsStartingOnOrSpanningTheDay)
{
    const ZonedCalendar calendar = test::shanghai();
    const QDate d1(2026, 6, 10);
    // Ends are exclusive: "ends-at-midnight" stops exactly when the next day begins and isn't
    // listed there, while "overnight" runs two hours into it and is.
    const QList<CalendarEventSummary> events = {
        makeEvent("overnight", at(calendar, d1, 22), at(calendar, d1.addDays(1), 2)),
        makeEvent("allday", at(calendar, d1), at(calendar, d1.addDays(2)), true),
        makeEvent("ends-at-midnight", at(calendar, d1, 20), at(calendar, d1.addDays(1))),
        makeEvent("next-morning", at(calendar, d1.addDays(1), 8), at(calendar, d1.addDays(1), 9)),
    };
    struct Case {
        int offset;
        QStringList ids;
    };
    // The ids are in input order; "allday" is not moved ahead of the timed events. On offset 2
    // nothing is left, because "allday" ends at that day's first moment.
    const Case cases[] = {
        {0, {"overnight", "allday", "ends-at-midnight"}},
        {1, {"overnight", "allday", "next-morning"}},
        {2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(idsOf(monthDayEvents(events, at(calendar, d1.addDays(c.offset)), calendar)), c.ids);
    }
}

TEST(MonthDayLists, RemindersByDueDayAndTheCellCaps)
{
    const ZonedCalendar calendar = test::shanghai();
    const QDate day(2026, 6, 10);
    QList<CalendarEventSummary> six;
    for (int i = 0; i < 6; ++i)
        six << makeEvent(QStringLiteral("e%1").arg(i), at(calendar, day, 8 + i), at(calendar, day, 9 + i));
    QList<ReminderSummary> reminders;
    for (int i = 0; i < 3; ++i)
        reminders << makeReminder(QStringLiteral("r%1").arg(i), at(calendar, day, 10 + i));
    // None of these belongs to the cell: one has no due date, one is due at the next midnight and
    // one just before this day starts. They are passed ahead of the real reminders, so they would
    // use up the cell's places if the cap were applied before the day filter.
    const QList<ReminderSummary> elsewhere = {makeReminder("undated", std::nullopt),
                                              makeReminder("tomorrow", at(calendar, day.addDays(1), 0)),
                                              makeReminder("yesterday-late", at(calendar, day, 0) + -1)};
    struct Case {
        int reminderCount;
        QStringList events;
        QStringList reminders;
    };
    // Without reminders a cell shows four events. A single reminder lowers that to three, and at
    // most two reminders are shown, so three due reminders still give only r0 and r1.
    const Case cases[] = {
        {0, {"e0", "e1", "e2", "e3"}, {}},
        {1, {"e0", "e1", "e2"}, {"r0"}},
        {3, {"e0", "e1", "e2"}, {"r0", "r1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reminderCount);
        const MonthCellContent content =
            MonthCellContent::of(six, elsewhere + reminders.first(c.reminderCount), at(calendar, day), calendar);
        EXPECT_EQ(idsOf(content.events), c.events);
        EXPECT_EQ(idsOf(content.reminders), c.reminders);
    }
}

TEST(MonthGridColumns, ShareTheWidthWithinTheirBounds)
{
    // Seven equal columns share 700 as 100 each with no gap between them, so the fourth starts at
    // 300.
    const QList<MonthColumnFrame> standard = monthColumnFrames(standardMonthGridColumns(), 700);
    // Stops the test here if the count is wrong, since the lines below index into the list.
    ASSERT_EQ(standard.size(), 7);
    EXPECT_DOUBLE_EQ(standard[3].x, 300);
    EXPECT_DOUBLE_EQ(standard[3].width, 100);
    // Too narrow: each keeps its minimum of 10 and the grid runs past the edge.
    EXPECT_DOUBLE_EQ(monthColumnFrames(standardMonthGridColumns(), 30)[6].x, 60);
    // No columns means no frames, whatever the width.
    EXPECT_TRUE(monthColumnFrames({}, 700).isEmpty());
}

TEST(TimelineDayWidth, SharesTheWidthLeftOfTheTimeColumn)
{
    struct Case {
        double width;
        qsizetype days;
        double expected;
    };
    // The hour column takes 56 first: (756 - 56) / 7 = 100. A width of 40 would leave less than
    // nothing and is held at 0. Zero days are treated as one, which avoids a division by zero and
    // gives 800 - 56 = 744.
    const Case cases[] = {{800, 1, 744}, {756, 7, 100}, {40, 1, 0}, {40, 7, 0}, {800, 0, 744}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(timelineDayWidth(c.width, c.days), c.expected) << c.width << " " << c.days;
}

TEST(TimelineAllDay, OverlappingEventsAtMostThreeAndTheRowHeight)
{
    const ZonedCalendar calendar = test::shanghai();
    const QDate monday(2026, 6, 8);
    // Together with a0 to a3 added below, Monday has five all-day events and a timed one that must
    // be skipped even though it comes first.
    QList<CalendarEventSummary> events = {
        makeEvent("timed", at(calendar, monday, 9), at(calendar, monday, 10)),
        makeEvent("mon-tue", at(calendar, monday), at(calendar, monday.addDays(2)), true),
    };
    for (int i = 0; i < 4; ++i)
        events << makeEvent(QStringLiteral("a%1").arg(i), at(calendar, monday), at(calendar, monday.addDays(1)), true);
    // The cap keeps the first three matches in input order, so a2 and a3 are dropped.
    EXPECT_EQ(idsOf(allDayEventsOn(events, at(calendar, monday), calendar)), (QStringList{"mon-tue", "a0", "a1"}));
    // The a-events end at Tuesday's midnight, which is exclusive, so only the two-day event
    // remains.
    EXPECT_EQ(idsOf(allDayEventsOn(events, at(calendar, monday.addDays(1)), calendar)), QStringList{"mon-tue"});
    EXPECT_TRUE(allDayEventsOn(events, at(calendar, monday.addDays(2)), calendar).isEmpty());

    // Indexed by the number of events. Each further event adds 23 (49 to 72); by that step a
    // single one would need 26, so the minimum of 32 applies to zero and one.
    const double heights[] = {32, 32, 49, 72};
    for (qsizetype n = 0; n < 4; ++n)
        EXPECT_DOUBLE_EQ(allDayRowHeight(n), heights[n]) << n;
}

TEST(TimelineBlocks, PositionSizeAndColumn)
{
    const ZonedCalendar calendar = test::shanghai();
    const QDate day(2026, 6, 10);
    struct Case {
        const char* name;
        Date start;
        Date end;
        double y;
        double height;
        bool detailed;
    };
    // An hour is 64 points high, so 09:00 starts at 576. Ten minutes would be under 11 points and
    // get the minimum of 22, as does an end before the start. The block from 23:00 keeps its full
    // 128 and runs beyond the day's 1536 points.
    const Case cases[] = {
        {"09:00-09:10", at(calendar, day, 9), at(calendar, day, 9, 10), 576, 22, false},
        {"10:00-10:30", at(calendar, day, 10), at(calendar, day, 10, 30), 640, 32, false},
        {"10:00-11:00", at(calendar, day, 10), at(calendar, day, 11), 640, 64, true},
        {"23:00-01:00", at(calendar, day, 23), at(calendar, day.addDays(1), 1), 1472, 128, true},
        {"ends before it starts", at(calendar, day, 12), at(calendar, day, 11), 768, 22, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CalendarEventSummary event = makeEvent("e", c.start, c.end);
        const QRectF block = eventBlockRect(event, 100, calendar);
        // The block is inset by 3 on both sides of its column, so a width of 100 leaves 94.
        EXPECT_DOUBLE_EQ(block.x(), 3);
        EXPECT_DOUBLE_EQ(block.y(), c.y);
        EXPECT_NEAR(block.height(), c.height, 1e-9);
        EXPECT_DOUBLE_EQ(block.width(), 94);
        // Whether a block is tall enough for details follows from its height alone; the limit lies
        // above 32 and no higher than 64.
        EXPECT_EQ(block.height() >= kEventBlockDetailHeight, c.detailed);
        // The timeline lists a timed event only on the day it starts, unlike the month cells,
        // which repeat an overnight event on the next day.
        EXPECT_EQ(timedEventsOn({event}, at(calendar, day), calendar).size(), 1);
        EXPECT_TRUE(timedEventsOn({event}, at(calendar, day.addDays(1)), calendar).isEmpty())
            << "only in the column of its start day";
    }
    // A column of 10 would leave 4 after the insets, so the minimum width of 20 applies and the
    // block is wider than its column.
    EXPECT_DOUBLE_EQ(eventBlockRect(makeEvent("e", at(calendar, day, 9), at(calendar, day, 10)), 10, calendar).width(), 20);
    // An all-day event is left out of the timed blocks although it overlaps the day; it belongs to
    // the all-day row.
    EXPECT_TRUE(timedEventsOn({makeEvent("a", at(calendar, day), at(calendar, day.addDays(1)), true)}, at(calendar, day), calendar)
                    .isEmpty());
}

TEST(TimelineBlocks, DaylightSavingDayCountsElapsedTime)
{
    // 9 March 2025 in New York has 23 hours: 09:00 local is eight hours after the day's start.
    const ZonedCalendar calendar("America/New_York");
    const QDate day(2025, 3, 9);
    // Positions count real elapsed time since local midnight, not the clock's reading, so on this
    // day the block sits one hour higher than its label suggests.
    EXPECT_DOUBLE_EQ(eventBlockRect(makeEvent("e", at(calendar, day, 9), at(calendar, day, 10)), 100, calendar).y(), 8 * 64);
    // The reverse direction has to use the same elapsed scale: 576 points are nine hours after
    // midnight, and with the hour from 02:00 to 03:00 skipped that is 10:00.
    const auto created = newEventDate(9 * 64, at(calendar, day), calendar);
    ASSERT_TRUE(created);
    EXPECT_EQ(*created, at(calendar, day, 10)) << "nine elapsed hours";
    // The short day must still reach to its own midnight, so an event at 23:30 belongs to it.
    EXPECT_EQ(timedEventsOn({makeEvent("late", at(calendar, day, 23, 30), at(calendar, day, 23, 45))}, at(calendar, day), calendar)
                  .size(),
              1);
}

TEST(TimelineDoubleClick, NewEventDateRoundsDownToAQuarterHour)
{
    const ZonedCalendar calendar = test::shanghai();
    const QDate day(2026, 6, 10);
    struct Case {
        double y;
        std::optional<std::pair<int, int>> time;
    };
    // Points become minutes as y / 64 * 60, are cut to whole minutes and then rounded down to a
    // multiple of 15, so 63.9 gives 59 and then 45. Positions outside the day are held to its
    // first or last quarter hour, while NaN gives no date at all.
    const Case cases[] = {
        {100, {{1, 30}}},         // 93.75 minutes → 93 → 90
        {1535.9, {{23, 45}}},     // the last hour's bottom
        {4000, {{23, 45}}},       // past the content
        {-20, {{0, 0}}},
        {63.9, {{0, 45}}},
        {64, {{1, 0}}},
        {std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        const auto date = newEventDate(c.y, at(calendar, day), calendar);
        // Both sides must agree on whether there is a date, which makes the dereference below
        // valid whenever a time is expected.
        ASSERT_EQ(date.has_value(), c.time.has_value());
        if (c.time) {
            EXPECT_EQ(*date, at(calendar, day, c.time->first, c.time->second));
        }
    }
}

TEST(TimelineMarkers, ReminderAndCurrentTimePositions)
{
    const ZonedCalendar calendar = test::shanghai();
    const QDate day(2026, 6, 10);
    // 14.5 hours at 64 points give y = 928; x is a fixed 4 points into the column. A reminder
    // without a due date has no marker.
    EXPECT_EQ(reminderMarkerOrigin(makeReminder("r", at(calendar, day, 14, 30)), calendar), QPointF(4, 928));
    EXPECT_FALSE(reminderMarkerOrigin(makeReminder("r", std::nullopt), calendar));
    // 6.25 hours * 64 = 400. On another day there is no offset, rather than one held to the
    // column's edge.
    EXPECT_EQ(currentTimeOffset(at(calendar, day, 6, 15), at(calendar, day), calendar), 400.0);
    EXPECT_FALSE(currentTimeOffset(at(calendar, day.addDays(1), 6), at(calendar, day), calendar));
}

TEST(EventColors, DefaultsForMissingComponentsAndTextContrast)
{
    struct Case {
        QList<FiniteDouble> components;
        QColor fill;
        double luminance;
        QColor text;
    };
    const QColor white(Qt::white);
    const QColor black82 = QColor::fromRgbF(0, 0, 0, 0.82f);
    // Missing components are filled by position from the default 0.2, 0.48, 0.96, so {1.0} changes
    // only red. A fourth component is ignored: 0.0 there doesn't make the fill transparent. The
    // luminances follow 0.299 r + 0.587 g + 0.114 b, as in 0.0598 + 0.28176 + 0.10944 = 0.451 for
    // the default. Dark text takes over somewhere between 0.451 and 0.6902.
    const Case cases[] = {
        {{}, QColor::fromRgbF(0.2f, 0.48f, 0.96f), 0.451, white},
        {{1.0}, QColor::fromRgbF(1.0f, 0.48f, 0.96f), 0.6902, black82},
        {{1.0, 0.9}, QColor::fromRgbF(1.0f, 0.9f, 0.96f), 0.93674, black82},
        {{1.0, 0.9, 0.2}, QColor::fromRgbF(1.0f, 0.9f, 0.2f), 0.8501, black82},
        {{0.1, 0.2, 0.3, 0.0}, QColor::fromRgbF(0.1f, 0.2f, 0.3f), 0.1815, white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.components.size());
        // rgba() compares 8-bit channels, so tiny differences between float and double components
        // don't matter.
        EXPECT_EQ(eventColor(c.components).rgba(), c.fill.rgba());
        EXPECT_NEAR(EventRgb::from(c.components).luminance(), c.luminance, 1e-4);
        EXPECT_EQ(eventTextColor(c.components).rgba(), c.text.rgba());
    }
}

TEST(DateTemplateText, FollowsTheAppLanguageOnEveryCall)
{
    const ZonedCalendar calendar = test::shanghai();
    // This is 06:30 UTC, and so 23:30 on the previous day in Los Angeles, which the zone check
    // below relies on.
    const Date moment = at(calendar, {2026, 6, 11}, 14, 30); // a Thursday
    const DateTextLocale zh{QStringLiteral("zh-Hans"), calendar.timeZoneId()};
    const DateTextLocale en{QStringLiteral("en-US"), calendar.timeZoneId()};
    EXPECT_EQ(formatDateTemplate(moment, QStringLiteral("EEE"), zh), QStringLiteral("周四"));
    EXPECT_EQ(formatDateTemplate(moment, QStringLiteral("EEE"), en), QStringLiteral("Thu"));
    EXPECT_EQ(formatDateTemplate(moment, QStringLiteral("d"), en), QStringLiteral("11"));
    EXPECT_EQ(formatDateTemplate(moment, QStringLiteral("jm"), zh), QStringLiteral("14:30"));
    // Locale data may put a narrow no-break space (U+202F) before PM; replacing it lets the test
    // pass with either kind of space.
    EXPECT_EQ(formatDateTemplate(moment, QStringLiteral("jm"), en).replace(QChar(0x202F), QChar(u' ')), QStringLiteral("2:30 PM"));
    // The zone is the caller's: the same moment is still the 11th in Shanghai but the 10th in Los Angeles.
    EXPECT_EQ(formatDateTemplate(moment, QStringLiteral("d"), {QStringLiteral("en-US"), "America/Los_Angeles"}), QStringLiteral("10"));
    // Gregorian also where the locale's own calendar is another.
    EXPECT_EQ(formatDateTemplate(moment, QStringLiteral("y"), {QStringLiteral("th-TH"), calendar.timeZoneId()}), QStringLiteral("2026"));

    // The overload without a locale reads the app language when it is called, so two calls around
    // a language change must differ. Both texts are collected and the saved language restored
    // before anything is checked, so a mismatch can't leave the setting changed.
    const AppLanguage saved = AppLanguage::current();
    AppLanguage::save(QStringLiteral("en"));
    const QString english = formatDateTemplate(moment, QStringLiteral("EEE"));
    AppLanguage::save(QStringLiteral("zh-Hans"));
    const QString chinese = formatDateTemplate(moment, QStringLiteral("EEE"));
    AppLanguage::save(saved.rawValue());
    EXPECT_EQ(english, QStringLiteral("Thu"));
    EXPECT_EQ(chinese, QStringLiteral("周四"));
}

} // namespace
} // namespace pinwharf
