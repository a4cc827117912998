/*
 * Runs an AlarmNotifier against a fake event store or a folder of calendar files, a fake
 * notification center and a hand-moved clock, and checks which alerts come out. A test fills the
 * store, starts the notifier, moves the clock and reads the titles the center was given. The told
 * alarms are kept in a ledger file at one fixed path, so dropping the notifier and starting
 * another plays a restart of the app. The center belongs to the fixture and keeps its list over
 * such restarts, which is how an alarm told twice would show. Changes must settle before their
 * outcome is checked, since the notifier works asynchronously.
 */
#include "platform/FakeEventStore.h"
#include "platform/FakeNotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/VdirEventStore.h"
#include "reminders/AlarmNotifier.h"
#include "support/TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimeZone>
#include <QtTest/QSignalSpy>

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <memory>

namespace pinwharf {
namespace {

using ::testing::ElementsAre;

// The year is fixed at 2026, the same as in the dates written out in the calendar texts below.
Date utcMoment(int month, int day, int hour, int minute = 0)
{
    return Date::fromDateTime(QDateTime(QDate(2026, month, day), QTime(hour, minute), QTimeZone::utc()));
}

// Converts to UTC before formatting, because the literal Z at the end claims UTC. Fractions of a
// second are dropped.
QByteArray icsTime(Date moment)
{
    return moment.toDateTime().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

// The body must end with its own CRLF, as the closing line is appended straight after it.
QByteArray icsFile(const QByteArray& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Another//EN\r\n" + body + "END:VCALENDAR\r\n";
}

// Takes the whole trigger line without its line ending, not just the value, so a caller can pass
// parameters such as RELATED=END.
QByteArray icsAlarm(const QByteArray& trigger)
{
    return "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\n" + trigger + "\r\nEND:VALARM\r\n";
}

// Holds what outlives one run of the notifier: home folder, clock, store and center. Only the
// notifier itself is replaced by startNotifier() and dropped by quit().
class AlarmNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected texts, such as the due line and the folded count, are Chinese, so the
        // language is pinned instead of left to the machine.
        UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("zh-Hans"));
        EventCalendar list;
        list.id = QStringLiteral("list");
        // The reminders and events added to the fake store name this calendar by its id.
        store.addCalendar(list);
    }

    // Uses the fixture's store unless another is given. The reference returned is good until
    // quit() or the next start. A store passed in must outlive the notifier, so tests with a local
    // store end with quit().
    AlarmNotifier& startNotifier(EventStore* on = nullptr)
    {
        AlarmNotifier::Options options;
        // The path is the same for every run, so a second start finds what the first one told.
        options.ledgerPath = home.root() + QStringLiteral("/data/told-alarms.json");
        // Both callbacks read the fixture's fields when they are called, so a test sets
        // remindersEnabled or zone before it starts the notifier.
        options.remindersEnabled = [this] { return remindersEnabled; };
        options.calendar = [this] { return ZonedCalendar(zone); };
        notifier = std::make_unique<AlarmNotifier>(on ? *on : store, center, clock, std::move(options));
        notifier->start();
        settle();
        return *notifier;
    }
    /// Ends this run of the app: the notifier goes, what it told stays in its file.
    void quit() { notifier.reset(); }

    // Needs a running notifier, as it is dereferenced here; after quit() it must not be called.
    void settle()
    {
        // Queued change notices are delivered first, so that the work they start is covered by the
        // wait that follows.
        QCoreApplication::processEvents();
        QCoro::waitFor(notifier->waitForIdle());
    }

    /// A reminder written by another app, due at `due`, alerting at `alarms`.
    ReminderItem addReminder(const QString& title, Date due, QList<Date> alarms)
    {
        ReminderItem item;
        item.calendarId = QStringLiteral("list");
        item.title = title;
        // The due time is always built in UTC, whatever zone the notifier is told to use.
        item.due = DueComponents::at(due, ZonedCalendar(QByteArrayLiteral("UTC")));
        for (const Date alarm : alarms)
            item.alarms.append(ReminderAlarm::absolute(alarm));
        // The returned copy is the one to keep: its localId is what later saves, removals and
        // checks refer to.
        return store.addReminder(item);
    }

