/*
 * Shared base for tests that run the reminder service against an in-memory fake store. The fixture
 * wires clock, defaults, context and service together, and keeps a reference to the store so that
 * tests can prepare data, inject failures and inspect results behind the service's back.
 */
#pragma once

#include "platform/FakeEventStore.h"
#include "platform/UserDefaults.h"
#include "reminders/EventKitReminderService.h"
#include "reminders/ReminderTestSupport.h"
#include "support/TestSupport.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <qcorotask.h>

#include <memory>

namespace pinwharf {

// GoogleTest finds this through argument-dependent lookup, so it belongs in this namespace and not
// in the nested test one.
inline void PrintTo(const ReminderServiceError& error, std::ostream* out)
{
    *out << error.localizedDescription().toStdString();
}

namespace test {

// Blocks the test by running an event loop until the task is done. A task held in a variable has
// to be moved in.
template <class T>
T awaitTask(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

/// The service over the fake store on a manual clock at Wednesday 2025-03-05 10:00 in Shanghai, with defaults
/// of its own. The store is set up before the service first needs it, which the tests can check.
class ReminderServiceFixture : public ::testing::Test {
protected:
    // The reference is bound before the factory gives the store away. Moving the pointer does not
    // move the object, so the reference keeps working while the new owner lives. The factory can
    // deliver once; after that pendingStore is null.
    ReminderServiceFixture()
        : defaults(tmp.filePath(QStringLiteral("defaults.json")))
        , pendingStore(std::make_unique<FakeEventStore>())
        , store(*pendingStore)
        , context(std::make_shared<ReminderServiceContext>(
              clock, defaults, [] { return ZonedCalendar(kShanghai); },
              [this]() -> std::unique_ptr<EventStore> { return std::move(pendingStore); }))
        , service(context)
    {
        // Each calendar accepts one kind of entry: inbox takes reminders, work takes events.
        EventCalendar list{QStringLiteral("inbox"), QStringLiteral("提醒"), {0.1, 0.2, 0.3}};
        list.allowsEvents = false;
        store.addCalendar(list);
        EventCalendar work{QStringLiteral("work"), QStringLiteral("Work"), {1.0, 0.5, 0.0}};
        work.allowsReminders = false;
        store.addCalendar(work);
    }

    // Takes a QVariant, so a test can also store something that is not a bool.
    void setSyncEnabled(const QVariant& value) { defaults.setValue(ReminderServiceContext::reminderSyncKey, value); }

    // Adds directly to the store and returns the stored copy with its ids. A due date brings an
    // alarm at that moment; an undated reminder has none.
    ReminderItem addReminder(const QString& title, std::optional<Date> due = std::nullopt)
    {
        ReminderItem item;
        item.calendarId = QStringLiteral("inbox");
        item.title = title;
        if (due) {
            item.due = DueComponents::at(*due, ZonedCalendar(kShanghai));
            item.alarms.append(ReminderAlarm::absolute(*due));
        }
        return store.addReminder(item);
    }

    // Returns a copy as of now, so call it again after a write. An unknown id gives no value.
    [[nodiscard]] std::optional<ReminderItem> stored(const QString& id) const
    {
        for (const ReminderItem& item : store.storedReminders())
            if (item.localId == id)
                return item;
        return std::nullopt;
    }

    // Declaration order matters: the initialisers use the members above them, and destruction in
    // reverse takes down the service and context before the clock and defaults they use.
    QTemporaryDir tmp;
    ManualClock clock{wednesdayMorning()};
    UserDefaults defaults;
    std::unique_ptr<FakeEventStore> pendingStore;
    FakeEventStore& store;
    std::shared_ptr<ReminderServiceContext> context;
    EventKitReminderService service;
};

} // namespace test
} // namespace pinwharf
