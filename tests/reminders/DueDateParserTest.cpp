/*
 * Checks how Chinese and English phrases turn into a due moment and into the mention, the words
 * that named it. Most tables run through parseDueDate with a fixed Wednesday, 2025-03-05, in
 * Shanghai time; separate tests cover the turn of the week and daylight saving in New York. The
 * later tests cover the steps around it: cutting text into sentences, hiding links, paths and
 * code, and dueDateOfText, which reads a date from a whole text.
 */
#include "reminders/DueDateParser.h"

#include "ReminderTestSupport.h"

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// mention == nullptr: the text yields nothing.
struct MomentCase {
    const char* text;
    // Day, hour and minute are wall-clock values in the default zone of wallTime; they are not
    // read when `mention` is null.
    const char* day;
    int hour;
    int minute;
    const char* mention;
};

// GoogleTest finds this by argument-dependent lookup and prints the phrase for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const MomentCase& c, std::ostream* os) { *os << c.text; }

class ParseAtWednesday : public ::testing::TestWithParam<MomentCase> {
protected:
    ZonedCalendar calendar{kShanghai};
};

TEST_P(ParseAtWednesday, ResolvesMomentAndMention)
{
    const MomentCase& c = GetParam();
    const auto result = parseDueDate(q(c.text), wednesdayMorning(), calendar);
    if (!c.mention) {
        // The message is evaluated only when the check fails, that is, when there is a result to
        // read, so an empty one is not dereferenced.
        EXPECT_FALSE(result.has_value()) << result->mention.toStdString();
        return;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->date.iso8601(), wallTime(c.day, c.hour, c.minute).iso8601());
    EXPECT_EQ(result->mention, q(c.mention));
}

// A day without a time means 9:00, tonight 20:00, and 之前 moves the default to 18:00. A bare hour
// is read on the 24-hour clock, so 明天3点半 is 3:30. A named day stays even when its hour has gone:
// 今天8点 remains on the 5th. The mention joins day and time with one space even where the text has
// none. Of several days the first in the text need not win: 明天或后天 gives 后天.
INSTANTIATE_TEST_SUITE_P(DayWithClock, ParseAtWednesday, ::testing::Values(
    MomentCase{"明天下午3点", "2025-03-06", 15, 0, "明天 下午3点"},
    MomentCase{"tomorrow at 3pm", "2025-03-06", 15, 0, "tomorrow at 3pm"},
    MomentCase{"明天", "2025-03-06", 9, 0, "明天"},
    MomentCase{"今晚", "2025-03-05", 20, 0, "今晚"},
    MomentCase{"tonight", "2025-03-05", 20, 0, "tonight"},
    MomentCase{"明天之前", "2025-03-06", 18, 0, "明天"},
    MomentCase{"今晚8点", "2025-03-05", 20, 0, "今晚 8点"},
    MomentCase{"今天8点", "2025-03-05", 8, 0, "今天 8点"},
    MomentCase{"明天 12am", "2025-03-06", 0, 0, "明天 12am"},
    MomentCase{"明天 12:30 PM", "2025-03-06", 12, 30, "明天 12:30 PM"},
    MomentCase{"Tomorrow Midnight", "2025-03-06", 0, 0, "Tomorrow Midnight"},
    MomentCase{"tomorrow noon", "2025-03-06", 12, 0, "tomorrow noon"},
    MomentCase{"明天15:30", "2025-03-06", 15, 30, "明天 15:30"},
    MomentCase{"明天15：30", "2025-03-06", 15, 30, "明天 15：30"},
    MomentCase{"明天3点半", "2025-03-06", 3, 30, "明天 3点半"},
    MomentCase{"明天3点20分", "2025-03-06", 3, 20, "明天 3点20分"},
    MomentCase{"明天凌晨", "2025-03-06", 2, 0, "明天 凌晨"},
    MomentCase{"后天早上", "2025-03-07", 9, 0, "后天 早上"},
    MomentCase{"大后天", "2025-03-08", 9, 0, "大后天"},
    MomentCase{"Day after tomorrow 5pm", "2025-03-07", 17, 0, "Day after tomorrow 5pm"},
    MomentCase{"the day after tomorrow", "2025-03-07", 9, 0, "the day after tomorrow"},
    MomentCase{"明天或后天", "2025-03-07", 9, 0, "后天"},
    MomentCase{"明天下周三", "2025-03-06", 9, 0, "明天"},
    MomentCase{"买菜 tomorrow", "2025-03-06", 9, 0, "tomorrow"},
    // Twelve at night is the midnight that ends the named day.
    MomentCase{"明天晚上12点", "2025-03-07", 0, 0, "明天 晚上12点"},
    MomentCase{"今晚12点", "2025-03-06", 0, 0, "今晚 12点"},
    MomentCase{"今晚12:30", "2025-03-06", 0, 30, "今晚 12:30"},
    MomentCase{"明天晚上8点", "2025-03-06", 20, 0, "明天 晚上8点"},
    MomentCase{"明天傍晚6点", "2025-03-06", 18, 0, "明天 傍晚6点"}));