    /// A change saved through the store, as the app's own writes are; its notice reaches the notifier.
    void save(ReminderItem item)
    {
        // A failed ASSERT here leaves only this helper, not the calling test, which goes on to its
        // own checks.
        ASSERT_TRUE(QCoro::waitFor(store.saveReminder(std::move(item), true)).has_value());
        settle();
    }

    // Titles in the order they were presented, over all runs in the test, because the center is
    // not reset by quit().
    [[nodiscard]] QStringList told() const
    {
        QStringList titles;
        for (const NotificationRequest& r : center.presented)
            titles.append(r.title);
        return titles;
    }

    test::IsolatedHome home;
    // Every test starts at 12:00 UTC on 5 March 2026; advance() takes seconds from there.
    ManualClock clock{utcMoment(3, 5, 12)};
    FakeEventStore store;
    FakeNotificationCenter center;
    bool remindersEnabled = true;
    QByteArray zone = QByteArrayLiteral("UTC");
    // Declared last so that it is destroyed first, while the store, center, clock and callback
    // fields it was given still exist.
    std::unique_ptr<AlarmNotifier> notifier;
};

TEST_F(AlarmNotifierTest, EachAlarmAlertsAtItsMomentWithTitleAndTimeInTheAppLanguage)
{
    // The later alarm is listed first on purpose: alerts must follow their moments, 15:05 before
    // 15:20, not the order in the item.
    addReminder(QStringLiteral("给妈妈打电话"), utcMoment(3, 5, 15, 20), {utcMoment(3, 5, 15, 20), utcMoment(3, 5, 15, 5)});
    // Without a title the alert falls back to a placeholder in the app language. The alarm is on
    // the 5th for a due date on the 6th, so the body has to show the due date and not the alarm's.
    addReminder(QString(), utcMoment(3, 6, 9), {utcMoment(3, 5, 16)});
    EventItem meeting;
    meeting.calendarId = QStringLiteral("list");
    meeting.title = QStringLiteral("评审会");
    meeting.start = utcMoment(3, 5, 17);
    meeting.end = utcMoment(3, 5, 18);
    meeting = store.addEvent(meeting);
    // Offsets are seconds from the start: 17:00 minus 600 seconds gives an alert at 16:50.
    store.setEventAlarmOffsets(meeting.localId, {-600});
    startNotifier();

    // Stops at 15:04:59, so the single second added next proves that the alert is neither early
    // nor late.
    clock.advance(utcMoment(3, 5, 15, 5) - clock.now() - 1);
    EXPECT_THAT(told(), ElementsAre());
    clock.advance(1);
    ASSERT_THAT(told(), ElementsAre(QStringLiteral("给妈妈打电话")));
    EXPECT_EQ(center.presented[0].body, QStringLiteral("到期：3月5日 15:20"));
    EXPECT_EQ(center.presented[0].userInfo.value(AlarmNotifier::kRouteKey).toString(), AlarmNotifier::kReminderRoute);

    // Switched while the notifier runs: alerts still ahead must take the new language, so their
    // words cannot be fixed when they are scheduled.
    UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("en"));
    clock.advance(utcMoment(3, 5, 18) - clock.now());
    // By 18:00 the alarms at 15:05, 15:20, 16:00 and 16:50 have all passed, in that order.
    ASSERT_THAT(told(), ElementsAre(QStringLiteral("给妈妈打电话"), QStringLiteral("给妈妈打电话"), QStringLiteral("Untitled Reminder"),
                                    QStringLiteral("评审会")));
    // The clock follows the region of the system locale ("9:00 AM", "09:00"); the words follow the app language.
    EXPECT_TRUE(center.presented[2].body.startsWith(QStringLiteral("Due Mar 6, "))) << center.presented[2].body.toStdString();
    EXPECT_TRUE(center.presented[3].body.startsWith(QStringLiteral("Starts Mar 5, "))) << center.presented[3].body.toStdString();
    EXPECT_EQ(center.presented[3].userInfo.value(AlarmNotifier::kRouteKey).toString(), AlarmNotifier::kEventRoute);

    // Neither a reload nor a restart tells them again.
    store.simulateOutsideChange();
    settle();
    // The restart happens at 19:00 and the clock then runs to 20:00. All four alarms are less than
    // a day old, so only the ledger keeps them from being told again.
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

    // Saved under the same localId with its alarm an hour later, so the moment at 13:00 must be
    // dropped as well as the one at 14:00 added.
    ReminderItem later = moved;
    later.alarms = {ReminderAlarm::absolute(utcMoment(3, 5, 14))};
    save(later);
    ReminderItem done = completed;
    done.isCompleted = true;
    done.completionDate = clock.now();
    save(done);
    ASSERT_TRUE(QCoro::waitFor(store.removeReminder(deleted.localId, true)).has_value());
    settle();

    // At 13:30 the 13:00 moment shared by the other three has gone by, and just the untouched
    // reminder from 12:30 has been told.
    clock.advance(utcMoment(3, 5, 13, 30) - clock.now());
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("kept")));
    // An edit that keeps the alarm after it was told leaves it told.
    ReminderItem renamed = kept;
    // The alarm stays at 12:30 and the title alone changes, so what marks an alarm as told must
    // not depend on the title.
    renamed.title = QStringLiteral("kept, renamed");
    save(renamed);
    clock.advance(utcMoment(3, 5, 15) - clock.now());
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("kept"), QStringLiteral("moved")));
}

