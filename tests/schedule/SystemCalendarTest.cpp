// Runs only in its own ctest entry, with German time formats (LC_TIME) and nothing overriding them.
#include "ScheduleTestSupport.h"

#include "ui/schedule/MonthCalendarLayout.h"

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

TEST(SystemCalendar, FirstWeekdayComesFromTheTimeLocale)
{
    ASSERT_EQ(qgetenv("LC_TIME"), "de_DE.UTF-8");
    ASSERT_FALSE(qEnvironmentVariableIsSet("LC_ALL"));
    const ZonedCalendar calendar = ZonedCalendar::current();
    EXPECT_EQ(calendar.firstWeekday(), ZonedCalendar::kMonday);
    // November 2026 begins on a Sunday: a Monday-first grid opens on 26 October.
    const QList<Date> days = monthGridDays(test::at(calendar, {2026, 11, 15}, 12), calendar);
    ASSERT_EQ(days.size(), 42);
    EXPECT_EQ(calendar.day(days.front()), QDate(2026, 10, 26));
    EXPECT_EQ(ZonedCalendar::weekday(calendar.day(days.front())), ZonedCalendar::kMonday);
}

} // namespace
} // namespace pinwharf