// Without a day, the next occurrence counts: 下午 is still ahead on the 5th, while 早上 at 9:00 has
// gone and moves to the 6th. A clock time alone, 3pm or 15:00, yields nothing; a word such as 下午
// must stand with it. In 下午 3pm the mention is then only 3pm. 中午1点 is 13:00, not 1:00.
INSTANTIATE_TEST_SUITE_P(DayPeriodOnly, ParseAtWednesday, ::testing::Values(
    MomentCase{"下午3点开会", "2025-03-05", 15, 0, "下午3点"},
    MomentCase{"早上", "2025-03-06", 9, 0, "早上"},
    MomentCase{"下午", "2025-03-05", 15, 0, "下午"},
    MomentCase{"傍晚", "2025-03-05", 18, 0, "傍晚"},
    MomentCase{"中午1点", "2025-03-05", 13, 0, "中午1点"},
    MomentCase{"中午2点", "2025-03-05", 14, 0, "中午2点"},
    MomentCase{"中午12点", "2025-03-05", 12, 0, "中午12点"},
    MomentCase{"晚上12点", "2025-03-06", 0, 0, "晚上12点"},
    MomentCase{"凌晨1点", "2025-03-06", 1, 0, "凌晨1点"},
    MomentCase{"下午 3pm", "2025-03-05", 15, 0, "3pm"},
    MomentCase{"3pm", nullptr, 0, 0, nullptr},
    MomentCase{"15:00", nullptr, 0, 0, nullptr},
    MomentCase{"last friday", nullptr, 0, 0, nullptr},
    MomentCase{"last friday 下午", "2025-03-05", 15, 0, "下午"}));

