/*
 * Times three readers of reminder wording over the same 10,000 short notes, one benchmark for
 * each. Notes and the Shanghai calendar are built before the timed loop, so one iteration is a
 * single pass over the whole batch against a fixed reference moment. The hits of a pass are summed
 * and handed to DoNotOptimize, which keeps the calls from being optimized away. The item count
 * then turns the timing into notes per second.
 */
#include "platform/Clock.h"
#include "reminders/DueDateParser.h"
#include "reminders/LocalReminderIntent.h"
#include "reminders/TimeReminderSuggestion.h"

#include <benchmark/benchmark.h>

#include <QtCore/QStringList>

using namespace pinwharf;

namespace {

// A mix of what notes hold: plain prose, to-dos with and without times, links, lists, English and Chinese.
QStringList typicalNotes(int count)
{
    static const char* const samples[] = {
        "今天读完了《三体》第二部，感觉黑暗森林的设定很有意思。\n明天继续读第三部。",
        "提醒我明天下午3点开会，记得带上季度报告。",
        "- [ ] 买牛奶\n- [ ] 交电费\n- [x] 取快递",
        "Meeting notes: discussed the roadmap, next steps are in the doc https://example.com/roadmap/2025-03-06.",
        "call the dentist tomorrow at 3pm",
        "周五前提交报告。下周三和产品对一下需求细节，顺便看看 `build/2025-03-05.log`。",
        "灵感：做一个记录每天喝水量的小工具，界面要简单。",
        "Remind me in 2 hours to call mom",
        "会议纪要\n1. 确认预算\n2. 3月15日之前完成设计稿\n3. 晚上8点前回复邮件",
        "The quick brown fox jumps over the lazy dog. Nothing to do here, just a thought about typography.",
        "[项目文档](https://docs.example.com/p/123) 里有详细说明，路径在 ~/work/proj/readme.md",
        "买菜。明天交报告！\n记得给猫买粮",
    };
    constexpr int sampleCount = int(std::size(samples));
    QStringList notes;
    notes.reserve(count);
    // The samples repeat in order and the running number keeps every text distinct: with 12
    // samples, note 12 is the first one again but ends in " #12".
    for (int i = 0; i < count; ++i)
        notes.append(QString::fromUtf8(samples[i % sampleCount]) + QStringLiteral(" #") + QString::number(i));
    return notes;
}

// A fixed moment, so that relative wording such as "tomorrow" or "in 2 hours" is read against the
// same day and time on every run.
const Date kReference = Date::fromUnixSeconds(1741140000); // Wednesday 2025-03-05 10:00 in Shanghai

void BM_TimeReminderSuggestion10kNotes(benchmark::State& state)
{
    const QStringList notes = typicalNotes(10000);
    const ZonedCalendar calendar(QByteArrayLiteral("Asia/Shanghai"));
    for (auto _ : state) {
        int found = 0;
        for (const QString& note : notes)
            found += detectTimeReminderSuggestion(note, kReference, calendar).has_value();
        benchmark::DoNotOptimize(found);
    }
    // Counts notes, not passes: 20 iterations report 200,000 items.
    state.SetItemsProcessed(state.iterations() * notes.size());
}
BENCHMARK(BM_TimeReminderSuggestion10kNotes)->Unit(benchmark::kMillisecond);

void BM_LocalReminderIntent10kNotes(benchmark::State& state)
{
    const QStringList notes = typicalNotes(10000);
    const ZonedCalendar calendar(QByteArrayLiteral("Asia/Shanghai"));
    // This detector takes a clock instead of a moment; a manual one set to kReference gives it the
    // same starting point as the other two benchmarks.
    ManualClock clock(kReference);
    for (auto _ : state) {
        int found = 0;
        for (const QString& note : notes)
            found += detectLocalReminderIntent(note, clock, calendar).has_value();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * notes.size());
}
BENCHMARK(BM_LocalReminderIntent10kNotes)->Unit(benchmark::kMillisecond);

void BM_DueDateOfText10kNotes(benchmark::State& state)
{
    const QStringList notes = typicalNotes(10000);
    const ZonedCalendar calendar(QByteArrayLiteral("Asia/Shanghai"));
    for (auto _ : state) {
        int found = 0;
        for (const QString& note : notes)
            found += dueDateOfText(note, kReference, calendar).has_value();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * notes.size());
}
BENCHMARK(BM_DueDateOfText10kNotes)->Unit(benchmark::kMillisecond);

} // namespace
