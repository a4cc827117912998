/*
 * Tests which alarms the store reports for a time range, from raw iCalendar text and from
 * reminders saved through the store. Where a test supplies files, addItem() puts them into one
 * collection before makeStore() opens the store, and alarmsIn() then asks for a range. described()
 * turns the answer into lines of id and moment, so one comparison checks content, time order and
 * that nothing else came back. The last test reads files with far more alarms and occurrences than
 * usual and checks upper limits.
 */
#include "eventstore/EventStoreTestSupport.h"

#include <QtCore/QTimeZone>

#include <gmock/gmock.h>

#include <algorithm>

namespace pinwharf::test {
namespace {

using ::testing::ElementsAre;

// The trigger is a whole property line with its parameters, so the caller picks an absolute,
// relative or RELATED=END form; the line end is added here.
QByteArray alarm(const QByteArray& trigger, const QByteArray& action = "DISPLAY")
{
    return "BEGIN:VALARM\r\nACTION:" + action + "\r\nDESCRIPTION:x\r\n" + trigger + "\r\nEND:VALARM\r\n";
}

/// "<item id> @ <moment>" per alarm, for compact comparisons.
QStringList described(const QList<ItemAlarm>& alarms)
{
    QStringList out;
    for (const ItemAlarm& a : alarms)
        out.append(a.itemId + QStringLiteral(" @ ") + a.moment.iso8601());
    return out;
}

class VdirAlarmsTest : public VdirStoreFixture {
protected:
    // Ids in the results start with list/ and the file name. For a repeating event, # and the
    // occurrence's original start in UTC follow.
    void addItem(const QString& fileName, const QByteArray& body)
    {
        addCollection(QStringLiteral("list"));
        writeFile(root + QStringLiteral("/list/") + fileName, calendarFile(body));
    }

