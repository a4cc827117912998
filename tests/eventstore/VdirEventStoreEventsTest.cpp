/*
 * Checks how the store reads, expands, edits, moves and removes events kept as .ics files in
 * collection folders under root. A test lays down files first, then calls makeStore, then awaits
 * store calls and compares both the returned items and the raw lines left on disk. Two id forms
 * run through the file: "collection/name.ics" for a single event, and the same followed by "#" and
 * the original start for one occurrence of a series. The file checks matter as much as the item
 * checks, since they show which properties survived a save and in which time form they were
 * written.
 */
#include "eventstore/EventStoreTestSupport.h"

#include "platform/FileSystem.h"

#include <QtCore/QFile>
#include <QtCore/QTimeZone>

#include <gmock/gmock.h>

namespace pinwharf {

void PrintTo(const EventItem& item, std::ostream* out)
{
    *out << "{" << item.localId.toStdString() << " \"" << item.title.value_or(QStringLiteral("<none>")).toStdString()
         << "\" " << item.start.iso8601().toStdString() << " .. " << item.end.iso8601().toStdString()
         << (item.isAllDay ? " all-day" : "") << " in " << item.calendarId.toStdString() << "}";
}

namespace test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

/// Floating times and dates are read in New York, where 2026-03-08 is the change to summer time.
class VdirEventsTest : public VdirStoreFixture {
protected:
    /// The moment of a wall-clock time in the store's zone.
    Date local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) const
    {
        // The calendar resolves the minute and the seconds are then added as elapsed time:
        // local(2026, 3, 6, 23, 59, 59) is the moment of 23:59 plus 59. The result is dereferenced
        // at once, so the wall-clock time passed in has to be one the calendar can resolve.
        return *calendar.moment(QDate(year, month, day), hour, minute) + second;
    }

    // The body holds just the inner components, with CRLF line ends; calendarFile turns it into
    // the file's full contents. Tests call this several times for one collection, so adding a
    // collection that is already there must leave its files alone.
    void addEventFile(const QString& collection, const QString& fileName, const QByteArray& body)
    {
        addCollection(collection);
        writeFile(root + u'/' + collection + u'/' + fileName, calendarFile(body));
    }

    // Leaving calendars out queries across the collections, while an empty list selects none of
    // them. A failed query is recorded as a non-fatal failure and comes back as an empty list, so
    // a caller that indexes into the result must assert its size first.
    QList<EventItem> query(Date from, Date to, std::optional<QStringList> calendars = std::nullopt)
    {
        std::optional<QList<EventItem>> found = await(store->events(from, to, std::move(calendars)));
        EXPECT_TRUE(found.has_value());
        return found.value_or(QList<EventItem>{});
    }

    // Returns the item as the store hands it back, which is where a new event gets its localId and
    // externalId. With commit set to false the change is held until store->commit(). A refused
    // save fails the test but still returns a default item; tests that expect a refusal call
    // saveEvent directly.
    EventItem saved(EventItem item, bool commit = true)
    {
        EventStoreResult<EventItem> result = await(store->saveEvent(std::move(item), commit));
        EXPECT_TRUE(result.has_value()) << (result ? QString() : result.error().detail).toStdString();
        return result.value_or(EventItem{});
    }

    // Builds an item without saving it. The calendar passed to EventStore::newEvent carries
    // nothing but an id, so the collection has to exist by the time the item is saved.
    EventItem newEvent(const QString& collection, const QString& title, Date start, Date end, bool allDay = false)
    {
        EventCalendar target;
        target.id = collection;
        EventItem item = EventStore::newEvent(target);
        item.title = title;
        item.start = start;
        item.end = end;
        item.isAllDay = allDay;
        return item;
    }

    // Maps an event id to the bytes of its file, so an occurrence id leads to the file of its
    // whole series.
    QByteArray fileOf(const QString& localId) const
    {
        // An id ending in .ics is already a file path, even with a hash in the name: "x/a#b.ics"
        // stays whole. Otherwise the cut is at the last hash, so
        // "work/standup.ics#20260302T090000Z" gives "work/standup.ics", and a hash earlier in the
        // file name is kept.
        const qsizetype hash = localId.endsWith(QStringLiteral(".ics")) ? -1 : localId.lastIndexOf(u'#');
        return readFile(root + u'/' + (hash < 0 ? localId : localId.left(hash)));
    }

    // Keeps the order of the items, so comparing with ElementsAre checks sorting as well as
    // content.
    static QStringList titles(const QList<EventItem>& items)
    {
        QStringList found;
        for (const EventItem& item : items)
            found.append(item.title.value_or(QStringLiteral("<none>")));
        return found;
    }

    // Like titles, keeps the store's order, so the expected moments must be listed in ascending
    // start order.
    static QList<Date> starts(const QList<EventItem>& items)
    {
        QList<Date> found;
        for (const EventItem& item : items)
            found.append(item.start);
        return found;
    }
};

