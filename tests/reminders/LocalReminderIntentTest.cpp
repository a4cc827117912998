/*
 * Table-driven checks of how chat text becomes a reminder: a line is split into a task title, its
 * markers are stripped, negated requests are dropped, and what remains may carry a due date. The
 * parameterized suites test extractReminderTitle and cleanTaskTitle on single strings, with a null
 * expected title meaning that no result may come back. The fixture further down runs the whole of
 * detectLocalReminderIntent over multi-line text with a fixed clock and a Shanghai calendar, so
 * relative dates have exact answers. The last test pins equality and hashing of the resulting
 * value.
 */
#include "reminders/LocalReminderIntent.h"

#include "ReminderTestSupport.h"

#include <QtCore/QHash>

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

QString qi(const char* utf8) { return QString::fromUtf8(utf8); }

struct TitleCase {
    const char* line;
    const char* title; // nullptr: no request
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// TitleCase. Without it a failing case would be shown as raw bytes instead of its input line.
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.line; }

class ExtractReminderTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ExtractReminderTitle, FindsTheTask)
{
    const TitleCase& c = GetParam();
    const auto title = extractReminderTitle(qi(c.line));
    if (!c.title) {
        // The streamed text is evaluated only when the expectation fails, which is when title
        // holds a value, so the empty optional isn't dereferenced.
        EXPECT_FALSE(title.has_value()) << title->toStdString();
        return;
    }
    // ASSERT leaves the test here, before the dereference below can touch an empty optional.
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(*title, qi(c.title));
}

// The request may stand before or after the task, and a time phrase tied to it is dropped with it:
// "in 2 hours" is in neither "call mom" title. Articles stay, as "the report" shows.
INSTANTIATE_TEST_SUITE_P(EnglishRequests, ExtractReminderTitle, ::testing::Values(
    TitleCase{"Remind me in 2 hours to call mom", "call mom"},
    TitleCase{"remind me tomorrow to call bob", "call bob"},
    TitleCase{"Don't forget to water the plants", "water the plants"},
    TitleCase{"TODO: pay rent", "pay rent"},
    TitleCase{"task - file taxes", "file taxes"},
    TitleCase{"call mom, remind me in 2 hours", "call mom"},
    TitleCase{"add buy milk to my reminders", "buy milk"},
    TitleCase{"Put the report into reminders", "the report"}));

// Where the time stands decides whether it stays in the title. A duration before the request goes
// (2小时后提醒我喝水 gives 喝水), a day before it is joined to the task (明天提醒我交报告 gives 明天交报告), and a time
// after it is kept as written.
INSTANTIATE_TEST_SUITE_P(ChineseRequests, ExtractReminderTitle, ::testing::Values(
    TitleCase{"帮我记个待办：买牛奶", "买牛奶"},
    TitleCase{"提醒我明天下午3点开会", "明天下午3点开会"},
    TitleCase{"请提醒一下我交电费", "交电费"},
    TitleCase{"别忘了带伞", "带伞"},
    TitleCase{"待办：写周报", "写周报"},
    TitleCase{"2小时后提醒我喝水", "喝水"},
    TitleCase{"半小时后提醒我喝水", "喝水"},
    TitleCase{"一个半小时后 请提醒我 给妈妈打电话", "给妈妈打电话"},
    TitleCase{"买牛奶，别忘了", "买牛奶"},
    TitleCase{"买牛奶，别忘了！ ", "买牛奶"},
    TitleCase{"把交报告加入待办", "交报告"},
    TitleCase{"明天提醒我交报告", "明天交报告"},
    TitleCase{"- [ ] 提醒我交报告", "交报告"},
    TitleCase{"看看[链接](https://a.b)，提醒我", "看看[链接](https://a.b)"}));

INSTANTIATE_TEST_SUITE_P(NoRequest, ExtractReminderTitle, ::testing::Values(
    TitleCase{"提醒我买", nullptr},
    TitleCase{"这个提醒很好", nullptr},
    TitleCase{"记得买牛奶", nullptr},
    TitleCase{"TODO:", nullptr},
    TitleCase{"reminders are useful", nullptr}));