TEST_F(AlarmNotifierTest, AlarmsMissedWhileTheAppWasNotRunningAreToldOnceWhenLessThanADayOld)
{
    // A first run with nothing to tell, ended before the alarms exist, so that they fall due
    // between two runs.
    startNotifier();
    quit();
    // Written by another client while the app was not running; one of them edited after its moment.
    addReminder(QStringLiteral("yesterday"), utcMoment(3, 5, 13), {utcMoment(3, 5, 13)});
    const ReminderItem edited = addReminder(QStringLiteral("today"), utcMoment(3, 6, 8), {utcMoment(3, 6, 8)});
    // Edited at 09:00, after its 08:00 alarm. That would silence it had the app been running then,
    // but here nobody was told, so it still counts as missed.
    store.setLastModified(edited.localId, utcMoment(3, 6, 9));
    addReminder(QStringLiteral("ahead"), utcMoment(3, 6, 20), {utcMoment(3, 6, 20)});
    // At 14:00 on the 6th the alarm of 08:00 is 6 hours old and is told, while the one of 20:00 is
    // still ahead.
    clock.setNow(utcMoment(3, 6, 14));

    startNotifier();
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("today"))); // "yesterday" passed 25 hours ago
    quit();
    startNotifier();
    // The third run must not repeat "today", but must still tell "ahead" when the clock passes
    // 20:00.
    clock.advance(utcMoment(3, 6, 21) - clock.now());
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("today"), QStringLiteral("ahead")));
}

TEST_F(AlarmNotifierTest, APastAlarmWrittenWhileTheAppRunsAlertsOnlyWhenItWasWrittenBeforeItsMoment)
{
    startNotifier();
    // Moves to 12:10 so that alarms at 12:00 and 12:05 are already past when they are added to a
    // running app.
    clock.advance(600);
    // Typed in after its moment: the user knows it has passed.
    const ReminderItem typedLate = addReminder(QStringLiteral("typed late"), utcMoment(3, 5, 12), {utcMoment(3, 5, 12)});
    // Modified at 12:10 for an alarm at 12:00: written after its moment, so it stays silent.
    store.setLastModified(typedLate.localId, clock.now());
    // Written on another device before its moment, synced here late.
    const ReminderItem synced = addReminder(QStringLiteral("synced late"), utcMoment(3, 5, 12, 5), {utcMoment(3, 5, 12, 5)});
    // Modified at 11:00 for an alarm at 12:05: written before its moment, so it is told although
    // it arrives late.
    store.setLastModified(synced.localId, utcMoment(3, 5, 11));
    store.simulateOutsideChange();
    settle();
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("synced late")));
}

