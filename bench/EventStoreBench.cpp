#include "platform/VdirEventStore.h"

#include <benchmark/benchmark.h>

#include <QtCore/QDir>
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

} // namespace