// A long number, as in a pasted log line, is read in one pass.
TEST(ExtractReminderTitle, LongDigitRuns)
{
    // The run is far too long for a built-in integer type, so the title has to come out even
    // though the number can't be converted to one. The second input puts a letter in front and a
    // fraction behind the digits.
    const QString digits(20000, u'7');
    EXPECT_EQ(extractReminderTitle(digits + QStringLiteral("小时后提醒我喝水")), QStringLiteral("喝水"));
    EXPECT_EQ(extractReminderTitle(QStringLiteral("x") + digits + QStringLiteral(".5 小时后 提醒我 喝水")),
              QStringLiteral("喝水"));
    // Digits alone, or digits with a duration but no request after them, must end without a title.
    EXPECT_FALSE(extractReminderTitle(digits).has_value());
    EXPECT_FALSE(extractReminderTitle(digits + QStringLiteral("小时后")).has_value());
}

struct CleanCase {
    const char* text;
    const char* title;
};

class CleanTaskTitle : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanTaskTitle, StripsMarkersAndEdgePunctuation)
{
    const CleanCase& c = GetParam();
    const auto title = cleanTaskTitle(qi(c.text));
    if (!c.title) {
        EXPECT_FALSE(title.has_value()) << title->toStdString();
        return;
    }
    ASSERT_TRUE(title.has_value());
    EXPECT_EQ(*title, qi(c.title));
}

// Markers can be stacked: a list bullet or number, then a checkbox with or without a space after
// it, then bold marks and punctuation at both ends. At least two user-perceived characters must
// remain, so ——：买 and "a" give nothing.
INSTANTIATE_TEST_SUITE_P(Table, CleanTaskTitle, ::testing::Values(
    CleanCase{"  - [x] **交报告**。", "交报告"},
    CleanCase{"1. 买菜", "买菜"},
    CleanCase{"3) [ ] 写周报", "写周报"},
    CleanCase{"2、 [X]拿快递", "拿快递"},
    CleanCase{"* ：，买菜；", "买菜"},
    CleanCase{"——：买", nullptr},
    CleanCase{"a", nullptr},
    CleanCase{"", nullptr},
    // One user-perceived character made of four UTF-16 units.
    CleanCase{"👍🏽", nullptr},
    CleanCase{"👍🏽x", "👍🏽x"}));

TEST(CleanTaskTitle, CutsToTheFirst160Characters)
{
    // 170 characters are ten over the limit, and the overlong title is shortened rather than
    // refused.
    const auto plain = cleanTaskTitle(QString(170, QChar(u'字')));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, QString(160, QChar(u'字')));

    // The limit counts user-perceived characters. Each emoji here takes four UTF-16 units, so the
    // expected title is 640 units long; a cut at 160 units would keep only 40 of them.
    const QString emoji = qi("👍🏽");
    const auto clusters = cleanTaskTitle(emoji.repeated(170));
    ASSERT_TRUE(clusters.has_value());
    EXPECT_EQ(*clusters, emoji.repeated(160));
}

TEST(IsNegatedReminderRequest, MatchesTheNegationTables)
{
    // English phrases match in any letter case, and a negation may stand inside the line, as in
    // 这个不加待办.
    for (const char* line : {"不用提醒我明天开会", "这个不加待办", "DON'T REMIND ME", "Do Not Remind Me later",
                             "no reminder needed", "Don't add this to reminders"})
        EXPECT_TRUE(isNegatedReminderRequest(qi(line))) << line;
    // Only the straight apostrophe matches: the same words with a typographic one are expected not
    // to count as negated.
    for (const char* line : {"提醒我明天开会", "Don’t remind me", "remind me"})
        EXPECT_FALSE(isNegatedReminderRequest(qi(line))) << line;
}

class DetectLocalReminderIntent : public ::testing::Test {
protected:
    // Declared in the fixture so that each test gets its own clock. On this clock tomorrow is
    // 2025-03-06, whatever the date and time zone of the machine.
    ManualClock clock{wednesdayMorning()};
    ZonedCalendar calendar{kShanghai};

    std::optional<LocalReminderIntent> detect(const char* text)
    {
        return detectLocalReminderIntent(qi(text), clock, calendar);
    }
};

TEST_F(DetectLocalReminderIntent, ReadsTitleAndDueDate)
{
    // The time words serve twice: they give the due date and also stay in the title, because they
    // follow the request.
    EXPECT_EQ(detect("提醒我明天下午3点开会"),
              (LocalReminderIntent{qi("明天下午3点开会"), wallTime("2025-03-06", 15, 0)}));
    EXPECT_EQ(detect("TODO: pay rent"), (LocalReminderIntent{qi("pay rent"), std::nullopt}));
    EXPECT_EQ(detect("Remind me in 2 hours to call mom"),
              (LocalReminderIntent{qi("call mom"), wednesdayMorning() + 7200}));
    // Chinese numerals are read as numbers: 二十分钟 is 20 * 60 = 1200 seconds after the clock's time.
    EXPECT_EQ(detect("二十分钟后提醒我关火"), (LocalReminderIntent{qi("关火"), wednesdayMorning() + 1200}));
    EXPECT_EQ(detect("提醒我两小时后出发"), (LocalReminderIntent{qi("两小时后出发"), wednesdayMorning() + 7200}));
}

