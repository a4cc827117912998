/*
 * Sets up what a reminders page test needs and takes it down again in a fixed order. A test calls
 * open() first, which builds the stores and the model, and then showPage(), which puts a
 * RemindersView over that model. The helpers that add reminders write straight to the fake event
 * store, so the model learns of them only through a refresh, either one the test runs or one the
 * page makes. Coroutine tasks are waited for with run(), which lets test bodies stay sequential.
 */
#pragma once

// The reminders page over the real app model, reminder service (on the fake event store), focus-timer and
// subtask stores, a manual clock, a pinned calendar and the Simplified Chinese language.

#include "app/AppModelFixture.h"
#include "reminders/ReminderTestSupport.h"

#include "platform/AppLanguage.h"
#include "platform/FakeEventStore.h"
#include "reminders/ReminderConversions.h"
#include "reminders/ReminderServiceContext.h"
#include "reminders/ReminderSubtaskStore.h"
#include "reminders/ReminderTimerStore.h"
#include "ui/design/FadeMotion.h"
#include "ui/reminders/RemindersView.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QEnterEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>

#include <qcorotask.h>

namespace pinwharf::test {

// The timer store, the view, due dates and summaries all use this one zone, so they agree on where
// a day begins whatever the machine's own zone is.
inline const ZonedCalendar kPageZone(kShanghai);

class RemindersPageFixture : public AppModelFixture {
protected:
    RemindersPageFixture()
    {
        AppLanguage::save(QStringLiteral("zh-Hans"));
        auto fake = std::make_unique<pinwharf::FakeEventStore>();
        // Ownership moves on below, first to pendingStore and then to whoever asks the context for
        // its store. This plain pointer stays behind so that tests can still reach the fake.
        events = fake.get();
        EventCalendar list{QStringLiteral("inbox"), QStringLiteral("提醒"), {0.1, 0.2, 0.3}};
        // One calendar takes only reminders and the other only events. The helpers below write to
        // "inbox" for that reason.
        list.allowsEvents = false;
        events->addCalendar(list);
        EventCalendar work{QStringLiteral("work"), QStringLiteral("Work"), {1.0, 0.5, 0.0}};
        work.allowsReminders = false;
        events->addCalendar(work);
        pendingStore = std::move(fake);
        // The last argument hands the store over by moving it, so it can deliver it only once; a
        // second call would return null. It also captures the fixture and must not be called after
        // the fixture is gone.
        reminderContext = std::make_shared<ReminderServiceContext>(
            clock, defaults, [] { return kPageZone; },
            [this]() -> std::unique_ptr<EventStore> { return std::move(pendingStore); });
    }
    ~RemindersPageFixture() override
    {
        // The page holds raw pointers to the model and the toolbar, so it goes first. Both deletes
        // are harmless in tests that never showed a page. Events still queued are run at the end,
        // while the stores and the folder exist.
        delete page;
        delete toolbar;
        model.reset();
        QCoreApplication::processEvents();
    }

    AppModel& open()
    {
        ReminderTimerStore::Environment timerEnv;
        timerEnv.clock = &clock;
        timerEnv.dataFolder = storeFolder.path();
        timerEnv.calendar = kPageZone;
        timers = std::make_unique<ReminderTimerStore>(std::move(timerEnv));
        ReminderSubtaskStore::Environment subtaskEnv;
        subtaskEnv.clock = &clock;
        subtaskEnv.dataFolder = storeFolder.path();
        subtasks = std::make_unique<ReminderSubtaskStore>(std::move(subtaskEnv));
        // The wrappers take the stores by reference, and all of them are assigned before
        // makeModel() is called.
        realReminderStores = makeReminderStores(*timers, *subtasks);
        realReminderActions = std::make_shared<ReminderActions>();
        realEventStore = makeEventStoreAccess(reminderContext);
        realReminderWriter = makeReminderWriter(reminderContext);
        AppModel& m = makeModel();
        // Both stores finish loading before open() returns, so a test can read or fill them right
        // away.
        run(subtasks->loadFromDiskIfNeeded());
        run(timers->loadFromDiskIfNeeded());
        return m;
    }

    /// The page in a window of its own with a toolbar area, shown.
    RemindersView& showPage()
    {
        // Neither widget has a parent, so the destructor deletes them. Calling this twice in a
        // test would overwrite both pointers and lose the first pair.
        toolbar = new QWidget;
        new QHBoxLayout(toolbar);
        page = new RemindersView({.appModel = model.get(), .clock = &clock, .calendar = kPageZone, .toolbarArea = toolbar});
        page->resize(900, 700);
        page->show();
        settle();
        return *page;
    }

    template <class T>
    T run(QCoro::Task<T>&& task)
    {
        // Returns only once the task has finished. Tests that hold commits therefore start the
        // write with a click and settle() instead of waiting for it here.
        return QCoro::waitFor(std::move(task));
    }
    void run(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

    ReminderItem addReminder(const QString& title, std::optional<Date> due = std::nullopt, int priority = 0,
                             const QString& notes = {})
    {
        // Tests need the returned item rather than this local one, as it carries the localId under
        // which rows and stored() find the reminder.
        ReminderItem item;
        item.calendarId = QStringLiteral("inbox");
        item.title = title;
        item.priority = priority;
        if (!notes.isEmpty())
            item.notes = notes;
        if (due)
            item.due = DueComponents::at(*due, kPageZone);
        return events->addReminder(item);
    }
    ReminderItem addCompleted(const QString& title, std::optional<Date> due)
    {
        // The reminder is stored open first and then saved again as completed one minute before
        // now. That way it has an id from the store by the time it is completed.
        ReminderItem item = addReminder(title, due);
        item.isCompleted = true;
        item.completionDate = clock.now() + -60.0;
        return run(events->saveReminder(item, true)).value();
    }
    [[nodiscard]] std::optional<ReminderItem> stored(const QString& id) const
    {
        // Returns a copy of what the store holds at this moment, so it has to be called again
        // after a write. Tests dereference the result only for ids they added themselves.
        for (const ReminderItem& item : events->storedReminders())
            if (item.localId == id)
                return item;
        return std::nullopt;
    }
    [[nodiscard]] ReminderSummary summaryOf(const ReminderItem& item) const { return reminderSummary(item, kPageZone); }

    static void hover(QWidget* widget)
    {
        const QPointF at(5, 5);
        QEnterEvent enter(at, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &enter);
        // Finishing the fade leaves the hover controls in their final state, so visibility can be
        // checked straight after the call.
        finishAnimations(widget);
    }

    std::unique_ptr<EventStore> pendingStore;
    pinwharf::FakeEventStore* events = nullptr;
    // Declared before the two stores that keep their data in it, so it is destroyed after them.
    QTemporaryDir storeFolder;
    std::unique_ptr<ReminderTimerStore> timers;
    std::unique_ptr<ReminderSubtaskStore> subtasks;
    QWidget* toolbar = nullptr;
    RemindersView* page = nullptr;
};

} // namespace pinwharf::test