TEST_F(AlarmNotifierTest, WithTheReminderSyncOffOnlyEventsAlert)
{
    // Must be set before the start. The reminder and the event share 13:00, so the setting alone
    // decides which of them alerts.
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
    // From 12:00 this lands exactly on 13:00; an alarm due at the very moment the clock reaches
    // counts as due.
    clock.advance(3600);
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("event")));
}

TEST_F(AlarmNotifierTest, ATappedAlertAsksToOpenItsItem)
{
    const ReminderItem item = addReminder(QStringLiteral("call"), utcMoment(3, 5, 13), {utcMoment(3, 5, 13)});
    AlarmNotifier& alarms = startNotifier();
    // The spy has to be attached before the tap, as a signal emitted earlier would not be
    // recorded.
    QSignalSpy opened(&alarms, &AlarmNotifier::openRequested);
    clock.advance(3600);
    ASSERT_EQ(center.presented.size(), 1);
    Q_EMIT center.tapped(center.presented[0].userInfo);
    // A tap that carries another route is not the notifier's to handle; the count of one below
    // shows that it was ignored.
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
    // Times in the files are in UTC and so is this calendar, so the alarms fall at 14:00 minus 15
    // minutes, 13:45, and at the due time, 16:00.
    VdirEventStore folders(home.root() + QStringLiteral("/calendars"), ZonedCalendar(QByteArrayLiteral("UTC")), clock);
    startNotifier(&folders);

    clock.advance(utcMoment(3, 5, 13, 45) - clock.now());
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("牙医")));
    // For a folder store the item is named by its path below the calendars root, folder and file
    // name.
    EXPECT_EQ(center.presented[0].userInfo.value(AlarmNotifier::kItemKey).toString(), QStringLiteral("personal/khal.ics"));
    clock.advance(utcMoment(3, 5, 16) - clock.now());
    settle();
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("牙医"), QStringLiteral("交房租")));
    // The folder store is a local of this test, while the notifier belongs to the fixture and
    // would outlive it without this.
    quit();
}