// Covers the ways a timed DTSTART gets its zone. Each case is read twice, by range query and by
// id, and both must give an equal item.
TEST_F(VdirEventsTest, TimesReadInTheirZoneTheFileZoneOrTheStoreCalendar)
{
    // A zone with one fixed offset of five and a half hours and a name that is not a system zone
    // id. 10:00 in it is 04:30 UTC, and DURATION:PT45M puts the end at 05:15.
    const QByteArray ownZone = "BEGIN:VTIMEZONE\r\nTZID:Office Time\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                               "TZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    struct Case {
        const char* file;
        QByteArray body;
        Date start;
        Date end;
    };
    // On 5 March Berlin is one hour ahead of UTC, so 10:00 there is 09:00 UTC. An unknown TZID is
    // read like a floating time, in the store's zone. That case has neither DTEND nor DURATION, so
    // its end equals its start, as it does for the UTC case where both are written out equal.
    const Case cases[] = {
        {"berlin.ics", "DTSTART;TZID=Europe/Berlin:20260305T100000\r\nDTEND;TZID=Europe/Berlin:20260305T113000\r\n",
         utc(2026, 3, 5, 9), utc(2026, 3, 5, 10, 30)},
        // The file's own zone wins over any system zone data.
        {"own-zone.ics", "DTSTART;TZID=Office Time:20260305T100000\r\nDURATION:PT45M\r\n", utc(2026, 3, 5, 4, 30),
         utc(2026, 3, 5, 5, 15)},
        {"floating.ics", "DTSTART:20260305T100000\r\nDTEND:20260305T110000\r\n", local(2026, 3, 5, 10), local(2026, 3, 5, 11)},
        {"unknown-zone.ics", "DTSTART;TZID=Nowhere/Special:20260305T100000\r\n", local(2026, 3, 5, 10), local(2026, 3, 5, 10)},
        {"utc.ics", "DTSTART:20260305T100000Z\r\nDTEND:20260305T100000Z\r\n", utc(2026, 3, 5, 10), utc(2026, 3, 5, 10)},
    };
    for (const Case& c : cases) {
        // The UID is the file name, which lets the loop below check externalId against c.file
        // without another column in the table.
        QByteArray body = "BEGIN:VEVENT\r\nUID:" + QByteArray(c.file) + "\r\nSUMMARY:" + c.file + "\r\n" + c.body + "END:VEVENT\r\n";
        // The zone definition goes in front of the event as a component of its own, and just in
        // the one file that refers to it.
        if (QByteArray(c.file) == "own-zone.ics")
            body.prepend(ownZone);
        addEventFile(QStringLiteral("work"), QString::fromLatin1(c.file), body);
    }
    makeStore();
    const QList<EventItem> found = query(utc(2026, 3, 4), utc(2026, 3, 7));
    // The zero-length events count too: the range query must return one item per file, or the
    // contains check below could not hold for each case.
    ASSERT_EQ(found.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::optional<EventItem> item = await(store->event(QStringLiteral("work/") + QString::fromLatin1(c.file)));
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->start, c.start);
        EXPECT_EQ(item->end, c.end);
        EXPECT_FALSE(item->isAllDay);
        EXPECT_EQ(item->calendarId, QStringLiteral("work"));
        EXPECT_EQ(item->externalId, QString::fromLatin1(c.file));
        EXPECT_TRUE(found.contains(*item));
    }
}

// DTEND of an all-day event is exclusive, while EventItem::end is the last second inside it. The
// test follows that conversion in both directions: DTEND 20260307 reads as 6 March 23:59:59 and is
// written back as 20260307.
TEST_F(VdirEventsTest, AllDayEventsEndOnTheirLastSecondAndKeepTheirEndWhenSavedBack)
{
    addEventFile(QStringLiteral("home"), QStringLiteral("trip.ics"),
                 "BEGIN:VEVENT\r\nUID:trip\r\nSUMMARY:Trip\r\nDTSTART;VALUE=DATE:20260305\r\nDTEND;VALUE=DATE:20260307\r\n"
                 "X-OTHER-TOOL:kept\r\nEND:VEVENT\r\n");
    addEventFile(QStringLiteral("home"), QStringLiteral("day.ics"),
                 "BEGIN:VEVENT\r\nUID:day\r\nSUMMARY:Day\r\nDTSTART;VALUE=DATE:20260310\r\nEND:VEVENT\r\n");
    makeStore();

    std::optional<EventItem> trip = await(store->event(QStringLiteral("home/trip.ics")));
    ASSERT_TRUE(trip.has_value());
    EXPECT_TRUE(trip->isAllDay);
    EXPECT_EQ(trip->start, local(2026, 3, 5));
    EXPECT_EQ(trip->end, local(2026, 3, 6, 23, 59, 59));
    const std::optional<EventItem> day = await(store->event(QStringLiteral("home/day.ics")));
    ASSERT_TRUE(day.has_value());
    // Without DTEND a date-only event lasts one day, so its end is still on the 10th.
    EXPECT_EQ(day->end, local(2026, 3, 10, 23, 59, 59));

    // The first second of the day after is outside; the last second of the event inside.
    EXPECT_THAT(query(local(2026, 3, 7), local(2026, 3, 8)), ElementsAre());
    // A range of a single second, starting exactly at the event's end, still finds it. An all-day
    // event therefore has to count its last second as covered, unlike a timed event, whose end is
    // exclusive.
    EXPECT_THAT(titles(query(local(2026, 3, 6, 23, 59, 59), local(2026, 3, 7))), ElementsAre(QStringLiteral("Trip")));

    // Only the notes change, so the date lines and the property from another tool must come
    // through the save as they were.
    trip->notes = QStringLiteral("护照");
    saved(*trip);
    const QByteArray bytes = fileOf(trip->localId);
    EXPECT_THAT(linesStartingWith(bytes, QStringLiteral("DTSTART")), ElementsAre(QStringLiteral("DTSTART;VALUE=DATE:20260305")));
    EXPECT_THAT(linesStartingWith(bytes, QStringLiteral("DTEND")), ElementsAre(QStringLiteral("DTEND;VALUE=DATE:20260307")));
    EXPECT_THAT(linesStartingWith(bytes, QStringLiteral("X-OTHER-TOOL")), ElementsAre(QStringLiteral("X-OTHER-TOOL:kept")));
    // Comparing whole optionals covers the changed notes together with the fields the save should
    // have left alone.
    EXPECT_EQ(await(store->event(trip->localId)), trip);
}

