/*
 * Parses the same texts once in sequence and once on a pool of threads, and expects equal results.
 * Each text goes through both the due date parser and the reminder detection.
 */
#include "reminders/DueDateParser.h"
#include "reminders/TimeReminderSuggestion.h"

#include "ReminderTestSupport.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtCore/QThreadPool>

#include <gtest/gtest.h>

using namespace pinwharf;
using namespace pinwharf::test;

namespace {

struct Outcome {
    std::optional<DueDateMatch> due;
    std::optional<TimeReminderSuggestion> suggestion;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The shared expressions and calendars are used from many threads at once (notes are scanned on workers).
TEST(ParserConcurrency, ThreadsAgreeWithASequentialRun)
{
    const char* const samples[] = {"明天下午3点开会", "提醒我后天交电费", "call the dentist tomorrow at 3pm",
                                   "下周三 [提交](https://a.b/2025-03-06)", "2小时后 记得吃药", "今晚12点 寄快递",
                                   "没有日期的一行", "3.6 下午2点 参加面试"};
    QStringList texts;
    // 400 texts over 8 samples repeat each sample 50 times, so several threads can be working on
    // the same kind of text at once.
    for (int i = 0; i < 400; ++i)
        texts.append(QString::fromUtf8(samples[i % std::size(samples)]));
    const ZonedCalendar calendar(kShanghai);
    // One fixed moment for both runs, otherwise relative dates such as 2小时后 would differ between
    // them.
    const Date now = wednesdayMorning();
    const auto run = [&](const QString& text) {
        return Outcome{dueDateOfText(text, now, calendar), detectTimeReminderSuggestion(text, now, calendar)};
    };

    QList<Outcome> sequential;
    for (const QString& text : texts)
        sequential.append(run(text));

    QThreadPool pool;
    pool.setMaxThreadCount(8);
    // Blocks until the last text is done, so the references captured by `run` stay valid, and
    // returns results in input order, which lets the lists be compared directly.
    const QList<Outcome> parallel = QtConcurrent::blockingMapped(&pool, texts, std::function<Outcome(const QString&)>(run));
    EXPECT_EQ(parallel, sequential);
}

} // namespace