TEST_F(AlarmNotifierTest, CraftedCalendarFilesGiveAHandfulOfAlertsAndASmallLedger)
{
    const QString list = home.root() + QStringLiteral("/calendars/shared");
    QDir().mkpath(list);
    const Date now = clock.now();
    // One event asking for 10,000 alerts in its last seconds, under a UID of 100,000 characters.
    QByteArray alarms;
    // The event starts 600 seconds from now, so trigger i falls at now + 600 - i: those below 600
    // lie ahead, and the last, 9,999, lies 9,399 seconds back.
    for (int i = 0; i < 10000; ++i)
        alarms += icsAlarm("TRIGGER:-PT" + QByteArray::number(i) + "S");
    test::writeFile(list + QStringLiteral("/flood.ics"),
                    icsFile("BEGIN:VEVENT\r\nUID:" + QByteArray(100000, 'u') + "\r\nSUMMARY:flood\r\nDTSTAMP:20260301T000000Z\r\n"
                            "DTSTART:" + icsTime(now + 600) + "\r\nDTEND:" + icsTime(now + 4200) + "\r\n" + alarms
                            + "END:VEVENT\r\n"));
    // A series repeating every second without end, from two hours ago.
    test::writeFile(list + QStringLiteral("/secondly.ics"),
                    icsFile("BEGIN:VEVENT\r\nUID:" + QByteArray(10000, 's') + "\r\nSUMMARY:every second\r\n"
                            "DTSTAMP:20260301T000000Z\r\nDTSTART:" + icsTime(now + -7200) + "\r\nDTEND:" + icsTime(now + -7199)
                            + "\r\nRRULE:FREQ=SECONDLY\r\n" + icsAlarm("TRIGGER:-PT0S") + "END:VEVENT\r\n"));
    // Ten to-dos due at the same moment.
    for (int i = 0; i < 10; ++i)
        test::writeFile(list + QStringLiteral("/todo-%1.ics").arg(i),
                        icsFile("BEGIN:VTODO\r\nUID:todo-" + QByteArray::number(i) + "\r\nSUMMARY:todo\r\n"
                                "DTSTAMP:20260301T000000Z\r\nDUE:" + icsTime(now + 300) + "\r\n"
                                + icsAlarm("TRIGGER;RELATED=END:PT0S") + "END:VTODO\r\n"));
    VdirEventStore folders(home.root() + QStringLiteral("/calendars"), ZonedCalendar(QByteArrayLiteral("UTC")), clock);
    startNotifier(&folders);
    // One hour covers the to-dos due after 300 seconds and the flooding event's start after 600,
    // with the endless series repeating throughout.
    clock.advance(3600);
    settle();

    const QStringList titles = told();
    // The series passes thousands of moments in this time, yet gives one alert.
    EXPECT_EQ(titles.count(QStringLiteral("every second")), 1) << titles.join(u',').toStdString();
    EXPECT_GE(titles.count(QStringLiteral("flood")), 1);
    EXPECT_LE(titles.count(QStringLiteral("flood")), 2);
    // Ten to-dos at one moment give two alerts by name and one more that counts the other eight.
    EXPECT_EQ(titles.count(QStringLiteral("todo")), 2);
    EXPECT_EQ(titles.count(QStringLiteral("还有 8 条提醒")), 1);
    // The sum of the limits above: one for the series, two for the flood, two to-dos and the
    // folded count.
    EXPECT_LE(titles.size(), 6);
    quit();
    const QString ledger = home.root() + QStringLiteral("/data/told-alarms.json");
    // The limit holds although the two UIDs alone make 110,000 characters, so they cannot be
    // stored as they are; the next check looks for a run of the longer one.
    EXPECT_LT(QFileInfo(ledger).size(), 4096);
    EXPECT_FALSE(test::readFile(ledger).contains("uuuuuuuuuu"));

    // Nothing of it is told again after a restart.
    startNotifier(&folders);
    clock.advance(600);
    settle();
    EXPECT_EQ(told(), titles);
    quit();
}

TEST_F(AlarmNotifierTest, AnAlertsTitleIsTheItemsFirstLineOfAtMost200CharactersWithoutControls)
{
    // What should be left: the escape, bell and direction override are gone, but the printable
    // "[31m" after the escape stays, as it is ordinary text.
    const QString body = QStringLiteral("[31m账单") + QString(1000000, QChar(u'长'));
    addReminder(QStringLiteral("\x1b") + QStringLiteral("[31m账单\a\u202E") + QString(1000000, QChar(u'长'))
                    + QStringLiteral("\n第二行"),
                utcMoment(3, 5, 12, 30), {utcMoment(3, 5, 12, 30)});
    startNotifier();
    clock.advance(3600);
    ASSERT_EQ(center.presented.size(), 1);
    // The first 200 characters are the 6 of "[31m账单" and 194 of the repeated one.
    EXPECT_EQ(center.presented[0].title, body.left(200));
}

