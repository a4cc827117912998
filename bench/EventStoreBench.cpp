#include "platform/VdirEventStore.h"

#include <benchmark/benchmark.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <memory>

using namespace pinwharf;

namespace {

constexpr int kCollections = 5;
constexpr int kPerCollection = 1000;

template <class T>
T awaitTask(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

/// A root with 5 collections of 1,000 reminders each, written once through the store itself.
struct ReminderRoot {
    QTemporaryDir dir;
    QString root;
    ZonedCalendar calendar{"Asia/Shanghai"};

    ReminderRoot() : root(dir.path() + QStringLiteral("/calendars"))
    {
        VdirEventStore store(root, calendar);
        const Date due = *calendar.moment(QDate(2026, 3, 5), 14, 30);
        for (int c = 0; c < kCollections; ++c) {
            const QString name = QStringLiteral("list-%1").arg(c);
            QDir().mkpath(root + u'/' + name);
            EventCalendar list;
            list.id = name;
            for (int i = 0; i < kPerCollection; ++i) {
                ReminderItem item = EventStore::newReminder(list);
                item.title = QStringLiteral("整理第 %1 份会议记录").arg(i);
                item.notes = QStringLiteral("子任务：\n☐ 写提纲\n☑ 订会议室");
                item.due = DueComponents::at(due + 3600.0 * i, calendar);
                item.priority = i % 10;
                item.alarms = {ReminderAlarm::absolute(due + 3600.0 * i), ReminderAlarm::absolute(due + (3600.0 * i - 900))};
                (void)awaitTask(store.saveReminder(std::move(item), false));
            }
            (void)awaitTask(store.commit());
        }
    }

    static ReminderRoot& shared()
    {
        static ReminderRoot root;
        return root;
    }
};

// A fresh store parses every file.
void BM_EventStoreFetch5000Cold(benchmark::State& state)
{
    ReminderRoot& data = ReminderRoot::shared();
    for (auto _ : state) {
        VdirEventStore store(data.root, data.calendar);
        const auto all = awaitTask(store.fetchReminders());
        if (!all || all->size() != kCollections * kPerCollection)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_EventStoreFetch5000Cold)->Unit(benchmark::kMillisecond);

// A refresh of an unchanged root only lists and stats the files.
void BM_EventStoreFetch5000Warm(benchmark::State& state)
{
    ReminderRoot& data = ReminderRoot::shared();
    VdirEventStore store(data.root, data.calendar);
    (void)awaitTask(store.fetchReminders());
    for (auto _ : state) {
        const auto all = awaitTask(store.fetchReminders());
        if (!all || all->size() != kCollections * kPerCollection)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_EventStoreFetch5000Warm)->Unit(benchmark::kMillisecond);

constexpr int kEvents = 500;
constexpr int kDailySeries = 50;

/// A calendar of 500 events over 2026, 50 of which repeat daily since 2021, written as another tool would.
/// `counted` gives the series a COUNT, which makes every query walk them from their first day.
struct EventRoot {
    QTemporaryDir dir;
    QString root;
    ZonedCalendar calendar{"Asia/Shanghai"};

    explicit EventRoot(bool counted) : root(dir.path() + QStringLiteral("/calendars"))
    {
        const QString folder = root + QStringLiteral("/work");
        QDir().mkpath(folder);
        for (int i = 0; i < kEvents; ++i) {
            const bool series = i < kDailySeries;
            const QDate day = series ? QDate(2021, 3, 1).addDays(i) : QDate(2026, 1, 1).addDays(i % 365);
            const QByteArray date = day.toString(QStringLiteral("yyyyMMdd")).toLatin1();
            const QByteArray hour = QByteArray::number(10 + i % 10);
            QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\nUID:event-"
                + QByteArray::number(i) + "\r\nSUMMARY:会议 " + QByteArray::number(i) + "\r\nDTSTART:" + date + "T0" + hour.right(1)
                + "0000Z\r\nDURATION:PT1H\r\n";
            if (series)
                text += counted ? "RRULE:FREQ=DAILY;COUNT=3000\r\n" : "RRULE:FREQ=DAILY\r\n";
            text += "END:VEVENT\r\nEND:VCALENDAR\r\n";
            QFile file(folder + QStringLiteral("/event-%1.ics").arg(i));
            if (file.open(QIODevice::WriteOnly))
                file.write(text);
        }
    }

    static EventRoot& shared(bool counted)
    {
        static EventRoot open(false);
        static EventRoot withCount(true);
        return counted ? withCount : open;
    }
};

void queryMarch(benchmark::State& state, VdirEventStore& store, const ZonedCalendar& calendar)
{
    const Date from = *calendar.startOfDay(QDate(2026, 3, 1));
    const Date to = *calendar.startOfDay(QDate(2026, 4, 1));
    const auto found = awaitTask(store.events(from, to, std::nullopt));
    // 31 days of each series and the single events of March.
    if (!found || found->size() < kDailySeries * 31)
        state.SkipWithError("wrong count");
}

// A fresh store parses every file, then expands the series over one month.
void BM_EventQueryMonthCold(benchmark::State& state)
{
    EventRoot& data = EventRoot::shared(false);
    for (auto _ : state) {
        VdirEventStore store(data.root, data.calendar);
        queryMarch(state, store, data.calendar);
    }
}
BENCHMARK(BM_EventQueryMonthCold)->Unit(benchmark::kMillisecond);

// Files are parsed already: the query lists, stats and expands the series near the month.
void BM_EventQueryMonthWarm(benchmark::State& state)
{
    EventRoot& data = EventRoot::shared(false);
    VdirEventStore store(data.root, data.calendar);
    queryMarch(state, store, data.calendar);
    for (auto _ : state)
        queryMarch(state, store, data.calendar);
}
BENCHMARK(BM_EventQueryMonthWarm)->Unit(benchmark::kMillisecond);

// The same with COUNT series, which are walked from 2021 on every query.
void BM_EventQueryMonthWarmCountedSeries(benchmark::State& state)
{
    EventRoot& data = EventRoot::shared(true);
    VdirEventStore store(data.root, data.calendar);
    queryMarch(state, store, data.calendar);
    for (auto _ : state)
        queryMarch(state, store, data.calendar);
}
BENCHMARK(BM_EventQueryMonthWarmCountedSeries)->Unit(benchmark::kMillisecond);

} // namespace