// An all-day item may arrive with clock times. The start is cut to its day; an end at midnight is
// taken as the exclusive end, an end later in a day moves on to the next day, and the result is at
// least one day after the start.
TEST_F(VdirEventsTest, NewAllDayEventWithClockTimesGetsAnExclusiveDateEnd)
{
    addCollection(QStringLiteral("home"));
    makeStore();
    struct Case {
        const char* name;
        Date start;
        Date end;
        const char* dtstart;
        const char* dtend;
    };
    // Traced through that rule: an end on 6 March 15:00 becomes 20260307, while midnight on 7
    // March stays 20260307. An end on 4 March 10:00 would give 5 March, the start day itself, so
    // it is raised to 20260306.
    const Case cases[] = {
        {"end at a day's start", local(2026, 3, 5, 9), local(2026, 3, 7), "20260305", "20260307"},
        {"end mid-day", local(2026, 3, 5, 9), local(2026, 3, 6, 15), "20260305", "20260307"},
        {"end before a day has passed", local(2026, 3, 5, 9), local(2026, 3, 5, 10), "20260305", "20260306"},
        {"end before start", local(2026, 3, 5, 9), local(2026, 3, 4, 10), "20260305", "20260306"},
        // Summer time starts on the 8th in New York: days, not 24-hour steps.
        {"over the clock change", local(2026, 3, 7, 22), local(2026, 3, 9), "20260307", "20260309"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EventItem written = saved(newEvent(QStringLiteral("home"), QString::fromLatin1(c.name), c.start, c.end, true));
        const QByteArray bytes = fileOf(written.localId);
        EXPECT_THAT(linesStartingWith(bytes, QStringLiteral("DTSTART")),
                    ElementsAre(QStringLiteral("DTSTART;VALUE=DATE:") + QString::fromLatin1(c.dtstart)));
        EXPECT_THAT(linesStartingWith(bytes, QStringLiteral("DTEND")),
                    ElementsAre(QStringLiteral("DTEND;VALUE=DATE:") + QString::fromLatin1(c.dtend)));
        const std::optional<EventItem> read = await(store->event(written.localId));
        ASSERT_TRUE(read.has_value());
        // The expected DTEND names the day after the event, so the item read back ends one second
        // before that day begins.
        const QDate after = QDate::fromString(QString::fromLatin1(c.dtend), QStringLiteral("yyyyMMdd"));
        EXPECT_EQ(read->start, *calendar.startOfDay(QDate::fromString(QString::fromLatin1(c.dtstart), QStringLiteral("yyyyMMdd"))));
        EXPECT_EQ(read->end, *calendar.startOfDay(after) + -1.0);
        // Saving what was read leaves the dates as they are.
        saved(*read);
        // The end just read is a last second such as 23:59:59 on the 6th. A second save must round
        // it up to the same date again; otherwise an event would grow or shrink with each edit.
        EXPECT_EQ(linesStartingWith(fileOf(written.localId), QStringLiteral("DTEND")), linesStartingWith(bytes, QStringLiteral("DTEND")));
    }
}

// Times given in the store's zone are written with a trailing Z. 14:30 in New York on 5 March,
// still standard time at five hours behind, becomes 19:30 UTC.
TEST_F(VdirEventsTest, NewTimedEventsAreWrittenInUtcWithTitlesKeptApart)
{
    addCollection(QStringLiteral("work"));
    makeStore();
    struct Case {
        std::optional<QString> title;
        int summaryLines;
    };
    // An absent title writes no SUMMARY line, while an empty one writes a line without text. The
    // third title holds a line break followed by what looks like a property; unescaped, it would
    // add a second DTSTART to the file.
    const Case cases[] = {
        {std::nullopt, 0},
        {QString(), 1},
        {QStringLiteral("评审\nDTSTART:20990101T000000Z;x,y"), 1},
    };
    for (const Case& c : cases) {
        EventItem item = newEvent(QStringLiteral("work"), QString(), local(2026, 3, 5, 14, 30), local(2026, 3, 5, 15, 30));
        item.title = c.title;
        item.notes = QStringLiteral("第一行\n第二行");
        const EventItem written = saved(item);
        EXPECT_TRUE(written.localId.startsWith(QStringLiteral("work/")));
        // For an event the store creates, the file is named after its UID, so localId follows from
        // the collection and externalId.
        EXPECT_EQ(written.localId, QStringLiteral("work/") + written.externalId + QStringLiteral(".ics"));
        const QByteArray bytes = fileOf(written.localId);
        EXPECT_EQ(linesStartingWith(bytes, QStringLiteral("SUMMARY")).size(), c.summaryLines);
        // Exactly one DTSTART line is expected, so this also proves that the text in the third
        // title stayed inside SUMMARY.
        EXPECT_THAT(linesStartingWith(bytes, QStringLiteral("DTSTART")), ElementsAre(QStringLiteral("DTSTART:20260305T193000Z")));
        EXPECT_THAT(linesStartingWith(bytes, QStringLiteral("DTEND")), ElementsAre(QStringLiteral("DTEND:20260305T203000Z")));
        // Equality with the saved item covers the title's three states and the line break in the
        // notes.
        EXPECT_EQ(await(store->event(written.localId)), written);
    }
}

// A timed event is in the range when it starts before the end and ends after the start; one
// without length also counts when it lies exactly on the start. Titles equal the UIDs, so the
// expected lists name the events directly.
TEST_F(VdirEventsTest, QueriesFilterByCalendarAndOverlapAndSortByStart)
{
    // The explicit return type turns the concatenation into a QByteArray inside the lambda, while
    // the temporaries it is built from still exist.
    const auto event = [](const char* uid, const char* start, const char* end) -> QByteArray {
        return "BEGIN:VEVENT\r\nUID:" + QByteArray(uid) + "\r\nSUMMARY:" + uid + "\r\nDTSTART:" + start + "\r\nDTEND:" + end
            + "\r\nEND:VEVENT\r\n";
    };
    // Written in reverse name order, so a1 before a2 in the result cannot come from the order in
    // which the files were made.
    addEventFile(QStringLiteral("a"), QStringLiteral("2.ics"), event("a2", "20260305T090000Z", "20260305T100000Z"));
    addEventFile(QStringLiteral("a"), QStringLiteral("1.ics"), event("a1", "20260305T090000Z", "20260305T093000Z"));
    addEventFile(QStringLiteral("b"), QStringLiteral("0.ics"), event("b0", "20260305T090000Z", "20260305T091500Z"));
    addEventFile(QStringLiteral("b"), QStringLiteral("early.ics"), event("early", "20260305T070000Z", "20260305T083000Z"));
    addEventFile(QStringLiteral("c"), QStringLiteral("before.ics"), event("ends-at-start", "20260305T060000Z", "20260305T080000Z"));
    addEventFile(QStringLiteral("c"), QStringLiteral("later.ics"), event("later", "20260305T120000Z", "20260305T130000Z"));
    addEventFile(QStringLiteral("c"), QStringLiteral("at-end.ics"), event("starts-at-end", "20260305T180000Z", "20260305T190000Z"));
    addEventFile(QStringLiteral("c"), QStringLiteral("point.ics"), event("point", "20260305T080000Z", "20260305T080000Z"));
    makeStore();
    // With the range 08:00 to 18:00, "early" (07:00 to 08:30) overlaps and "point" (08:00 to
    // 08:00) is in. "ends-at-start" (06:00 to 08:00) and "starts-at-end" (18:00 to 19:00) only
    // touch a boundary and are out.
    const Date from = utc(2026, 3, 5, 8);
    const Date to = utc(2026, 3, 5, 18);

    // Ties keep the store's order: collection, then file name.
    EXPECT_THAT(titles(query(from, to)), ElementsAre(QStringLiteral("early"), QStringLiteral("point"), QStringLiteral("a1"),
                                                     QStringLiteral("a2"), QStringLiteral("b0"), QStringLiteral("later")));
    EXPECT_THAT(titles(query(from, to, QStringList{QStringLiteral("b"), QStringLiteral("c")})),
                ElementsAre(QStringLiteral("early"), QStringLiteral("point"), QStringLiteral("b0"), QStringLiteral("later")));
    // An empty list of calendars means none, not no filter. An unknown calendar id likewise gives
    // an empty result and not a failure, which query would report.
    EXPECT_THAT(query(from, to, QStringList{}), ElementsAre());
    EXPECT_THAT(query(from, to, QStringList{QStringLiteral("missing")}), ElementsAre());

    // Reminders and events stay apart.
    const std::optional<QList<ReminderItem>> reminders = await(store->fetchReminders());
    ASSERT_TRUE(reminders.has_value());
    EXPECT_TRUE(reminders->isEmpty());
}

// Takes one series through an edit, a removal and a move of single occurrences, then checks both
// the expanded result and the lines this leaves in the series' file.
TEST_F(VdirEventsTest, WeeklySeriesWithAnEditedADeletedAndAMovedOccurrence)
{
    // Mondays 10:00-11:00 Berlin time since January; in March Berlin changes clocks on the 29th.
    addEventFile(QStringLiteral("work"), QStringLiteral("standup.ics"),
                 "BEGIN:VEVENT\r\nUID:standup\r\nSUMMARY:Standup\r\nDESCRIPTION:Room 4\r\n"
                 "DTSTART;TZID=Europe/Berlin:20260105T100000\r\nDTEND;TZID=Europe/Berlin:20260105T110000\r\n"
                 "RRULE:FREQ=WEEKLY;BYDAY=MO\r\nEND:VEVENT\r\n");
    addCollection(QStringLiteral("private"));
    makeStore();
    const Date from = utc(2026, 3, 1);
    const Date to = utc(2026, 4, 1);
    const QList<EventItem> month = query(from, to);
    // The steps below index up to month[4], so a wrong count has to stop the test here.
    ASSERT_EQ(month.size(), 5);
    EXPECT_THAT(starts(month), ElementsAre(utc(2026, 3, 2, 9), utc(2026, 3, 9, 9), utc(2026, 3, 16, 9), utc(2026, 3, 23, 9),
                                           utc(2026, 3, 30, 8)));
    // The suffix is the occurrence's start in UTC. 10:00 in Berlin is 09:00Z on 2 March but 08:00Z
    // on 30 March, after the clocks change, so the suffix moves with the offset while the local
    // time stays the same.
    EXPECT_EQ(month[0].localId, QStringLiteral("work/standup.ics#20260302T090000Z"));
    EXPECT_EQ(month[4].localId, QStringLiteral("work/standup.ics#20260330T080000Z"));
    for (const EventItem& occurrence : month) {
        EXPECT_EQ(occurrence.externalId, QStringLiteral("standup"));
        EXPECT_EQ(occurrence.end - occurrence.start, 3600.0);
        EXPECT_EQ(occurrence.notes, QStringLiteral("Room 4"));
    }

    // The occurrence of Monday the 9th is moved to Tuesday the 10th. Its id keeps the original
    // slot, 20260309T090000Z, because that is what ties the override to its place in the series.
    EventItem edited = month[1];
    edited.title = QStringLiteral("Standup (moved)");
    edited.start = utc(2026, 3, 10, 13);
    edited.end = utc(2026, 3, 10, 13, 30);
    EXPECT_EQ(saved(edited).localId, edited.localId);
    ASSERT_TRUE(await(store->removeEvent(month[2].localId, true)).has_value());
    // Giving one occurrence another calendar takes it out of the series: it becomes an event in a
    // file of its own with a new UID, and the series excludes the slot it came from.
    EventItem moved = month[3];
    moved.calendarId = QStringLiteral("private");
    const EventItem detached = saved(moved);
    EXPECT_TRUE(detached.localId.startsWith(QStringLiteral("private/")));
    EXPECT_NE(detached.externalId, QStringLiteral("standup"));

    const QList<EventItem> after = query(from, to);
    // Four items remain of five: the 2nd, the edited one on the 10th, the detached one on the 23rd
    // and the 30th. The removed 16th is the one missing.
    EXPECT_THAT(titles(after), ElementsAre(QStringLiteral("Standup"), QStringLiteral("Standup (moved)"), QStringLiteral("Standup"),
                                           QStringLiteral("Standup")));
    EXPECT_EQ(after[1], edited);
    EXPECT_EQ(after[2].calendarId, QStringLiteral("private"));
    EXPECT_EQ(after[2].localId, detached.localId);
    EXPECT_EQ(after[2].start, utc(2026, 3, 23, 9));
    EXPECT_EQ(await(store->event(detached.localId)), detached);
    // The removed occurrence is gone for lookups too; the edited one is found by its unchanged id.
    EXPECT_FALSE(await(store->event(month[2].localId)).has_value());
    EXPECT_EQ(await(store->event(edited.localId)), edited);

    // Exclusions and overrides repeat the form of the series' start.
    const QByteArray series = fileOf(month[0].localId);
    // There is one exclusion for the removed occurrence and one for the detached one. Without the
    // second, the 23rd would show up twice, once in each calendar.
    EXPECT_THAT(linesStartingWith(series, QStringLiteral("EXDATE")),
                ElementsAre(QStringLiteral("EXDATE;TZID=Europe/Berlin:20260316T100000"),
                            QStringLiteral("EXDATE;TZID=Europe/Berlin:20260323T100000")));
    // This names the original Monday slot and not the new time on the 10th, since a reader matches
    // an override to its series by the slot it replaces.
    EXPECT_THAT(linesStartingWith(series, QStringLiteral("RECURRENCE-ID")),
                ElementsAre(QStringLiteral("RECURRENCE-ID;TZID=Europe/Berlin:20260309T100000")));
    // The series and its override share one file and one UID, hence two UID lines.
    EXPECT_EQ(linesStartingWith(series, QStringLiteral("UID:standup")).size(), 2);

    // Editing the override again replaces it; removing it leaves an exclusion and no override.
    edited.title = QStringLiteral("Standup (again)");
    saved(edited);
    EXPECT_EQ(linesStartingWith(fileOf(edited.localId), QStringLiteral("RECURRENCE-ID")).size(), 1);
    ASSERT_TRUE(await(store->removeEvent(edited.localId, true)).has_value());
    EXPECT_THAT(linesStartingWith(fileOf(edited.localId), QStringLiteral("RECURRENCE-ID")), ElementsAre());
    // Left are the 2nd, the detached event on the 23rd and the 30th. Removing the edited
    // occurrence must not bring back the plain one at its slot.
    EXPECT_EQ(query(from, to).size(), 3);
}

// For a date-only series both the id suffix and RECURRENCE-ID are bare dates, with no time and no
// zone conversion that could shift the day.
TEST_F(VdirEventsTest, AllDaySeriesUsesDateSuffixesAndDateOverrides)
{
    addEventFile(QStringLiteral("home"), QStringLiteral("bins.ics"),
                 "BEGIN:VEVENT\r\nUID:bins\r\nSUMMARY:Bins\r\nDTSTART;VALUE=DATE:20250106\r\nDTEND;VALUE=DATE:20250107\r\n"
                 "RRULE:FREQ=WEEKLY\r\nRDATE;VALUE=DATE:20260304\r\nEXDATE;VALUE=DATE:20260316\r\nEND:VEVENT\r\n");
    makeStore();
    const QList<EventItem> month = query(local(2026, 3, 1), local(2026, 4, 1));
    QStringList ids;
    for (const EventItem& item : month)
        ids.append(item.localId);
    // The Mondays in March are the 2nd, 9th, 16th, 23rd and 30th. EXDATE takes out the 16th and
    // RDATE adds Wednesday the 4th, sorted in among the others.
    EXPECT_THAT(ids, ElementsAre(QStringLiteral("home/bins.ics#20260302"), QStringLiteral("home/bins.ics#20260304"),
                                 QStringLiteral("home/bins.ics#20260309"), QStringLiteral("home/bins.ics#20260323"),
                                 QStringLiteral("home/bins.ics#20260330")));
    for (const EventItem& item : month) {
        EXPECT_TRUE(item.isAllDay);
        // The end is found by stepping one calendar day and going back a second, which holds on
        // days that are not 24 hours long.
        EXPECT_EQ(item.end, *calendar.startOfDay(calendar.day(item.start).addDays(1)) + -1.0);
    }
    EventItem edited = month[2];
    edited.title = QStringLiteral("Bins and glass");
    saved(edited);
    EXPECT_THAT(linesStartingWith(fileOf(edited.localId), QStringLiteral("RECURRENCE-ID")),
                ElementsAre(QStringLiteral("RECURRENCE-ID;VALUE=DATE:20260309")));
    EXPECT_EQ(await(store->event(edited.localId)), edited);
    // The id of the whole series names its first occurrence.
    const std::optional<EventItem> first = await(store->event(QStringLiteral("home/bins.ics")));
    ASSERT_TRUE(first.has_value());
    // The first occurrence is from January 2025, well before the month queried above, so the
    // lookup works from the series itself.
    EXPECT_EQ(first->localId, QStringLiteral("home/bins.ics#20250106"));
    // An occurrence id must name a slot the series still has, in the series' own form. The
    // excluded 16th, a Tuesday outside the rule, and a UTC time given for a date-only series find
    // nothing.
    EXPECT_FALSE(await(store->event(QStringLiteral("home/bins.ics#20260316"))).has_value()) << "excluded";
    EXPECT_FALSE(await(store->event(QStringLiteral("home/bins.ics#20260310"))).has_value()) << "not an occurrence";
    EXPECT_FALSE(await(store->event(QStringLiteral("home/bins.ics#20260309T000000Z"))).has_value()) << "wrong form";
}

// Expansion may skip ahead to the queried range, but COUNT, INTERVAL and the week parity must
// still be reckoned from DTSTART, years earlier.
TEST_F(VdirEventsTest, RulesStartedLongAgoExpandLikeAWalkFromTheirStart)
{
    // Expected starts as an independent recurrence library computes them for the range.
    struct Case {
        const char* rule;
        const char* dtstart;
        QList<Date> expected;
    };
    // COUNT=1890 from 1 March 2021 ends 1889 days later, on 3 May 2026, so the occurrences before
    // the range have to be counted. INTERVAL=9 reaches 4 May after 210 steps, or 1890 days. UNTIL
    // at midnight on 1 May leaves 30 April as the last day, and ten steps of seven hours were over
    // within days in 2021.
    const Case cases[] = {
        {"FREQ=DAILY;COUNT=1890", "20210301T080000Z",
         {utc(2026, 4, 30, 8), utc(2026, 5, 1, 8), utc(2026, 5, 2, 8), utc(2026, 5, 3, 8)}},
        {"FREQ=DAILY;INTERVAL=9", "20210301T080000Z", {utc(2026, 5, 4, 8), utc(2026, 5, 13, 8), utc(2026, 5, 22, 8)}},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH", "20200106T080000Z",
         {utc(2026, 5, 4, 8), utc(2026, 5, 7, 8), utc(2026, 5, 18, 8), utc(2026, 5, 21, 8)}},
        {"FREQ=MONTHLY;BYDAY=-1FR", "20200131T080000Z", {utc(2026, 5, 29, 8)}},
        {"FREQ=YEARLY;BYMONTH=5;BYMONTHDAY=3", "20100503T080000Z", {utc(2026, 5, 3, 8)}},
        {"FREQ=DAILY;UNTIL=20260501T000000Z", "20210301T080000Z", {utc(2026, 4, 30, 8)}},
        {"FREQ=HOURLY;INTERVAL=7;COUNT=10", "20210301T080000Z", {}},
    };
    // Numbers the files, since the rules themselves are awkward as file names. The rule goes into
    // SUMMARY instead, unescaped, and has to read back unchanged for the grouping below to work.
    int index = 0;
    for (const Case& c : cases)
        addEventFile(QStringLiteral("rules"), QStringLiteral("%1.ics").arg(index++),
                     "BEGIN:VEVENT\r\nUID:" + QByteArray(c.rule) + "\r\nSUMMARY:" + c.rule + "\r\nDTSTART:" + c.dtstart
                         + "\r\nDURATION:PT1H\r\nRRULE:" + c.rule + "\r\nEND:VEVENT\r\n");
    makeStore();
    // Starts at 11:00 UTC: the 08:00-09:00 occurrence of that day is out.
    const QList<EventItem> found = query(utc(2026, 4, 29, 11), utc(2026, 5, 31));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // One query serves the whole table; the title picks out the occurrences that belong to
        // this rule. An empty expected list therefore demands that the rule contributed nothing.
        QList<Date> got;
        for (const EventItem& item : found)
            if (item.title == QString::fromLatin1(c.rule))
                got.append(item.start);
        EXPECT_THAT(got, ElementsAreArray(c.expected));
    }
}