    // The range includes from and excludes to. A store that gives no answer fails the test here;
    // without that check the empty list would look like a range with no alarms.
    QList<ItemAlarm> alarmsIn(Date from, Date to)
    {
        std::optional<QList<ItemAlarm>> found = await(store->alarms(from, to));
        EXPECT_TRUE(found.has_value());
        return found.value_or(QList<ItemAlarm>{});
    }
};

TEST_F(VdirAlarmsTest, RemindersFromAnyWriterAlertAtTheirMomentsUnlessDone)
{
    // Due 15:20 UTC on 5 March; a start at 14:00 where one is given.
    const QByteArray due = "DUE:20260305T152000Z\r\n";
    // The later alarm stands first in the file, while the results are expected in time order.
    addItem(QStringLiteral("absolute.ics"), "BEGIN:VTODO\r\nUID:a\r\nSUMMARY:给妈妈打电话\r\n" + due
                                                + "LAST-MODIFIED:20260305T080000Z\r\n"
                                                + alarm("TRIGGER;VALUE=DATE-TIME:20260305T152000Z")
                                                + alarm("TRIGGER;VALUE=DATE-TIME:20260305T150500Z") + "END:VTODO\r\n");
    // A plain relative trigger counts from DTSTART: 14:00 less 10 minutes is 13:50.
    addItem(QStringLiteral("from-start.ics"), "BEGIN:VTODO\r\nUID:b\r\nDTSTART:20260305T140000Z\r\n" + due
                                                  + alarm("TRIGGER:-PT10M") + "END:VTODO\r\n");
    // RELATED=END counts from DUE although there is a start: 15:20 less an hour is 14:20.
    addItem(QStringLiteral("from-due.ics"), "BEGIN:VTODO\r\nUID:c\r\nDTSTART:20260305T140000Z\r\n" + due
                                                + alarm("TRIGGER;RELATED=END:-PT1H") + "END:VTODO\r\n");
    // Without DTSTART the plain form falls back to DUE: 15:20 less 30 minutes is 14:50.
    addItem(QStringLiteral("no-start.ics"), "BEGIN:VTODO\r\nUID:d\r\n" + due + alarm("TRIGGER:-PT30M") + "END:VTODO\r\n");
    // What never alerts: other actions, a relative alarm with nothing to count from, finished to-dos.
    addItem(QStringLiteral("other-actions.ics"), "BEGIN:VTODO\r\nUID:e\r\n" + due + alarm("TRIGGER:-PT5M", "EMAIL")
                                                     + alarm("TRIGGER;VALUE=DATE-TIME:20260305T151000Z", "NONE")
                                                     + "END:VTODO\r\n");
    addItem(QStringLiteral("undated.ics"), "BEGIN:VTODO\r\nUID:f\r\n" + alarm("TRIGGER:-PT5M") + "END:VTODO\r\n");
    addItem(QStringLiteral("completed.ics"), "BEGIN:VTODO\r\nUID:g\r\n" + due + "STATUS:COMPLETED\r\n"
                                                 + alarm("TRIGGER:-PT5M") + "END:VTODO\r\n");
    addItem(QStringLiteral("cancelled.ics"), "BEGIN:VTODO\r\nUID:h\r\n" + due + "STATUS:CANCELLED\r\n"
                                                 + alarm("TRIGGER:-PT5M") + "END:VTODO\r\n");
    makeStore();

    const QList<ItemAlarm> found = alarmsIn(utc(2026, 3, 5), utc(2026, 3, 6));
    EXPECT_THAT(described(found), ElementsAre(QStringLiteral("list/from-start.ics @ 2026-03-05T13:50:00Z"),
                                              QStringLiteral("list/from-due.ics @ 2026-03-05T14:20:00Z"),
                                              QStringLiteral("list/no-start.ics @ 2026-03-05T14:50:00Z"),
                                              QStringLiteral("list/absolute.ics @ 2026-03-05T15:05:00Z"),
                                              QStringLiteral("list/absolute.ics @ 2026-03-05T15:20:00Z")));
    ASSERT_EQ(found.size(), 5);
    // This is the 15:05 alarm of absolute.ics; its itemTime is still the due moment, 15:20.
    const ItemAlarm& early = found[3];
    EXPECT_EQ(early.type, EventEntityType::reminder);
    EXPECT_EQ(early.externalId, QStringLiteral("a"));
    EXPECT_EQ(early.title, QStringLiteral("给妈妈打电话"));
    EXPECT_EQ(early.itemTime, utc(2026, 3, 5, 15, 20));
    EXPECT_FALSE(early.isAllDay);
    EXPECT_EQ(early.lastModified, utc(2026, 3, 5, 8));
    // The range's end is not in it.
    EXPECT_THAT(described(alarmsIn(utc(2026, 3, 5, 15, 6), utc(2026, 3, 5, 15, 20))), ElementsAre());
    // The start of the range is in it: 15:05 counts here, while the query from 15:06 left it out.
    EXPECT_EQ(alarmsIn(utc(2026, 3, 5, 15, 5), utc(2026, 3, 5, 15, 21)).size(), 2);
}

// Follows one reminder through being open, completed, reopened and removed, with a new query after
// each step.
TEST_F(VdirAlarmsTest, AlarmsTheAppWritesAreReadBackAndLeaveWithCompletionOrRemoval)
{
    makeStore();
    const EventCalendar list = *await(store->defaultCalendarForNewItems(EventEntityType::reminder));
    ReminderItem item = EventStore::newReminder(list);
    item.title = QStringLiteral("交报告");
    item.due = DueComponents::at(utc(2026, 3, 5, 15, 20), calendar);
    item.alarms = {ReminderAlarm::absolute(utc(2026, 3, 5, 15, 20)), ReminderAlarm::absolute(utc(2026, 3, 5, 15, 5))};
    // The clock is set before saving so that the stamp of the write is known; lastModified is
    // compared with it below.
    clock.setNow(utc(2026, 3, 5, 9));
    ReminderItem saved = *await(store->saveReminder(item, true));

    const QList<ItemAlarm> found = alarmsIn(utc(2026, 3, 5), utc(2026, 3, 6));
    EXPECT_THAT(described(found), ElementsAre(saved.localId + QStringLiteral(" @ 2026-03-05T15:05:00Z"),
                                              saved.localId + QStringLiteral(" @ 2026-03-05T15:20:00Z")));
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(found[0].externalId, saved.externalId);
    // The app stamps its writes: the alarms were known well before they come.
    EXPECT_EQ(found[0].lastModified, utc(2026, 3, 5, 9));

    saved.isCompleted = true;
    saved.completionDate = utc(2026, 3, 5, 10);
    // Taking over what the store returns lets the next save start from the item's current state.
    saved = *await(store->saveReminder(saved, true));
    EXPECT_THAT(described(alarmsIn(utc(2026, 3, 5), utc(2026, 3, 6))), ElementsAre());
    // Both alarms return after reopening, so completion has to silence them without taking them
    // off the item.
    saved.isCompleted = false;
    saved.completionDate.reset();
    saved = *await(store->saveReminder(saved, true));
    EXPECT_EQ(alarmsIn(utc(2026, 3, 5), utc(2026, 3, 6)).size(), 2);
    ASSERT_TRUE(await(store->removeReminder(saved.localId, true)).has_value());
    EXPECT_THAT(described(alarmsIn(utc(2026, 3, 5), utc(2026, 3, 6))), ElementsAre());
}

TEST_F(VdirAlarmsTest, EventAlarmsCountFromStartOrEndAndFollowEachOccurrence)
{
    // With a start at 10:00 and an end at 11:00 this gives 09:45, 11:00 and the absolute 20:00 of
    // the day before. AUDIO alerts like DISPLAY, unlike EMAIL and NONE in the to-do test.
    addItem(QStringLiteral("meeting.ics"), "BEGIN:VEVENT\r\nUID:m\r\nSUMMARY:评审会\r\nDTSTAMP:20260301T000000Z\r\n"
                                           "DTSTART:20260305T100000Z\r\nDTEND:20260305T110000Z\r\n"
                                           + alarm("TRIGGER:-PT15M") + alarm("TRIGGER;RELATED=END:PT0S", "AUDIO")
                                           + alarm("TRIGGER;VALUE=DATE-TIME:20260304T200000Z") + "END:VEVENT\r\n");
    // Floating all-day event, read in New York: an alarm 9 hours before its day is 15:00 the day before.
    addItem(QStringLiteral("trip.ics"), "BEGIN:VEVENT\r\nUID:t\r\nDTSTART;VALUE=DATE:20260306\r\nDTEND;VALUE=DATE:20260307\r\n"
                                        + alarm("TRIGGER:-PT9H") + "END:VEVENT\r\n");
    // Daily at 08:00 UTC with one moved occurrence that has an alarm of its own and one removed occurrence.
    addItem(QStringLiteral("standup.ics"),
            "BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:Standup\r\nDTSTART:20260304T080000Z\r\nDTEND:20260304T081500Z\r\n"
            "RRULE:FREQ=DAILY\r\nEXDATE:20260307T080000Z\r\n" + alarm("TRIGGER:-PT5M") + "END:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:s\r\nSUMMARY:Standup late\r\nRECURRENCE-ID:20260306T080000Z\r\n"
            "LAST-MODIFIED:20260302T000000Z\r\nDTSTART:20260306T120000Z\r\nDTEND:20260306T121500Z\r\n"
            + alarm("TRIGGER:-PT1H") + "END:VEVENT\r\n");
    addItem(QStringLiteral("cancelled.ics"), "BEGIN:VEVENT\r\nUID:x\r\nSTATUS:CANCELLED\r\nDTSTART:20260305T100000Z\r\n"
                                             "DTEND:20260305T110000Z\r\n" + alarm("TRIGGER:-PT15M") + "END:VEVENT\r\n");
    makeStore();

    // The range starts after the standup alarm of the 4th, at 07:55, and ends before that of the
    // 8th. In between, the 5th keeps the series alarm, the 6th has only the override's, an hour
    // before 12:00, and the 7th is removed.
    const QList<ItemAlarm> found = alarmsIn(utc(2026, 3, 4, 12), utc(2026, 3, 8));
    EXPECT_THAT(described(found),
                ElementsAre(QStringLiteral("list/meeting.ics @ 2026-03-04T20:00:00Z"),
                            QStringLiteral("list/standup.ics#20260305T080000Z @ 2026-03-05T07:55:00Z"),
                            QStringLiteral("list/meeting.ics @ 2026-03-05T09:45:00Z"),
                            QStringLiteral("list/meeting.ics @ 2026-03-05T11:00:00Z"),
                            QStringLiteral("list/trip.ics @ 2026-03-05T20:00:00Z"),
                            QStringLiteral("list/standup.ics#20260306T080000Z @ 2026-03-06T11:00:00Z")));
    ASSERT_EQ(found.size(), 6);
    EXPECT_EQ(found[2].type, EventEntityType::event);
    EXPECT_EQ(found[2].title, QStringLiteral("评审会"));
    EXPECT_EQ(found[2].itemTime, utc(2026, 3, 5, 10));
    EXPECT_EQ(found[2].lastModified, utc(2026, 3, 1)); // from DTSTAMP when LAST-MODIFIED is missing
    EXPECT_TRUE(found[4].isAllDay);
    // The id and the occurrence field keep the original start, 08:00, while title, time and
    // modification stamp come from the override.
    const ItemAlarm& late = found[5];
    EXPECT_EQ(late.externalId, QStringLiteral("s"));
    EXPECT_EQ(late.occurrence, QStringLiteral("20260306T080000Z"));
    EXPECT_EQ(late.title, QStringLiteral("Standup late"));
    EXPECT_EQ(late.itemTime, utc(2026, 3, 6, 12));
    EXPECT_EQ(late.lastModified, utc(2026, 3, 2));
    // The ids open the occurrence they belong to.
    const std::optional<EventItem> opened = await(store->event(late.itemId));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->title, QStringLiteral("Standup late"));
}

// Calendar folders are filled by other programs: a file asking for thousands of alarms, or a series repeating
// every second without end, costs a bounded read.
TEST_F(VdirAlarmsTest, ACraftedFileGivesABoundedNumberOfAlarmsAndOccurrences)
{
    // Triggers run from 0 to 9999 seconds before the start, so the earliest alarm is at 07:13:21
    // and all 10000 lie in the range asked for below. Only a limit in the store can keep the count
    // down.
    QByteArray many;
    for (int i = 0; i < 10000; ++i)
        many += alarm("TRIGGER:-PT" + QByteArray::number(i) + "S");
    addItem(QStringLiteral("flood.ics"), "BEGIN:VEVENT\r\nUID:flood\r\nDTSTART:20260305T100000Z\r\n"
                                         "DTEND:20260305T110000Z\r\n" + many + "END:VEVENT\r\n");
    // One occurrence a second from 08:00 until the range ends at 13:00 would make 18000 alarms,
    // well over the 5000 allowed.
    addItem(QStringLiteral("secondly.ics"), "BEGIN:VEVENT\r\nUID:secondly\r\nDTSTART:20260305T080000Z\r\n"
                                            "DTEND:20260305T080001Z\r\nRRULE:FREQ=SECONDLY\r\n"
                                            + alarm("TRIGGER:-PT0S") + "END:VEVENT\r\n");
    makeStore();

    const QList<ItemAlarm> found = alarmsIn(utc(2026, 3, 4, 10), utc(2026, 3, 5, 13));
    // Matching by prefix gathers the occurrences of a series, whose ids differ after the file
    // name.
    const auto count = [&found](const QString& item) {
        return std::count_if(found.begin(), found.end(), [&item](const ItemAlarm& a) { return a.itemId.startsWith(item); });
    };
    // The lower bounds matter too: a store that skipped such files altogether would also stay
    // under the limits.
    EXPECT_GE(count(QStringLiteral("list/flood.ics")), 1);
    EXPECT_LE(count(QStringLiteral("list/flood.ics")), 16);
    EXPECT_GE(count(QStringLiteral("list/secondly.ics")), 1);
    EXPECT_LE(count(QStringLiteral("list/secondly.ics")), 5000);
    // Unlimited, the series would have 576000 occurrences in this week. The bound is 5000 for the
    // series plus one for the single event in flood.ics.
    const std::optional<QList<EventItem>> week = await(store->events(utc(2026, 3, 5), utc(2026, 3, 12), std::nullopt));
    ASSERT_TRUE(week.has_value());
    EXPECT_LE(week->size(), 5001);
}

} // namespace
} // namespace pinwharf::test
