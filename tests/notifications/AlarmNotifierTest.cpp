#include "platform/FakeEventStore.h"
#include "platform/FakeNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/VdirEventStore.h"
#include "reminders/AlarmNotifier.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QTimeZone>
#include <QtTest/QSignalSpy>

#include <gmock/gmock.h>

#include <memory>

namespace pinwharf {
namespace {

using ::testing::ElementsAre;

Date utcMoment(int month, int day, int hour, int minute = 0)
{
    return Date::fromDateTime(QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone::utc()));
}

class AlarmNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("zh-Hans"));
        EventCalendar list;
        list.id = QStringLiteral("list");
        store.addCalendar(list);
    }

    AlarmNotifier& startNotifier(EventStore* on = nullptr)
    {
        AlarmNotifier::Options options;
        options.ledgerPath = home.root() + QStringLiteral("/data/told-alarms.json");
        options.remindersEnabled = [this] { return remindersEnabled; };
        options.calendar = [] { return ZonedCalendar(QByteArrayLiteral("UTC")); };
        notifier = std::make_unique<AlarmNotifier>(on ? *on : store, center, clock, std::move(options));
        notifier->start();
        settle();
        return *notifier;
    }
    /// Ends this run of the app: the notifier goes, what it told stays in its file.
    void quit() { notifier.reset(); }

    void settle()
    {
        QCoreApplication::processEvents();
        QCoro::waitFor(notifier->waitForIdle());
    }

    /// A reminder written by another app, due at `due`, alerting at `alarms`.
    ReminderItem addReminder(const QString& title, Date due, QList<Date> alarms)
    {
        ReminderItem item;
        item.calendarId = QStringLiteral("list");
        item.title = title;
        item.due = DueComponents::at(due, ZonedCalendar(QByteArrayLiteral("UTC")));
        for (const Date alarm : alarms)
            item.alarms.append(ReminderAlarm::absolute(alarm));
        return store.addReminder(item);
    }

    /// A change saved through the store, as the app's own writes are; its notice reaches the notifier.
    void save(ReminderItem item)
    {
        ASSERT_TRUE(QCoro::waitFor(store.saveReminder(std::move(item), true)).has_value());
        settle();
    }

    [[nodiscard]] QStringList told() const
    {
        QStringList titles;
        for (const NotificationRequest& r : center.presented)
            titles.append(r.title);
        return titles;
    }

    test::IsolatedHome home;
    ManualClock clock{utcMoment(3, 5, 12)};
    FakeEventStore store;
    FakeNotificationCenter center;
    bool remindersEnabled = true;
    std::unique_ptr<AlarmNotifier> notifier;
};

TEST_F(AlarmNotifierTest, EachAlarmAlertsAtItsMomentWithTitleAndTimeInTheAppLanguage)
{
    addReminder(QStringLiteral("给妈妈打电话"), utcMoment(3, 5, 15, 20), {utcMoment(3, 5, 15, 20), utcMoment(3, 5, 15, 5)});
    addReminder(QString(), utcMoment(3, 6, 9), {utcMoment(3, 5, 16)});
    EventItem meeting;
    meeting.calendarId = QStringLiteral("list");
    meeting.title = QStringLiteral("评审会");
    meeting.start = utcMoment(3, 5, 17);
    meeting.end = utcMoment(3, 5, 18);
    meeting = store.addEvent(meeting);
    store.setEventAlarmOffsets(meeting.localId, {-600});
    startNotifier();

    clock.advance(utcMoment(3, 5, 15, 5) - clock.now() - 1);
    EXPECT_THAT(told(), ElementsAre());
    clock.advance(1);
    ASSERT_THAT(told(), ElementsAre(QStringLiteral("给妈妈打电话")));
    EXPECT_EQ(center.presented[0].body, QStringLiteral("到期：3月5日 15:20"));
    EXPECT_EQ(center.presented[0].userInfo.value(AlarmNotifier::kRouteKey).toString(), AlarmNotifier::kReminderRoute);

    UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("en"));
    clock.advance(utcMoment(3, 5, 18) - clock.now());
    ASSERT_THAT(told(), ElementsAre(QStringLiteral("给妈妈打电话"), QStringLiteral("给妈妈打电话"), QStringLiteral("Untitled Reminder"),
                                    QStringLiteral("评审会")));
    // The clock follows the region of the system locale ("9:00 AM", "09:00"); the words follow the app language.
    EXPECT_TRUE(center.presented[2].body.startsWith(QStringLiteral("Due Mar 6, "))) << center.presented[2].body.toStdString();
    EXPECT_TRUE(center.presented[3].body.startsWith(QStringLiteral("Starts Mar 5, "))) << center.presented[3].body.toStdString();
    EXPECT_EQ(center.presented[3].userInfo.value(AlarmNotifier::kRouteKey).toString(), AlarmNotifier::kEventRoute);

    // Neither a reload nor a restart tells them again.
    store.simulateOutsideChange();
    settle();
    quit();
    clock.advance(3600);
    startNotifier();
    clock.advance(3600);
    EXPECT_EQ(center.presented.size(), 4);
}