TEST_F(AlarmNotifierTest, ManyAlertsAtOnceFoldIntoOneThatOpensTheRemindersPage)
{
    // Alarms one minute apart, 11:00 to 11:04, all missed by the 12:00 start and so told together.
    for (int i = 0; i < 5; ++i)
        addReminder(QStringLiteral("r%1").arg(i), utcMoment(3, 5, 11), {utcMoment(3, 5, 11, i)});
    AlarmNotifier& alarms = startNotifier();
    // The newest two keep their own alerts, and the other three fold into one that gives their
    // number.
    ASSERT_THAT(told(), ElementsAre(QStringLiteral("r4"), QStringLiteral("r3"), QStringLiteral("还有 3 条提醒")));
    QSignalSpy opened(&alarms, &AlarmNotifier::openRequested);
    Q_EMIT center.tapped(center.presented[2].userInfo);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].value<EventEntityType>(), EventEntityType::reminder);
    // The folded alert stands for several reminders, so it carries the reminder type with an empty
    // id.
    EXPECT_TRUE(opened[0][1].toString().isEmpty());

    // Within the minute, more alerts wait; after a restart nothing is told again.
    for (int i = 0; i < 3; ++i)
        addReminder(QStringLiteral("s%1").arg(i), utcMoment(3, 5, 13), {utcMoment(3, 5, 12, 0)});
    store.simulateOutsideChange();
    settle();
    // Still the three from the start: the new alarms are due at 12:00, which is now, but are held
    // back.
    EXPECT_EQ(center.presented.size(), 3);
    clock.advance(60);
    // Three at once are shown by name; five made two and a count. No alert shows more than three
    // entries at a time here.
    EXPECT_THAT(told().mid(3), ElementsAre(QStringLiteral("s0"), QStringLiteral("s1"), QStringLiteral("s2")));
    quit();
    startNotifier();
    clock.advance(600);
    EXPECT_EQ(center.presented.size(), 6);
}

TEST_F(AlarmNotifierTest, AnAlarmIsToldOnlyOnceANotificationServerTookItWithinADay)
{
    center.displayAvailable = false;
    addReminder(QStringLiteral("night"), utcMoment(3, 5, 12, 30), {utcMoment(3, 5, 12, 30)});
    startNotifier();
    // Ends at 12:00 on the 6th, 23.5 hours after the alarm, so it is still inside the day in which
    // it may be told.
    clock.advance(utcMoment(3, 6, 12) - clock.now());
    EXPECT_TRUE(center.presented.isEmpty());
    EXPECT_GE(center.refusedPresents, 1);
    // A restart before any server came: still to be told.
    quit();
    startNotifier();
    // The server's coming is itself what brings the alert: the clock does not move between here
    // and the check.
    center.setDisplayAvailable(true);
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("night")));

    // One whose server comes more than a day after it is not told.
    addReminder(QStringLiteral("late"), utcMoment(3, 6, 12, 10), {utcMoment(3, 6, 12, 10)});
    store.simulateOutsideChange();
    settle();
    center.setDisplayAvailable(false);
    // At 12:20 on the 7th the alarm of 12:10 the day before is 24 hours and 10 minutes old, just
    // past the limit.
    clock.advance(utcMoment(3, 7, 12, 20) - clock.now());
    center.setDisplayAvailable(true);
    // A restart with a server present does not bring it back either.
    quit();
    startNotifier();
    clock.advance(600);
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("night")));
}