// Times in Chinese numerals read as their digits would; 半 and 刻 count. Words that only look like times stay
// words: the day's default hour wins.
INSTANTIATE_TEST_SUITE_P(ChineseClockWords, ParseAtWednesday, ::testing::Values(
    MomentCase{"明天上午十点半开部门会议", "2025-03-06", 10, 30, "明天 上午十点半"},
    MomentCase{"周五下午四点给王经理打电话", "2025-03-07", 16, 0, "周五 下午四点"},
    MomentCase{"下午3点半", "2025-03-05", 15, 30, "下午3点半"},
    MomentCase{"下午3点1刻", "2025-03-05", 15, 15, "下午3点1刻"},
    MomentCase{"明天晚上八点一刻", "2025-03-06", 20, 15, "明天 晚上八点一刻"},
    MomentCase{"明天三点三刻", "2025-03-06", 3, 45, "明天 三点三刻"},
    MomentCase{"明天十点零五", "2025-03-06", 10, 5, "明天 十点零五"},
    MomentCase{"明天十点〇五分", "2025-03-06", 10, 5, "明天 十点〇五分"},
    MomentCase{"明天上午十一点二十", "2025-03-06", 11, 20, "明天 上午十一点二十"},
    MomentCase{"明天三点五分", "2025-03-06", 3, 5, "明天 三点五分"},
    MomentCase{"明天十二点", "2025-03-06", 12, 0, "明天 十二点"},
    MomentCase{"明天二十三点", "2025-03-06", 23, 0, "明天 二十三点"},
    MomentCase{"明天二十点五十九分", "2025-03-06", 20, 59, "明天 二十点五十九分"},
    MomentCase{"下午两点半", "2025-03-05", 14, 30, "下午两点半"},
    MomentCase{"下午一点", "2025-03-05", 13, 0, "下午一点"},
    MomentCase{"明天一点开会", "2025-03-06", 1, 0, "明天 一点"},
    MomentCase{"明天凌晨一点半", "2025-03-06", 1, 30, "明天 凌晨一点半"},
    MomentCase{"一点钟 明天", "2025-03-06", 1, 0, "明天 一点"},
    MomentCase{"周三三点", "2025-03-05", 3, 0, "周三 三点"},
    MomentCase{"下午三时", "2025-03-05", 15, 0, "下午三时"},
    MomentCase{"明天早一点到", "2025-03-06", 9, 0, "明天"},
    MomentCase{"明天晚一点再说", "2025-03-06", 9, 0, "明天"},
    MomentCase{"明天买一点点水果", "2025-03-06", 9, 0, "明天"},
    MomentCase{"明天一点儿也不急", "2025-03-06", 9, 0, "明天"},
    MomentCase{"明天的会十分重要", "2025-03-06", 9, 0, "明天"},
    MomentCase{"明天练三点水的字", "2025-03-06", 9, 0, "明天"},
    MomentCase{"明天跑三点五公里", "2025-03-06", 9, 0, "明天"},
    MomentCase{"明天第一时间回复", "2025-03-06", 9, 0, "明天"},
    MomentCase{"明天一时半会儿弄不完", "2025-03-06", 9, 0, "明天"},
    MomentCase{"明天讲第三点", "2025-03-06", 9, 0, "明天"},
    MomentCase{"明天给三十点赞", "2025-03-06", 9, 0, "明天"},
    MomentCase{"下午差一点迟到", "2025-03-05", 15, 0, "下午"},
    MomentCase{"明天跑一点五公里，下午四点出发", "2025-03-06", 16, 0, "明天 下午四点"}));

// A date without a year that lies before today moves to the next year, so 3月4日 is in 2026, while
// today's 3月5日 stays although 9:00 has passed. A written year is kept even in the past. A dotted
// 3.5 could be a plain number and needs 日 or a time beside it. An impossible date ends the search:
// after 2月30日 the 下周一 is not used.
INSTANTIATE_TEST_SUITE_P(CalendarDates, ParseAtWednesday, ::testing::Values(
    MomentCase{"3月5日", "2025-03-05", 9, 0, "3月5日"},
    MomentCase{"3月4日", "2026-03-04", 9, 0, "3月4日"},
    MomentCase{"2024/3/5", "2024-03-05", 9, 0, "2024/3/5"},
    MomentCase{"2025-03-06 14:00", "2025-03-06", 14, 0, "2025-03-06 14:00"},
    MomentCase{"2025年3月7号", "2025-03-07", 9, 0, "2025年3月7号"},
    MomentCase{"3月7", "2025-03-07", 9, 0, "3月7"},
    MomentCase{"3/6", "2025-03-06", 9, 0, "3/6"},
    MomentCase{"3-6号", "2025-03-06", 9, 0, "3-6号"},
    MomentCase{"3.6日", "2025-03-06", 9, 0, "3.6日"},
    MomentCase{"3.6 下午2点", "2025-03-06", 14, 0, "3.6 下午2点"},
    MomentCase{"3.6 14:00", "2025-03-06", 14, 0, "3.6 14:00"},
    MomentCase{"3.5", nullptr, 0, 0, nullptr},
    MomentCase{"2月30日 下周一", nullptr, 0, 0, nullptr},
    MomentCase{"2月29日", nullptr, 0, 0, nullptr},
    MomentCase{"13/5", nullptr, 0, 0, nullptr},
    MomentCase{"v1.2/3", nullptr, 0, 0, nullptr},
    MomentCase{"３月５日", nullptr, 0, 0, nullptr}));