TEST_F(AlarmNotifierTest, MovedCompletedDeletedAndKeptAlarms)
{
    const ReminderItem moved = addReminder(QStringLiteral("moved"), utcMoment(3, 5, 13), {utcMoment(3, 5, 13)});
    const ReminderItem completed = addReminder(QStringLiteral("completed"), utcMoment(3, 5, 13), {utcMoment(3, 5, 13)});
    const ReminderItem deleted = addReminder(QStringLiteral("deleted"), utcMoment(3, 5, 13), {utcMoment(3, 5, 13)});
    const ReminderItem kept = addReminder(QStringLiteral("kept"), utcMoment(3, 5, 12, 30), {utcMoment(3, 5, 12, 30)});
    startNotifier();

    ReminderItem later = moved;
    later.alarms = {ReminderAlarm::absolute(utcMoment(3, 5, 14))};
    save(later);
    ReminderItem done = completed;
    done.isCompleted = true;
    done.completionDate = clock.now();
    save(done);
    ASSERT_TRUE(QCoro::waitFor(store.removeReminder(deleted.localId, true)).has_value());
    settle();

    clock.advance(utcMoment(3, 5, 13, 30) - clock.now());
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("kept")));
    // An edit that keeps the alarm after it was told leaves it told.
    ReminderItem renamed = kept;
    renamed.title = QStringLiteral("kept, renamed");
    save(renamed);
    clock.advance(utcMoment(3, 5, 15) - clock.now());
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("kept"), QStringLiteral("moved")));
}

TEST_F(AlarmNotifierTest, AlarmsMissedWhileTheAppWasNotRunningAreToldOnceWhenLessThanADayOld)
{
    startNotifier();
    quit();
    // Written by another client while the app was not running; one of them edited after its moment.
    addReminder(QStringLiteral("yesterday"), utcMoment(3, 5, 13), {utcMoment(3, 5, 13)});
    const ReminderItem edited = addReminder(QStringLiteral("today"), utcMoment(3, 6, 8), {utcMoment(3, 6, 8)});
    store.setLastModified(edited.localId, utcMoment(3, 6, 9));
    addReminder(QStringLiteral("ahead"), utcMoment(3, 6, 20), {utcMoment(3, 6, 20)});
    clock.setNow(utcMoment(3, 6, 14));

    startNotifier();
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("today"))); // "yesterday" passed 25 hours ago
    quit();
    startNotifier();
    clock.advance(utcMoment(3, 6, 21) - clock.now());
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("today"), QStringLiteral("ahead")));
}