TEST_F(DetectLocalReminderIntent, SkipsNegatedAndNonRequestLines)
{
    EXPECT_FALSE(detect("不用提醒我明天开会").has_value());
    EXPECT_FALSE(detect("Don't Remind Me to call mom tomorrow").has_value());
    EXPECT_FALSE(detect("这个提醒很好\n记得买牛奶\n\n").has_value());
    // A negated line is passed over and doesn't withdraw the request found on the line before it.
    EXPECT_EQ(detect("提醒我交报告\n不用提醒我明天开会"), (LocalReminderIntent{qi("交报告"), std::nullopt}));
}

TEST_F(DetectLocalReminderIntent, LaterRequestLineWins)
{
    // The due date belongs to the winning line alone. The first line names tomorrow, yet the
    // result has no date, because the last request names none. The CRLF endings must not leak into
    // the title either.
    EXPECT_EQ(detect("提醒我明天交报告\r\n普通的一行\r\n提醒我买牛奶\r\n"),
              (LocalReminderIntent{qi("买牛奶"), std::nullopt}));
}

TEST_F(DetectLocalReminderIntent, DueDateIgnoresLinksButTitleKeepsThem)
{
    // 3月6日 stands inside the address and therefore sets no date. In the second case the link's
    // visible text is still read, so 明天 counts, and a day without a time becomes 9:00.
    EXPECT_EQ(detect("提醒我看 https://example.com/?d=3月6日"),
              (LocalReminderIntent{qi("看 https://example.com/?d=3月6日"), std::nullopt}));
    EXPECT_EQ(detect("提醒我读[明天的报告](https://x.y)"),
              (LocalReminderIntent{qi("读[明天的报告](https://x.y)"), wallTime("2025-03-06", 9, 0)}));
}

TEST_F(DetectLocalReminderIntent, DueDateComesFromTheFirstSentenceThatNamesOne)
{
    // The first sentence has no date, so the second decides: 后天 is 7 March at 9:00. 明天 in the
    // third is ignored although it is earlier, and the title keeps all three sentences.
    EXPECT_EQ(detect("提醒我买菜。后天交报告！明天开会"),
              (LocalReminderIntent{qi("买菜。后天交报告！明天开会"), wallTime("2025-03-07", 9, 0)}));
}

TEST_F(DetectLocalReminderIntent, DefaultsToTheSharedClock)
{
    // The shared clock is a raw pointer to a fixture member. It is reset before the ASSERT,
    // because an early return there would leave later tests with a dangling pointer.
    Clock::setShared(&clock);
    const auto intent = detectLocalReminderIntent(qi("Remind me in 30 minutes to stretch"));
    Clock::setShared(nullptr);
    ASSERT_TRUE(intent.has_value());
    EXPECT_EQ(intent->dueDate, wednesdayMorning() + 1800);
}

TEST(LocalReminderIntentValue, EqualityAndHashCoverTitleAndDueDate)
{
    const LocalReminderIntent withDate{QStringLiteral("a"), Date(5)};
    const LocalReminderIntent sameDate{QStringLiteral("a"), Date(5)};
    const LocalReminderIntent noDate{QStringLiteral("a"), std::nullopt};
    const LocalReminderIntent zeroDate{QStringLiteral("a"), Date(0.0)};
    // 0.0 and -0.0 compare equal but differ in their bits, so a hash over the raw bits would break
    // the rule that equal values hash alike.
    const LocalReminderIntent negZeroDate{QStringLiteral("a"), Date(-0.0)};
    EXPECT_EQ(withDate, sameDate);
    EXPECT_EQ(qHash(withDate), qHash(sameDate));
    EXPECT_NE(withDate, noDate);
    EXPECT_NE(noDate, zeroDate);
    EXPECT_EQ(zeroDate, negZeroDate);
    EXPECT_EQ(qHash(zeroDate), qHash(negZeroDate));
    EXPECT_NE(withDate, (LocalReminderIntent{QStringLiteral("b"), Date(5)}));

    // withDate and sameDate collapse into one entry, while a missing date and a date of zero stay
    // apart: four values, three entries.
    QSet<LocalReminderIntent> set{withDate, sameDate, noDate, zeroDate};
    EXPECT_EQ(set.size(), 3);
}

} // namespace