// On a Wednesday, 周三 is today and 下周三 is seven days later. Chinese weeks run from Monday, so 星期天
// is the 9th and 下周日 the 16th. English "next" adds seven days to the coming weekday instead: the
// coming Monday is the 10th, so "Next Monday" is the 17th. A weekday with 上 or 每 before it names
// no single day ahead and yields nothing.
INSTANTIATE_TEST_SUITE_P(Weekdays, ParseAtWednesday, ::testing::Values(
    MomentCase{"周三", "2025-03-05", 9, 0, "周三"},
    MomentCase{"下周三", "2025-03-12", 9, 0, "下周三"},
    MomentCase{"本周五", "2025-03-07", 9, 0, "本周五"},
    MomentCase{"这周三", "2025-03-05", 9, 0, "这周三"},
    // A day of this week already past: the next such weekday.
    MomentCase{"这周一", "2025-03-10", 9, 0, "这周一"},
    MomentCase{"星期天", "2025-03-09", 9, 0, "星期天"},
    MomentCase{"周7", "2025-03-09", 9, 0, "周7"},
    MomentCase{"下周日", "2025-03-16", 9, 0, "下周日"},
    MomentCase{"周五下午4点", "2025-03-07", 16, 0, "周五 下午4点"},
    MomentCase{"上周三", nullptr, 0, 0, nullptr},
    MomentCase{"每周三", nullptr, 0, 0, nullptr},
    MomentCase{"wed", "2025-03-05", 9, 0, "wed"},
    MomentCase{"next wed", "2025-03-12", 9, 0, "next wed"},
    MomentCase{"Next Monday", "2025-03-17", 9, 0, "Next Monday"},
    MomentCase{"this friday", "2025-03-07", 9, 0, "this friday"},
    MomentCase{"sat 3pm", "2025-03-08", 15, 0, "sat 3pm"}));

// Words inside quotation marks are skipped, and the search goes on behind them. An English word
// attached to a Chinese character is not recognized, so 买菜tomorrow gives nothing, whereas 买菜
// tomorrow does with its space.
INSTANTIATE_TEST_SUITE_P(MaskedOrHintless, ParseAtWednesday, ::testing::Values(
    MomentCase{"「明天」", nullptr, 0, 0, nullptr},
    MomentCase{"“明天”再说 后天", "2025-03-07", 9, 0, "后天"},
    MomentCase{"打电话", nullptr, 0, 0, nullptr},
    MomentCase{"买菜tomorrow", nullptr, 0, 0, nullptr},
    MomentCase{"昨天", nullptr, 0, 0, nullptr}));

struct DurationCase {
    const char* text;
    // Not read when `mention` is null, so the 0 in those rows differs from the 0 of 零分钟后, which
    // does name a moment.
    double seconds;
    const char* mention;
};

class RelativeDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(RelativeDuration, AddsToTheReferenceMoment)
{
    const DurationCase& c = GetParam();
    const auto result = parseDueDate(q(c.text), wednesdayMorning(), ZonedCalendar(kShanghai));
    if (!c.mention) {
        EXPECT_FALSE(result.has_value());
        return;
    }
    ASSERT_TRUE(result.has_value());
    // Exact equality: a duration is added to the reference moment with its seconds, without
    // rounding to a full minute or hour.
    EXPECT_EQ(result->date, wednesdayMorning() + c.seconds);
    EXPECT_EQ(result->mention, q(c.mention));
}

// A duration takes precedence over a day in the same text, so 明天 2小时后 is two hours from now, not
// from tomorrow. "in 1.5 hours" is 1.5 × 3600 = 5400 seconds, but in "v1.5 hours" the number is
// attached to a letter and does not count.
INSTANTIATE_TEST_SUITE_P(Table, RelativeDuration, ::testing::Values(
    DurationCase{"2小时后", 7200, "2小时后"},
    DurationCase{"明天 2小时后", 7200, "2小时后"},
    DurationCase{"2 hours", 7200, "2 hours"},
    DurationCase{"in 1.5 hours", 5400, "in 1.5 hours"},
    DurationCase{"In 30 minutes from now", 1800, "In 30 minutes from now"},
    DurationCase{"in 5m", 300, "in 5m"},
    DurationCase{"in 2h", 7200, "in 2h"},
    DurationCase{"30分钟后", 1800, "30分钟后"},
    DurationCase{"2个小时后", 7200, "2个小时后"},
    DurationCase{"v1.5 hours", 0, nullptr}));