TEST_F(AlarmNotifierTest, APastAlarmWrittenWhileTheAppRunsAlertsOnlyWhenItWasWrittenBeforeItsMoment)
{
    startNotifier();
    clock.advance(600);
    // Typed in after its moment: the user knows it has passed.
    const ReminderItem typedLate = addReminder(QStringLiteral("typed late"), utcMoment(3, 5, 12), {utcMoment(3, 5, 12)});
    store.setLastModified(typedLate.localId, clock.now());
    // Written on another device before its moment, synced here late.
    const ReminderItem synced = addReminder(QStringLiteral("synced late"), utcMoment(3, 5, 12, 5), {utcMoment(3, 5, 12, 5)});
    store.setLastModified(synced.localId, utcMoment(3, 5, 11));
    store.simulateOutsideChange();
    settle();
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("synced late")));
}

TEST_F(AlarmNotifierTest, WithTheReminderSyncOffOnlyEventsAlert)
{
    remindersEnabled = false;
    addReminder(QStringLiteral("reminder"), utcMoment(3, 5, 13), {utcMoment(3, 5, 13)});
    EventItem event;
    event.calendarId = QStringLiteral("list");
    event.title = QStringLiteral("event");
    event.start = utcMoment(3, 5, 13);
    event.end = utcMoment(3, 5, 14);
    event = store.addEvent(event);
    store.setEventAlarmOffsets(event.localId, {0});
    startNotifier();
    clock.advance(3600);
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("event")));
}

TEST_F(AlarmNotifierTest, ATappedAlertAsksToOpenItsItem)
{
    const ReminderItem item = addReminder(QStringLiteral("call"), utcMoment(3, 5, 13), {utcMoment(3, 5, 13)});
    AlarmNotifier& alarms = startNotifier();
    QSignalSpy opened(&alarms, &AlarmNotifier::openRequested);
    clock.advance(3600);
    ASSERT_EQ(center.presented.size(), 1);
    Q_EMIT center.tapped(center.presented[0].userInfo);
    Q_EMIT center.tapped(QJsonObject{{AlarmNotifier::kRouteKey, QStringLiteral("memoryReview")}});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].value<EventEntityType>(), EventEntityType::reminder);
    EXPECT_EQ(opened[0][1].toString(), item.localId);
}

TEST_F(AlarmNotifierTest, AlarmsOtherClientsWriteIntoTheFoldersAlert)
{
    // As khal writes an event with "--alarms 15m" and another client a to-do with an alarm on its due time.
    const QString list = home.root() + QStringLiteral("/calendars/personal");
    QDir().mkpath(list);
    test::writeFile(list + QStringLiteral("/khal.ics"),
                    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//PIMUTILS.ORG//NONSGML khal / icalendar //EN\r\n"
                    "BEGIN:VEVENT\r\nSUMMARY:牙医\r\nDTSTART:20260305T140000Z\r\nDTEND:20260305T150000Z\r\n"
                    "DTSTAMP:20260301T000000Z\r\nUID:khal-1\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:牙医\r\n"
                    "TRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    test::writeFile(list + QStringLiteral("/todo.ics"),
                    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Another//EN\r\nBEGIN:VTODO\r\nUID:todo-1\r\n"
                    "SUMMARY:交房租\r\nDUE:20260305T160000Z\r\nDTSTAMP:20260301T000000Z\r\nBEGIN:VALARM\r\n"
                    "ACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER;RELATED=END:PT0S\r\nEND:VALARM\r\nEND:VTODO\r\n"
                    "END:VCALENDAR\r\n");
    VdirEventStore folders(home.root() + QStringLiteral("/calendars"), ZonedCalendar(QByteArrayLiteral("UTC")), clock);
    startNotifier(&folders);

    clock.advance(utcMoment(3, 5, 13, 45) - clock.now());
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("牙医")));
    EXPECT_EQ(center.presented[0].userInfo.value(AlarmNotifier::kItemKey).toString(), QStringLiteral("personal/khal.ics"));
    clock.advance(utcMoment(3, 5, 16) - clock.now());
    settle();
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("牙医"), QStringLiteral("交房租")));
    quit();
}

} // namespace
} // namespace pinwharf
