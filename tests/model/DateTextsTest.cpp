#include "model/DateTexts.h"

#include <gtest/gtest.h>

using namespace pinwharf;

namespace {

const DateTextLocale kChinese{QStringLiteral("zh-Hans"), QByteArrayLiteral("Asia/Shanghai")};
const DateTextLocale kEnglish{QStringLiteral("en-US"), QByteArrayLiteral("Asia/Shanghai")};

// 2024-03-05 14:30:00 in Shanghai.
Date shanghai(int year, int month, int day, int hour = 0, int minute = 0)
{
    return Date::fromDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone("Asia/Shanghai")));
}

} // namespace

TEST(DateTexts, FixedStylesInThePinnedLocale)
{
    const Date d = shanghai(2024, 3, 5, 14, 30);
    EXPECT_EQ(formatLongDate(d, kChinese), QStringLiteral("2024年3月5日"));
    EXPECT_EQ(formatShortTime(d, kChinese), QStringLiteral("14:30"));
    EXPECT_EQ(formatMonthDay(d, kChinese), QStringLiteral("3月5日"));
    EXPECT_TRUE(formatLongDateTime(d, kChinese).startsWith(QStringLiteral("2024年3月5日"))) << formatLongDateTime(d, kChinese).toStdString();
    EXPECT_TRUE(formatLongDateTime(d, kChinese).endsWith(QStringLiteral("14:30")));

    EXPECT_EQ(formatLongDate(d, kEnglish), QStringLiteral("March 5, 2024"));
    EXPECT_EQ(formatMonthDay(d, kEnglish), QStringLiteral("Mar 5"));
    EXPECT_TRUE(formatShortTime(d, kEnglish).startsWith(QStringLiteral("2:30"))) << formatShortTime(d, kEnglish).toStdString();

    // The time zone decides the calendar day: 23:30 in Shanghai is still the same morning in London.
    const DateTextLocale london{QStringLiteral("en-GB"), QByteArrayLiteral("Europe/London")};
    EXPECT_EQ(formatMonthDay(shanghai(2024, 3, 5, 23, 30), london), QStringLiteral("5 Mar"));
    EXPECT_EQ(formatMonthDay(shanghai(2024, 3, 6, 1, 0), london), QStringLiteral("5 Mar"));
}

TEST(DateTexts, RelativeIsNumeric)
{
    const Date reference = shanghai(2024, 3, 10, 12, 0);
    struct Case {
        Date date;
        const DateTextLocale& where;
        const char* expected;
    };
    const Case cases[] = {
        {reference + -86400.0, kChinese, "1天前"},
        {reference + -86400.0, kEnglish, "1 day ago"},
        {reference + 2 * 86400.0, kEnglish, "in 2 days"},
        {reference + -3 * 3600.0, kEnglish, "3 hours ago"},
        {reference + -90.0, kEnglish, "1 minute ago"},
        {reference + -14 * 86400.0, kEnglish, "2 weeks ago"},
        {shanghai(2023, 3, 10, 12, 0), kEnglish, "1 year ago"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatRelative(c.date, reference, c.where), QString::fromUtf8(c.expected)) << c.expected;
    EXPECT_NE(formatRelative(reference + -86400.0, reference, kChinese), QStringLiteral("昨天"));
}

TEST(DateTexts, RelativeOrDateCountsCalendarDays)
{
    const Date reference = shanghai(2024, 3, 10, 8, 0);
    struct Case {
        Date date;
        bool monthDay;
    };
    const Case cases[] = {
        {shanghai(2024, 3, 4, 23, 59), false}, // six calendar days before
        {shanghai(2024, 3, 3, 23, 59), true},  // seven, though less than 7×24 h
        {shanghai(2024, 2, 1, 9, 0), true},
        {shanghai(2024, 3, 10, 7, 0), false},
        {shanghai(2024, 3, 30, 7, 0), false}, // after the reference
    };
    for (const Case& c : cases) {
        const QString text = formatRelativeOrDate(c.date, reference, kChinese);
        EXPECT_EQ(text == formatMonthDay(c.date, kChinese), c.monthDay) << text.toStdString();
        if (!c.monthDay) {
            EXPECT_EQ(text, formatRelative(c.date, reference, kChinese));
        }
    }
}
