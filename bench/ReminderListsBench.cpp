#include "reminders/ReminderConversions.h"

#include <benchmark/benchmark.h>

using namespace pinwharf;

namespace {

/// 5,000 reminders as a refresh fetches them: 2,000 open (numbered titles, most with a due date and two alarms)
/// and 3,000 completed over the last 150 days.
QList<ReminderItem> reminderListsBenchItems(const ZonedCalendar& calendar, Date now)
{
    QList<ReminderItem> items;
    for (int i = 0; i < 5000; ++i) {
        ReminderItem item;
        item.localId = QStringLiteral("list/%1.ics").arg(i);
        item.externalId = QStringLiteral("UID-%1").arg(i);
        item.title = QStringLiteral("整理第 %1 份会议记录").arg(i % 700);
        if (i % 5 != 0) {
            const Date due = now + 3600.0 * ((i * 37) % 400 - 100);
            item.due = DueComponents::at(due, calendar);
            item.alarms = {ReminderAlarm::absolute(due), ReminderAlarm::absolute(due + -900.0)};
        }
        if (i >= 2000) {
            item.isCompleted = true;
            item.completionDate = now + -3600.0 * ((i * 13) % 3600);
        }
        items.append(item);
    }
    return items;
}

// One refresh's grouping, sorting and conversion.
void BM_ReminderLists5000(benchmark::State& state)
{
    const ZonedCalendar calendar("Asia/Shanghai");
    const Date now = *calendar.moment(QDate(2025, 3, 5), 10, 0);
    const QList<ReminderItem> items = reminderListsBenchItems(calendar, now);
    for (auto _ : state)
        benchmark::DoNotOptimize(reminderLists(items, now, calendar));
}
BENCHMARK(BM_ReminderLists5000)->Unit(benchmark::kMillisecond);

} // namespace
