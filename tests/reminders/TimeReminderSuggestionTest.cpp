/*
 * Runs the time reminder detector and its action cue check over tables of Chinese and English
 * notes. The detector gets a fixed now, Wednesday 2025-03-05 at 10:00 in Shanghai, so relative
 * words such as 明天 resolve to known dates. A suggestion needs both a time and a task, and the last
 * sentence that has both supplies the time text, title and due date. The final test covers the
 * suggestion as a value.
 */
#include "reminders/TimeReminderSuggestion.h"

#include "ReminderTestSupport.h"

#include <QtCore/QSet>

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

QString qs(const char* utf8) { return QString::fromUtf8(utf8); }

struct SuggestionCase {
    const char* text;
    const char* timeText; // nullptr: no suggestion
    const char* title;
    const char* day;
    int hour;
    // Rows on the hour leave this out; the half-hour rows set 30.
    int minute = 0;
};

// GoogleTest finds this by argument-dependent lookup and names a failing row by its text instead
// of dumping the struct's bytes.
void PrintTo(const SuggestionCase& c, std::ostream* os) { *os << c.text; }

class DetectTimeReminderSuggestion : public ::testing::TestWithParam<SuggestionCase> {};

TEST_P(DetectTimeReminderSuggestion, ProposesTheLastTimedTask)
{
    const SuggestionCase& c = GetParam();
    const auto suggestion = detectTimeReminderSuggestion(qs(c.text), wednesdayMorning(), ZonedCalendar(kShanghai));
    if (!c.timeText) {
        // The streamed part runs only when the check fails, which is when a suggestion exists to
        // dereference.
        EXPECT_FALSE(suggestion.has_value()) << suggestion->intent.title.toStdString();
        return;
    }
    ASSERT_TRUE(suggestion.has_value());
    EXPECT_EQ(*suggestion, (TimeReminderSuggestion{qs(c.timeText),
                                                   LocalReminderIntent{qs(c.title), wallTime(c.day, c.hour, c.minute)}}));
}

// A day without a time becomes 9:00, while 半小时后 counts from 10:00 and gives 10:30. A time already
// past is kept: 今天8点 stays at 8:00 the same day. The words 提醒我 are dropped from the title, and a
// negated request such as 不用提醒 yields nothing.
INSTANTIATE_TEST_SUITE_P(Table, DetectTimeReminderSuggestion, ::testing::Values(
    SuggestionCase{"明天下午3点开会", "明天 下午3点", "明天下午3点开会", "2025-03-06", 15},
    SuggestionCase{"call the dentist tomorrow at 3pm", "tomorrow at 3pm", "call the dentist tomorrow at 3pm",
                   "2025-03-06", 15},
    SuggestionCase{"今天8点 记得吃药", "今天 8点", "今天8点 记得吃药", "2025-03-05", 8},
    SuggestionCase{"周五交报告\n明天 buy milk", "明天", "明天 buy milk", "2025-03-06", 9},
    SuggestionCase{"明天要交报告", "明天", "明天要交报告", "2025-03-06", 9},
    SuggestionCase{"提醒我后天交电费", "后天", "后天交电费", "2025-03-07", 9},
    SuggestionCase{"半小时后开会", "半小时后", "半小时后开会", "2025-03-05", 10, 30},
    SuggestionCase{"半小时后提醒我开会", "半小时后", "开会", "2025-03-05", 10, 30},
    // The last sentence has a time but no task; the one before it qualifies.
    SuggestionCase{"明天开会。下午3点 天气很好", "明天", "明天开会", "2025-03-06", 9},
    // Titles come from the masked text.
    SuggestionCase{"[明天提交](https://a.b/c)", "明天", "明天提交", "2025-03-06", 9},
    SuggestionCase{"明天 提交 https://x.y/z", "明天", "明天 提交", "2025-03-06", 9},
    SuggestionCase{"下午3点 天气很好", nullptr, nullptr, nullptr, 0},
    SuggestionCase{"不用提醒，明天提交报告", nullptr, nullptr, nullptr, 0},
    SuggestionCase{"2024/3/5 提交", nullptr, nullptr, nullptr, 0},
    SuggestionCase{"明天要求很高", nullptr, nullptr, nullptr, 0},
    SuggestionCase{"买", nullptr, nullptr, nullptr, 0},
    SuggestionCase{"明天提交报告\n不用提醒我后天开会", "明天", "明天提交报告", "2025-03-06", 9}));

TEST(ContainsActionCue, FollowsTheCueLists)
{
    for (const char* s : {"记得吃药", "买菜", "Please REVIEW the doc", "pick up kids", "明天要交", "3点去医院",
                          "要出门", "周五前得交"})
        EXPECT_TRUE(containsActionCue(qs(s))) << s;
    // English cues must match whole words, so "reviewer" and "callback" fail, and 要 does not count
    // inside 要求, 要点 or 要素.
    for (const char* s : {"天气很好", "明天要求很高", "明天要点很多", "reviewer notes", "callback", "要素很多"})
        EXPECT_FALSE(containsActionCue(qs(s))) << s;
}

TEST(TimeReminderSuggestionValue, EqualityAndHashCoverAllFields)
{
    const TimeReminderSuggestion a{QStringLiteral("明天"), LocalReminderIntent{QStringLiteral("x y"), Date(1)}};
    const TimeReminderSuggestion b = a;
    TimeReminderSuggestion otherText = a;
    otherText.timeText = QStringLiteral("后天");
    TimeReminderSuggestion otherDate = a;
    otherDate.intent.dueDate = Date(2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_NE(a, otherText);
    EXPECT_NE(a, otherDate);
    EXPECT_EQ((QSet<TimeReminderSuggestion>{a, b, otherText, otherDate}).size(), 3);
}

} // namespace