TEST_F(AlarmNotifierTest, AnAlarmWithoutZoneIsToldOnceAcrossAChangeOfZone)
{
    // Due at 09:00 wherever the reader is, alerting 15 minutes before: 23:45Z under Tokyo, 00:45Z under Shanghai.
    const QString list = home.root() + QStringLiteral("/calendars/personal");
    QDir().mkpath(list);
    // The due time has neither a Z nor a TZID, so its moment depends on the reader's zone.
    test::writeFile(list + QStringLiteral("/float.ics"),
                    icsFile("BEGIN:VTODO\r\nUID:float-1\r\nSUMMARY:开会\r\nDTSTAMP:20261201T000000Z\r\n"
                            "DUE:20261219T090000\r\n" + icsAlarm("TRIGGER:-PT15M") + "END:VTODO\r\n"));
    const auto at = [](int day, int hour, int minute) {
        return Date::fromDateTime(QDateTime(QDate(2026, 12, day), QTime(hour, minute), QTimeZone::utc()));
    };
    // One run of the app in a given zone over a given stretch of time. The zone goes to both the
    // notifier and the store, and the notifier is dropped before the local store is.
    const auto run = [&](const QByteArray& in, Date from, Date until) {
        zone = in;
        clock.setNow(from);
        VdirEventStore folders(home.root() + QStringLiteral("/calendars"), ZonedCalendar(in), clock);
        startNotifier(&folders);
        clock.advance(until - clock.now());
        settle();
        quit();
    };
    run(QByteArrayLiteral("Asia/Tokyo"), at(18, 23, 40), at(18, 23, 50));
    EXPECT_THAT(told(), ElementsAre(QStringLiteral("开会")));
    // This window holds 00:45Z, the same alarm's moment under the new zone. It must be recognized
    // by something other than that moment.
    run(QByteArrayLiteral("Asia/Shanghai"), at(18, 23, 50), at(19, 0, 50));
    EXPECT_EQ(center.presented.size(), 1);

    // A file of told alarms that an earlier version wrote, keyed by the moment under the zone of the time.
    const Date shanghai = at(19, 0, 45);
    // The key ends in the moment as whole seconds, so it names this alarm under Shanghai time
    // only.
    const QString key = AlarmNotifier::kIdentifierPrefix + QStringLiteral("todo.float-1..")
        + QString::number(std::llround(shanghai.referenceSeconds()));
    // Replaces the ledger of the two runs above, so nothing but this entry says that the alarm was
    // told.
    test::writeFile(home.root() + QStringLiteral("/data/told-alarms.json"),
                    QJsonDocument(QJsonObject{{QStringLiteral("told"), QJsonObject{{key, shanghai.referenceSeconds()}}},
                                              {QStringLiteral("watchedUntil"), at(19, 0, 50).referenceSeconds()}})
                        .toJson());
    // Starts ten minutes after the alarm. Without a match for the old key it would be told as a
    // missed one.
    run(QByteArrayLiteral("Asia/Shanghai"), at(19, 0, 55), at(19, 1, 30));
    EXPECT_EQ(center.presented.size(), 1);
}

TEST_F(AlarmNotifierTest, ALedgerTooLargeToReadIsSetAsideAndWrittenAnewSmall)
{
    // Ten minutes before the clock's start, so it is told at once as a missed alarm.
    addReminder(QStringLiteral("call"), utcMoment(3, 5, 11, 50), {utcMoment(3, 5, 11, 50)});
    startNotifier();
    quit();
    ASSERT_THAT(told(), ElementsAre(QStringLiteral("call")));
    const QString ledger = home.root() + QStringLiteral("/data/told-alarms.json");
    struct Case {
        const char* name;
        std::function<void()> grow;
    };
    // The first file stays readable as JSON with 2 MiB of spaces added, the second is stretched to
    // 512 MiB. Size alone must be enough to refuse them.
    const Case cases[] = {
        // Still valid JSON, naming the alarm as told: too large all the same.
        {"padded", [&] { test::writeFile(ledger, test::readFile(ledger) + QByteArray(2 * 1024 * 1024, ' ')); }},
        {"sparse", [&] { ASSERT_TRUE(QFile(ledger).resize(qint64(512) * 1024 * 1024)); }},
    };
    // One alert so far; each refused ledger adds one, which makes 2 after the first case and 3
    // after the second.
    qsizetype expected = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.grow();
        startNotifier();
        quit();
        EXPECT_EQ(center.presented.size(), ++expected) << "an unread ledger tells the last day's alarms once more";
        // The small ledger written here is also what the next case starts from.
        EXPECT_LT(QFileInfo(ledger).size(), 4096);
    }
}

} // namespace
} // namespace pinwharf
