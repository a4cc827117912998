#pragma once

#include "ScheduleTestSupport.h"

#include "app/AppModel.h"
#include "app/StatusToastCenter.h"
#include "app/services/AppModelServices.h"
#include "platform/AppLanguage.h"
#include "platform/FakeEventStore.h"
#include "platform/VdirEventStore.h"
#include "platform/UserDefaults.h"
#include "reminders/EventKitReminderService.h"
#include "reminders/ReminderServiceContext.h"
#include "storage/NoteStore.h"
#include "support/TestSupport.h"
#include "ui/schedule/ScheduleViewState.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>

#include <gtest/gtest.h>

#include <memory>

namespace pinwharf::test {

/// A real app model and reminder service over the fake event store, on a manual clock at Thursday
/// 2026-01-15 10:00 in Shanghai, with a Monday-first calendar. Calendars "A" and "B" offer events.
class SchedulePageFixture : public ::testing::Test {
protected:
    SchedulePageFixture() : m_savedLanguage(AppLanguage::current().rawValue())
    {
        // Texts and dates in Simplified Chinese, whatever the machine's locale.
        AppLanguage::save(u"zh-Hans"_qs);
        auto fake = std::make_unique<FakeEventStore>();
        events = fake.get();
        events->addCalendar(EventCalendar{u"A"_qs, u"Alpha"_qs, {1.0, 0.3, 0.2}, true, false, true});
        events->addCalendar(EventCalendar{u"B"_qs, u"Beta"_qs, {0.2, 0.6, 0.3}, true, false, true});
        pendingStore = std::move(fake);
        context = std::make_shared<ReminderServiceContext>(
            clock, defaults, [this] { return zone; },
            [this]() -> std::unique_ptr<EventStore> { return std::move(pendingStore); });

        NoteStore::Environment storeEnv;
        storeEnv.clock = &clock;
        storeEnv.dataFolder = home.root() + u"/Pinwharf"_qs;
        storeEnv.startLoad = false;
        storeEnv.prepareDataDirectory = [] {};
        noteStore = std::make_unique<NoteStore>(std::move(storeEnv));

        AppModel::Environment env;
        env.clock = &clock;
        env.noteStore = noteStore.get();
        env.defaults = &defaults;
        env.groupDefaults = [this] { return &defaults; };
        env.toasts = &toasts;
        env.services.reminderContext = context;
        model = std::make_unique<AppModel>(std::move(env));
    }
    ~SchedulePageFixture() override
    {
        model.reset();
        QCoreApplication::processEvents();
        AppLanguage::save(m_savedLanguage);
    }

    [[nodiscard]] ScheduleViewState::Environment stateEnvironment()
    {
        return {.appModel = model.get(), .clock = &clock, .calendar = [this] { return zone; }};
    }

    [[nodiscard]] Date day(int y, int m, int d, int hour = 0, int minute = 0) const
    {
        return at(zone, QDate(y, m, d), hour, minute);
    }

    EventItem addEvent(const QString& calendarId, const QString& title, Date start, Date end, bool allDay = false)
    {
        EventItem item;
        item.calendarId = calendarId;
        item.title = title;
        item.start = start;
        item.end = end;
        item.isAllDay = allDay;
        return events->addEvent(item);
    }

    /// Replaces the fake store with calendar folders under the home, as the app keeps them (`calendarFolders`).
    VdirEventStore& useCalendarFolders()
    {
        auto folders = std::make_unique<VdirEventStore>(calendarFolders, zone, clock);
        VdirEventStore& store = *folders;
        pendingStore = std::move(folders);
        events = nullptr;
        return store;
    }

    /// What a fresh install's calendar folders hold: only the reminders list the app made, with a reminder in it.
    void writeFreshInstallFolders() const
    {
        QDir().mkpath(calendarFolders + u"/reminders"_qs);
        writeFile(calendarFolders + u"/reminders/displayname"_qs, "提醒事项");
        writeFile(calendarFolders + u"/reminders/todo.ics"_qs, readFile(fixturePath(u"eventstore/date-only-due.ics"_qs)));
    }

    /// The titles of the events `state` shows.
    [[nodiscard]] static QStringList eventTitles(const ScheduleViewState& state)
    {
        QStringList shown;
        for (const CalendarEventSummary& event : state.events())
            shown.append(event.title);
        return shown;
    }

    /// Waits until no load of `state` runs.
    static bool settled(const ScheduleViewState& state)
    {
        return waitUntil([&] { return !state.isLoading(); });
    }

    QString m_savedLanguage;
    IsolatedHome home;
    ZonedCalendar zone = shanghai();
    ManualClock clock{at(shanghai(), QDate(2026, 1, 15), 10, 0)};
    UserDefaults defaults{home.root() + u"/defaults.json"_qs};
    StatusToastCenter toasts{clock};
    /// What the context's store will be on first need (replace it before then for another store).
    std::unique_ptr<EventStore> pendingStore;
    FakeEventStore* events = nullptr;
    /// One folder per calendar, for `useCalendarFolders`.
    const QString calendarFolders = home.root() + u"/calendars"_qs;
    std::shared_ptr<ReminderServiceContext> context;
    std::unique_ptr<NoteStore> noteStore;
    std::unique_ptr<AppModel> model;
};

} // namespace pinwharf::test