// Durations in Chinese numerals count as their digits do; without 后 they name no moment.
INSTANTIATE_TEST_SUITE_P(ChineseNumerals, RelativeDuration, ::testing::Values(
    DurationCase{"半小时后开会", 1800, "半小时后"},
    DurationCase{"半个小时后", 1800, "半个小时后"},
    DurationCase{"一个半小时后提醒我", 5400, "一个半小时后"},
    DurationCase{"两个半小时后", 9000, "两个半小时后"},
    DurationCase{"1个半小时后", 5400, "1个半小时后"},
    DurationCase{"二十分钟后", 1200, "二十分钟后"},
    DurationCase{"十分钟后喝水", 600, "十分钟后"},
    DurationCase{"四十五分钟后", 2700, "四十五分钟后"},
    DurationCase{"九十九分钟后", 5940, "九十九分钟后"},
    DurationCase{"两小时后出发", 7200, "两小时后"},
    DurationCase{"一个小时后", 3600, "一个小时后"},
    DurationCase{"十二个小时后", 43200, "十二个小时后"},
    DurationCase{"零分钟后", 0, "零分钟后"},
    DurationCase{"明天 三小时后", 10800, "三小时后"},
    DurationCase{"3楼 半小时后集合", 1800, "半小时后"},
    DurationCase{"走路十分钟的地方", 0, nullptr},
    DurationCase{"开了半小时的会", 0, nullptr},
    DurationCase{"十分重要", 0, nullptr},
    DurationCase{"几十分钟后", 0, nullptr},
    DurationCase{"十几分钟后", 0, nullptr},
    DurationCase{"一个多小时后", 0, nullptr},
    DurationCase{"一百二十分钟后", 0, nullptr},
    DurationCase{"一二十分钟后", 0, nullptr},
    DurationCase{"三点五小时后", 0, nullptr},
    DurationCase{"第三小时后", 0, nullptr}));

// The reference is 16:00, an hour after the time named, and the text names no day, so the result
// moves to 15:00 on the 6th.
TEST(ParseDueDate, TodaysTimeAlreadyPastMovesToTomorrow)
{
    const auto result = parseDueDate(q("下午3点开会"), wallTime("2025-03-05", 16, 0), ZonedCalendar(kShanghai));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->date, wallTime("2025-03-06", 15, 0));
}

TEST(ParseDueDate, NextWeekFollowsMondayWeeksWhateverTheUsersFirstWeekday)
{
    // Sunday the 9th closes the Monday week of 3 to 9 March, so next week's Wednesday is the 12th.
    // If weeks began on Sunday, the 9th would open a new week and the answer would be the 19th.
    const Date sunday = wallTime("2025-03-09", 10, 0);
    for (const int firstWeekday : {ZonedCalendar::kSunday, ZonedCalendar::kMonday}) {
        const auto result = parseDueDate(q("下周三"), sunday, ZonedCalendar(kShanghai, firstWeekday));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->date, wallTime("2025-03-12", 9, 0)) << "first weekday " << firstWeekday;
    }
}

// The expected moment is written in UTC, so a wrong offset shows up even where the wall-clock time
// looks right.
struct DstCase {
    const char* name;
    Date reference;
    const char* text;
    const char* expectedUtc;
};

class DaylightSaving : public ::testing::TestWithParam<DstCase> {};

TEST_P(DaylightSaving, FollowsTheWallClockOfTheZone)
{
    const DstCase& c = GetParam();
    const auto result = parseDueDate(q(c.text), c.reference, ZonedCalendar(kNewYork));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->date.iso8601(), QString::fromLatin1(c.expectedUtc));
}