// A hash both separates the occurrence suffix and may occur in a file name, even followed by
// something shaped like a suffix. Lookup has to settle which of the two it is.
TEST_F(VdirEventsTest, FileNamesHoldingAHashAreFoundByTheirIds)
{
    addEventFile(QStringLiteral("x"), QStringLiteral("a#b.ics"),
                 "BEGIN:VEVENT\r\nUID:hash-single\r\nSUMMARY:single\r\nDTSTART:20260305T090000Z\r\nEND:VEVENT\r\n");
    addEventFile(QStringLiteral("x"), QStringLiteral("s#20260305T090000Z.ics"),
                 "BEGIN:VEVENT\r\nUID:hash-series\r\nSUMMARY:series\r\nDTSTART:20260305T090000Z\r\nRRULE:FREQ=DAILY;COUNT=2\r\n"
                 "END:VEVENT\r\n");
    makeStore();
    const std::optional<EventItem> single = await(store->event(QStringLiteral("x/a#b.ics")));
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->title, QStringLiteral("single"));
    // Only the part after the last hash is the suffix here. The earlier one, with its time,
    // belongs to the file name, so this is the second day of the series.
    const std::optional<EventItem> second = await(store->event(QStringLiteral("x/s#20260305T090000Z.ics#20260306T090000Z")));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->start, utc(2026, 3, 6, 9));
    EXPECT_FALSE(await(store->event(QStringLiteral("x/a#b.ics#20260305T090000Z"))).has_value()) << "a single event has no occurrences";
    // Cutting at the first hash of "x/a#b.ics" would give this id, and no file has that name.
    EXPECT_FALSE(await(store->event(QStringLiteral("x/a"))).has_value());

    // Writes find them too.
    EventItem edited = *single;
    edited.title = QStringLiteral("edited");
    saved(edited);
    EXPECT_EQ(await(store->event(edited.localId)), edited);
    ASSERT_TRUE(await(store->removeEvent(second->localId, true)).has_value());
    // Both remaining items start at 09:00 on the 5th, so file name order puts a#b.ics first. The
    // series keeps its first day and has lost its second.
    EXPECT_THAT(titles(query(utc(2026, 3, 1), utc(2026, 3, 10))), ElementsAre(QStringLiteral("edited"), QStringLiteral("series")));
}

