/*
 * Checks the week arithmetic, day counting, colours and labels behind the activity heatmap, then
 * the sidebar widget that shows them. The week anchor, kept as Unix seconds, ties these together:
 * anchorToRecord picks it, and gridDays turns it and the current time into a Monday-first list of
 * dates. An index in that list divided by kRowsPerWeek gives the column, and the remainder gives
 * the row. The function tests pass plain values and mostly a fixed zone, while the widget test
 * needs a manual clock and a defaults file in an isolated home.
 */
#include "ui/design/ActivityHeatmap.h"
#include "ui/design/SidebarActivityHeatmap.h"

#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace pinwharf {
namespace {

using namespace ActivityHeatmap;

const QTimeZone kZone("Asia/Shanghai");

// The arguments are wall-clock time in kZone, so at(2024, 5, 6) is local midnight, which
// startOfWeek has to hit exactly.
Date at(int y, int m, int d, int h = 0, int min = 0)
{
    return Date::fromDateTime(QDateTime(QDate(y, m, d), QTime(h, min), kZone));
}

TEST(ActivityHeatmapTest, WeeksStartOnMondayMidnight)
{
    // 2024-05-08 is a Wednesday; 2024-05-12 a Sunday.
    EXPECT_EQ(startOfWeek(at(2024, 5, 8, 15, 30), kZone), at(2024, 5, 6));
    EXPECT_EQ(startOfWeek(at(2024, 5, 12, 23, 59), kZone), at(2024, 5, 6));
    EXPECT_EQ(startOfWeek(at(2024, 5, 13, 0, 0), kZone), at(2024, 5, 13));
}

TEST(ActivityHeatmapTest, AnchorIsRecordedOnlyWhileExactlyZero)
{
    const Date wednesday = at(2024, 5, 8, 10);
    // Zero means no anchor yet and yields this week's Monday; other values, even negative ones,
    // yield nothing, so a stored anchor is not replaced.
    EXPECT_EQ(anchorToRecord(0.0, wednesday, kZone), at(2024, 5, 6).unixSeconds());
    EXPECT_EQ(anchorToRecord(-5.0, wednesday, kZone), std::nullopt);
    EXPECT_EQ(anchorToRecord(1.0, wednesday, kZone), std::nullopt);
}

TEST(ActivityHeatmapTest, CurrentWeekColumnFollowsTheAnchor)
{
    const Date anchorMonday = at(2024, 1, 1); // a Monday
    struct Case {
        const char* name;
        double anchor;
        Date now;
        QDate firstDay;
        int currentColumn;
    };
    // The grid has 12 columns. 18 March is day 77 after 1 January, and 77 / 7 = 11 is the last
    // column. 25 March is day 84 and would need column 12, so the grid starts a week later and
    // today stays in column 11. A negative or future anchor gives way to the current week, which
    // puts today in column 0.
    const Case cases[] = {
        {"first display", 0.0, at(2024, 1, 3, 9), QDate(2024, 1, 1), 0},
        {"three weeks and two days", anchorMonday.unixSeconds(), anchorMonday + (3 * 7 + 2) * 86400.0 + 3600,
         QDate(2024, 1, 1), 3},
        {"eleven weeks", anchorMonday.unixSeconds(), at(2024, 3, 18, 12), QDate(2024, 1, 1), 11},
        {"twelve weeks", anchorMonday.unixSeconds(), at(2024, 3, 25, 12), QDate(2024, 1, 8), 11},
        {"anchor in the future", at(2024, 6, 3).unixSeconds(), at(2024, 1, 17, 8), QDate(2024, 1, 15), 0},
        {"negative anchor", -100.0, at(2024, 1, 17, 8), QDate(2024, 1, 15), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QDate> days = gridDays(c.now, c.anchor, kZone);
        ASSERT_EQ(days.size(), kWeekCount * kRowsPerWeek);
        EXPECT_EQ(days.first(), c.firstDay);
        EXPECT_EQ(days.first().dayOfWeek(), Qt::Monday);
        const QDate today = c.now.toDateTime(kZone).date();
        EXPECT_EQ(days.indexOf(today) / kRowsPerWeek, c.currentColumn);
    }
}

TEST(ActivityHeatmapTest, DaysAreCountedInTheLocalCalendar)
{
    // In UTC these are 15:59 and 16:01 on 12 May and 00:00 on 13 May, so counting by UTC day would
    // give 2 and 1 instead of 1 and 2.
    const QList<Date> created{at(2024, 5, 12, 23, 59), at(2024, 5, 13, 0, 1), at(2024, 5, 13, 8)};
    const QHash<QDate, int> counts = dayCounts(created, kZone);
    EXPECT_EQ(counts.value(QDate(2024, 5, 12)), 1);
    EXPECT_EQ(counts.value(QDate(2024, 5, 13)), 2);
    // Sunday lands in row 6 of its week, Monday in row 0.
    const QList<QDate> days = gridDays(at(2024, 5, 13, 9), at(2024, 5, 6).unixSeconds(), kZone);
    EXPECT_EQ(days.indexOf(QDate(2024, 5, 12)) % kRowsPerWeek, 6);
    EXPECT_EQ(days.indexOf(QDate(2024, 5, 13)) % kRowsPerWeek, 0);
}

TEST(ActivityHeatmapTest, FourLevels)
{
    const QColor accent = AppColor::appAccent();
    struct Case {
        int count;
        QColor expected;
    };
    const Case cases[] = {
        {0, withOpacity(schemeColors(ColorScheme::light).primary, 0.055)},
        {1, withOpacity(accent, 0.34)},
        {2, withOpacity(accent, 0.64)},
        {3, accent},
        {4, accent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(levelColor(c.count, ColorScheme::light), c.expected);
    }
}

TEST(ActivityHeatmapTest, CellLabelUsesTheAppLanguage)
{
    EXPECT_EQ(cellAccessibilityLabel(QDate(2024, 3, 5), 2, AppLanguage::simplifiedChinese),
              QStringLiteral("3月5日，2 条随手记"));
    EXPECT_TRUE(cellAccessibilityLabel(QDate(2024, 3, 5), 2, AppLanguage::english).startsWith(QStringLiteral("Mar 5")));
}

TEST(SidebarActivityHeatmapTest, ShowingRecordsTheAnchorOnceAndPaintsCounts)
{
    test::IsolatedHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/defaults.json"));
    ManualClock clock(at(2024, 5, 8, 10));
    SidebarActivityHeatmap heatmap(clock, defaults);
    heatmap.setNoteCreationDates({at(2024, 5, 8, 9), at(2024, 5, 8, 11), at(2024, 5, 8, 12), at(2024, 5, 6, 8)});
    heatmap.resize(heatmap.sizeHint());
    heatmap.show();
    const QString key = QString::fromLatin1(kAnchorKey);
    const double recorded = defaults.doubleValue(key).value_or(0);
    EXPECT_EQ(Date::fromUnixSeconds(recorded), startOfWeek(clock.now()));
    // Eight days later a new week has begun, and showing the widget again must keep the stored
    // anchor. Column 0 therefore still holds the week of 6 May when the picture is taken.
    clock.advance(8 * 86400.0);
    heatmap.hide();
    heatmap.show();
    EXPECT_EQ(defaults.doubleValue(key), recorded);

    const QImage image = heatmap.grab().toImage();
    // Column 0: Wednesday (row 2) has three notes, Monday (row 0) one.
    const QColor wednesday = image.pixelColor(heatmap.cellRect(0, 2).center().toPoint());
    EXPECT_EQ(wednesday.rgb(), AppColor::appAccent().rgb());
    const QColor monday = image.pixelColor(heatmap.cellRect(0, 0).center().toPoint());
    EXPECT_NE(monday.rgb(), wednesday.rgb());
    // One note paints the accent at partial opacity, so the lighter background shows through and
    // raises the green channel.
    EXPECT_GT(monday.green(), wednesday.green());
}

} // namespace
} // namespace pinwharf