// New York is at UTC-5 before the change in March and UTC-4 after it, so 9am on the 10th is
// 13:00Z. In the last case the reference is 06:30Z, or 01:30 EST. Two elapsed hours lead to
// 08:30Z, which is 04:30 on the wall clock, because the hour from 2:00 to 3:00 is skipped.
INSTANTIATE_TEST_SUITE_P(NewYork, DaylightSaving, ::testing::Values(
    // 02:30 does not exist on 9 March: the next existing time is 03:00 EDT.
    DstCase{"SkippedTimeMovesForward", wallTime("2025-03-08", 10, 0, kNewYork), "明天2:30", "2025-03-09T07:00:00Z"},
    DstCase{"DayAfterTheGapKeepsWallTime", wallTime("2025-03-08", 10, 0, kNewYork), "后天 9am", "2025-03-10T13:00:00Z"},
    DstCase{"DefaultHourOnGapDay", wallTime("2025-03-08", 10, 0, kNewYork), "tomorrow", "2025-03-09T13:00:00Z"},
    // 01:30 occurs twice on 2 November: the first (EDT) is taken.
    DstCase{"RepeatedTimeTakesFirst", wallTime("2025-11-01", 10, 0, kNewYork), "11月2日 1:30", "2025-11-02T05:30:00Z"},
    DstCase{"RepeatedTimeInEnglish", wallTime("2025-11-01", 10, 0, kNewYork), "tomorrow 1:30am", "2025-11-02T05:30:00Z"},
    DstCase{"DurationIsElapsedTime", Date::fromUnixSeconds(1741501800), "in 2 hours", "2025-03-09T08:30:00Z"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SplitCase {
    const char* text;
    // The highest number of cuts, not of pieces: 1 gives at most two pieces.
    qsizetype maxSplits;
    bool omitEmpty;
    QStringList expected;
};

class SplitTaskSentences : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTaskSentences, CutsAtSentenceEndsAndNewlines)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(splitTaskSentences(q(c.text), c.maxSplits, c.omitEmpty), c.expected);
}

// No limit in practice, since a text cannot hold that many sentence ends.
constexpr qsizetype kAll = std::numeric_limits<qsizetype>::max();

// When the cuts are used up, the rest stays whole with its marks: a。b。c with one cut gives "a" and
// "b。c". A dropped empty piece does not use up a cut, so 。a。b still splits after "a"; when empty
// pieces are kept, the leading one does use it. "\r\n" is a single break, and the ASCII full stop
// and both commas do not cut. An empty text gives no piece, or one empty piece if those are kept.
INSTANTIATE_TEST_SUITE_P(Table, SplitTaskSentences, ::testing::Values(
    SplitCase{"买菜。明天交报告！\n记得", kAll, true, {q("买菜"), q("明天交报告"), q("记得")}},
    SplitCase{"a\r\nb", kAll, false, {q("a"), q("b")}},
    SplitCase{"a\n\nb", kAll, false, {q("a"), q(""), q("b")}},
    SplitCase{"a\n\nb", kAll, true, {q("a"), q("b")}},
    SplitCase{"a. b, c，d", kAll, true, {q("a. b, c，d")}},
    SplitCase{"a?b!c；d;e？f\u2028g\u2029h\u0085i\x0b" "j\x0ck\rl", kAll, true,
              {q("a"), q("b"), q("c"), q("d"), q("e"), q("f"), q("g"), q("h"), q("i"), q("j"), q("k"), q("l")}},
    SplitCase{"a。b。c", 1, true, {q("a"), q("b。c")}},
    SplitCase{"。a。b", 1, true, {q("a"), q("b")}},
    SplitCase{"。a。", 1, false, {q(""), q("a。")}},
    SplitCase{"", kAll, true, {}},
    SplitCase{"", kAll, false, {q("")}},
    SplitCase{"。！", kAll, true, {}}));

// Has no minute field, because the cases expect full hours; the test passes 0.
struct TextCase {
    const char* text;
    const char* day; // nullptr: no due date
    int hour;
};

class DueDateOfText : public ::testing::TestWithParam<TextCase> {};

TEST_P(DueDateOfText, ReadsOnlyOutsideLinksPathsAndCode)
{
    const TextCase& c = GetParam();
    const auto result = dueDateOfText(q(c.text), wednesdayMorning(), ZonedCalendar(kShanghai));
    if (!c.day) {
        EXPECT_FALSE(result.has_value()) << result->mention.toStdString();
        return;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->date, wallTime(c.day, c.hour, 0));
}

INSTANTIATE_TEST_SUITE_P(Table, DueDateOfText, ::testing::Values(
    TextCase{"[明天](https://example.com)", "2025-03-06", 9},
    TextCase{"![图 3月6日](a.png)", "2025-03-06", 9},
    TextCase{"见 https://example.com/2025-03-06/post", nullptr, 0},
    TextCase{"见 https://example.com/?d=3月6日", nullptr, 0},
    TextCase{"见 HTTP://EXAMPLE.COM/明天", nullptr, 0},
    TextCase{"打开 /tmp/后天/file", nullptr, 0},
    TextCase{"打开 ~/notes/明天", nullptr, 0},
    TextCase{"打开 C:\\logs\\明天.txt", nullptr, 0},
    TextCase{"运行 `sleep 2 hours`", nullptr, 0},
    TextCase{"买菜。后天交报告", "2025-03-07", 9},
    TextCase{"明天交报告。后天开会", "2025-03-06", 9}));

TEST(MaskLinksAndLiterals, KeepsLabelsAndBlanksLiterals)
{
    // The link shrinks to its label, while the address and the code span each become one space.
    // With the spaces already around them, that makes three in a row.
    EXPECT_EQ(maskLinksAndLiterals(q("读[报告](https://a.b/c)和 https://x.y/z 以及 `code` 完")),
              q("读报告和   以及   完"));
}

// Compares the function with a replacement by markdownLinkRegex, which serves as the reference, so
// a change to either one alone shows here. The samples are those where the two could part: nested
// or unclosed brackets, empty labels and targets, escaped parentheses and line breaks.
TEST(WithMarkdownLinkLabels, FindsWhatTheExpressionFinds)
{
    for (const char* text : {
             "", "plain", "[a](b)", "![pic](x.png) and [a](b)", "!![a](b)", "x![a](b)", "[](b)", "[a]()",
             "[a](b", "[a] (b)", "[a]\\(b\\)", "[a](b\\)", "[a](b(c))", "[a]((b))", "[[a](b)", "[a[b](c)",
             "[a]](b)", "[a\nb](c)", "[a](b\nc)", "[a](b\r)", "[x][a](b)", "[a](b)[c](d)e", "[a](b)![c](d)",
             "a [b] c [d](e) [f", "[链接](https://a.b)，提醒我", "]([a](b))", "[a](b)c)", "[(a)](b)",
         }) {
        const QString s = q(text);
        // Replaces each match with its first capture, the label, which also removes a "!" that the
        // expression matched before it.
        const QString expected = markdownLinkRegex().replaceAll(s, [](const TextRegex::Match& m) { return m.captured(1); });
        EXPECT_EQ(withMarkdownLinkLabels(s), expected) << text;
    }
}

// Whole lines without a break, as a pasted blob or log line gives them.
TEST(MaskLinksAndLiterals, LongLines)
{
    // No time is measured here. A scan that started again to the line's end at each bracket would
    // need about n × n / 2, or 5 billion, steps, and would show only as a test that hardly
    // finishes.
    constexpr qsizetype n = 100000;
    const QString brackets(n, u'[');
    const QString word(n, u'x');
    EXPECT_EQ(maskLinksAndLiterals(brackets), brackets);
    // Only the last bracket belongs to the link, so n - 1 brackets remain in front of the label.
    EXPECT_EQ(maskLinksAndLiterals(brackets + QStringLiteral("a](b)")), QString(n - 1, u'[') + u'a');
    // The target is not closed, so there is no link and the line stays as it is.
    EXPECT_EQ(maskLinksAndLiterals(QStringLiteral("[a](") + word), QStringLiteral("[a](") + word);
    // Each link has six characters and shrinks to one: 100000 / 6 gives 16666 links and as many
    // letters.
    EXPECT_EQ(maskLinksAndLiterals(QStringLiteral("[a](b)").repeated(n / 6)), QString(n / 6, u'a'));
    // The backtick has no partner and hides nothing, so the word after it stays. The address runs
    // to the end of the line and becomes one space, next to the one already before it.
    EXPECT_EQ(maskLinksAndLiterals(u'`' + word + QStringLiteral(" https://a.b/") + word),
              u'`' + word + QStringLiteral("  "));
    // The space before the path is kept and the whole path becomes a second one.
    EXPECT_EQ(maskLinksAndLiterals(QStringLiteral(" /") + word + u'/' + word), QStringLiteral("  "));
}

} // namespace