// The steps build on each other: ids that were valid before a move are expected to fail after it,
// and the real removal comes last.
TEST_F(VdirEventsTest, MovesRemovalsAndCraftedIds)
{
    addEventFile(QStringLiteral("work"), QStringLiteral("review.ics"),
                 "BEGIN:VEVENT\r\nUID:review\r\nSUMMARY:Review\r\nDTSTART:20260305T090000Z\r\nDTEND:20260305T100000Z\r\n"
                 "X-OTHER-TOOL:kept\r\nEND:VEVENT\r\n");
    addEventFile(QStringLiteral("work"), QStringLiteral("other.ics"),
                 "BEGIN:VEVENT\r\nUID:other\r\nSUMMARY:Other\r\nDTSTART:20260305T090000Z\r\nEND:VEVENT\r\n");
    addEventFile(QStringLiteral("home"), QStringLiteral("other.ics"),
                 "BEGIN:VEVENT\r\nUID:home-other\r\nSUMMARY:Home\r\nDTSTART:20260306T090000Z\r\nEND:VEVENT\r\n");
    addCollection(QStringLiteral("home"));
    makeStore();

    // A single event moves with its file name and everything else in it.
    EventItem review = *await(store->event(QStringLiteral("work/review.ics")));
    // There is no separate move call; saving an item whose calendarId differs from the folder in
    // its localId is the move.
    review.calendarId = QStringLiteral("home");
    const EventItem moved = saved(review);
    EXPECT_EQ(moved.localId, QStringLiteral("home/review.ics"));
    EXPECT_EQ(moved.externalId, QStringLiteral("review"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/work/review.ics")));
    EXPECT_THAT(linesStartingWith(fileOf(moved.localId), QStringLiteral("X-OTHER-TOOL")), ElementsAre(QStringLiteral("X-OTHER-TOOL:kept")));
    // A name already taken in the target gets a new one.
    EventItem other = *await(store->event(QStringLiteral("work/other.ics")));
    other.calendarId = QStringLiteral("home");
    const EventItem movedOther = saved(other);
    EXPECT_NE(movedOther.localId, QStringLiteral("home/other.ics"));
    // The event that already had the name is still the one found under it, so the move did not
    // overwrite it.
    EXPECT_EQ(await(store->event(QStringLiteral("home/other.ics")))->title, QStringLiteral("Home"));

    // A move to a missing calendar fails and leaves the event where it was.
    EventItem lost = moved;
    lost.calendarId = QStringLiteral("gone");
    // Calls the store directly, because the saved helper would count the refusal as a test
    // failure.
    const EventStoreResult<EventItem> refused = await(store->saveEvent(lost, true));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, EventStoreError::Code::notFound);
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/home/review.ics")));

    // Four ids that must not resolve: an occurrence suffix on a single event, a path with "..",
    // the id from before the move, and a file name without a collection. Lookup returns nothing
    // and removal reports notFound.
    for (const QString& id : {QStringLiteral("home/review.ics#20260305T090000Z"), QStringLiteral("home/../work/other.ics"),
                              QStringLiteral("work/review.ics"), QStringLiteral("review.ics")}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_FALSE(await(store->event(id)).has_value());
        const EventStoreResult<> removed = await(store->removeEvent(id, true));
        ASSERT_FALSE(removed.has_value());
        EXPECT_EQ(removed.error().code, EventStoreError::Code::notFound);
    }
    // Done after the loop, so that the suffixed id above was refused while home/review.ics still
    // existed.
    ASSERT_TRUE(await(store->removeEvent(moved.localId, true)).has_value());
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/home/review.ics")));
}

// Covers holding changes with commit set to false, and what is left on disk when a later commit
// fails halfway.
TEST_F(VdirEventsTest, HeldEventChangesWaitForTheCommitAndFailedCommitsLeaveNoNewFile)
{
    addCollection(QStringLiteral("work"));
    makeStore();
    // The id is assigned on the held save, before any file exists, so the caller can go on working
    // with the item.
    EventItem held = saved(newEvent(QStringLiteral("work"), QStringLiteral("held"), utc(2026, 3, 5, 9), utc(2026, 3, 5, 10)), false);
    EXPECT_FALSE(held.localId.isEmpty());
    EXPECT_THAT(query(utc(2026, 3, 5), utc(2026, 3, 6)), ElementsAre());
    held.title = QStringLiteral("held, renamed");
    // Saving a held item again under its id updates the pending change. The commit then yields one
    // event with the later title, not two.
    EXPECT_EQ(saved(held, false).localId, held.localId);
    ASSERT_TRUE(await(store->commit()).has_value());
    EXPECT_THAT(titles(query(utc(2026, 3, 5), utc(2026, 3, 6))), ElementsAre(QStringLiteral("held, renamed")));

    int writes = 0;
    // Stands in for a disk that fills up on the second write; other writes go to the real writer.
    // The lambda refers to a local counter, so the store must not write through it after the test
    // body returns.
    store->setFileWriter([&writes](const QString& path, const QByteArray& bytes) -> FileResult<> {
        if (++writes == 2)
            return std::unexpected(FileError::fromErrno(ENOSPC, path, QStringLiteral("write")));
        return writeFileAtomically(path, bytes);
    });
    saved(newEvent(QStringLiteral("work"), QStringLiteral("one"), utc(2026, 3, 5, 11), utc(2026, 3, 5, 12)), false);
    saved(newEvent(QStringLiteral("work"), QStringLiteral("two"), utc(2026, 3, 5, 11), utc(2026, 3, 5, 12)), false);
    const EventStoreResult<> failed = await(store->commit());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, EventStoreError::Code::writeFailed);
    // The one file is the event committed earlier. The first of the two new files had been written
    // before the failure and is taken away again, so the commit applies as a whole or not at all.
    EXPECT_EQ(filesIn(QStringLiteral("work")).size(), 1);
}

} // namespace
} // namespace test
} // namespace pinwharf
