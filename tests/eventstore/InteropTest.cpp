#include "eventstore/EventStoreTestSupport.h"

#include <QtCore/QDirIterator>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtTest/QTest>

namespace pinwharf::test {
namespace {

/// Runs todoman and python3-icalendar against the store's root. The ctest entry pins TZ, which todoman uses
/// for floating times; the store reads them in the same zone through its own calendar.
class Interop : public VdirStoreFixture {
protected:
    // Shanghai is eight hours ahead of UTC on the dates used, so 14:30 here is 06:30 in the files.
    // khal's configuration below has to name the same zone.
    Interop() : VdirStoreFixture("Asia/Shanghai") {}

    void SetUp() override
    {
        VdirStoreFixture::SetUp();
        const QString config = tmp.path() + QStringLiteral("/config");
        QDir().mkpath(config + QStringLiteral("/todoman"));
        QDir().mkpath(config + QStringLiteral("/khal"));
        // khal knows one calendar, work, so the khal tests call addCollection for that folder
        // before starting it. The formats are fixed because khalList() rows are compared with
        // literal text such as "2026-03-05 14:30|2026-03-05 15:30".
        writeFile(config + QStringLiteral("/khal/config"),
                  "[calendars]\n[[work]]\npath = " + root.toUtf8() + "/work\ntype = calendar\n"
                  "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                  "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                  "local_timezone = Asia/Shanghai\ndefault_timezone = Asia/Shanghai\n"
                  "[default]\ndefault_calendar = work\n");
        writeFile(config + QStringLiteral("/todoman/config.py"),
                  "path = \"" + root.toUtf8() + "/*\"\n"
                  "date_format = \"%Y-%m-%d\"\n"
                  "time_format = \"%H:%M\"\n");
        // Starting from the system environment keeps PATH and the pinned TZ. The entries below
        // move configuration, cache, data and home under tmp; without them the tools would read
        // the calendars of whoever runs the tests.
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), tmp.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), tmp.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("HOME"), tmp.path());
    }

    // Failures here are non-fatal: a program that does not start, runs past 60 seconds or exits
    // with an error marks the test failed, but its output is still returned, so callers have to
    // cope with empty output.
    QByteArray run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }

    QJsonArray todoman(const QStringList& arguments)
    {
        return QJsonDocument::fromJson(run(QStringLiteral("todoman"), QStringList{QStringLiteral("--porcelain")} + arguments)).array();
    }

    static QJsonObject bySummary(const QJsonArray& todos, const QString& summary)
    {
        for (const QJsonValue& todo : todos)
            if (todo.toObject().value(QStringLiteral("summary")).toString() == summary)
                return todo.toObject();
        return {};
    }

    /// khal's rows for the days from `day` on: "start|end|title|all-day", times in the pinned zone.
    QStringList khalList(const QString& day, const QString& span)
    {
        QStringList rows;
        const QByteArray out = run(QStringLiteral("khal"), {QStringLiteral("list"), QStringLiteral("--format"),
                                                            QStringLiteral("{start}|{end}|{title}|{all-day}"),
                                                            QStringLiteral("--day-format"), QString(), day, span});
        // Rows stay untrimmed for exact comparison. A title with a line break is split over two
        // entries, and only the second carries the all-day field.
        for (const QString& line : QString::fromUtf8(out).split(u'\n'))
            if (!line.trimmed().isEmpty())
                rows.append(line);
        return rows;
    }

    // Directory iteration has no promised order, so sorting hands the Python script the same
    // sequence on each run.
    QStringList icsFiles() const
    {
        QStringList files;
        for (QDirIterator it(root, {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            files.append(it.next());
        files.sort();
        return files;
    }

    QProcessEnvironment env;
};

TEST_F(Interop, AppWrittenRemindersShowInTodomanAndParseWithPythonICalendar)
{
    makeStore();
    const EventCalendar list = *await(store->defaultCalendarForNewItems(EventEntityType::reminder));
    const Date due = *calendar.moment(QDate(2026, 3, 5), 14, 30);
    // The phrase has 28 characters, so eight passes give 224 and the cut leaves 200. That is long
    // enough to need folded lines, with three-byte characters that a fold must not split, and it
    // mixes in line breaks, commas and semicolons that need escaping.
    QString notes;
    while (notes.size() < 200)
        notes += QStringLiteral("先整理会议记录，再把要点发给大家；逗号,分号;都保留。\n");
    notes.truncate(200);

    ReminderItem open = EventStore::newReminder(list);
    // Left unescaped, the break would end the SUMMARY line and turn the rest into a line of its
    // own.
    open.title = QStringLiteral("交报告\n第二行;不是属性");
    open.notes = notes;
    open.due = DueComponents::at(due, calendar);
    open.priority = 1;
    // One alarm at 14:30 and one 900 seconds earlier, at 14:15. The comparison at the end expects
    // them in this order.
    open.alarms = {ReminderAlarm::absolute(due), ReminderAlarm::absolute(due + -900.0)};
    // Both saves pass false, and the single commit() after them has to succeed before the tools
    // look at the folder.
    ASSERT_TRUE(await(store->saveReminder(open, false)).has_value());
    ReminderItem done = EventStore::newReminder(list);
    done.title = QStringLiteral("已完成");
    done.priority = 9;
    done.isCompleted = true;
    // Date counts seconds from the start of 2001 in UTC, so the Unix time expected below is
    // 790001234 + 978307200 = 1768308434.
    done.completionDate = Date(790001234);
    ASSERT_TRUE(await(store->saveReminder(done, false)).has_value());
    ASSERT_TRUE(await(store->commit()).has_value());

    const QJsonObject openRow = bySummary(todoman({QStringLiteral("list")}), *open.title);
    ASSERT_FALSE(openRow.isEmpty());
    EXPECT_EQ(openRow.value(QStringLiteral("due")).toInteger(), static_cast<qint64>(due.unixSeconds()));
    EXPECT_EQ(openRow.value(QStringLiteral("priority")).toInt(), 1);
    EXPECT_FALSE(openRow.value(QStringLiteral("completed")).toBool());
    EXPECT_EQ(openRow.value(QStringLiteral("description")).toString(), notes);
    EXPECT_TRUE(bySummary(todoman({QStringLiteral("list")}), *done.title).isEmpty()) << "completed ones are filtered";

    // Asking for the status shows that the row missing above was hidden, not lost.
    const QJsonObject doneRow = bySummary(todoman({QStringLiteral("list"), QStringLiteral("--status"), QStringLiteral("COMPLETED")}), *done.title);
    ASSERT_FALSE(doneRow.isEmpty());
    EXPECT_TRUE(doneRow.value(QStringLiteral("completed")).toBool());
    EXPECT_EQ(doneRow.value(QStringLiteral("completed_at")).toInteger(), 790001234 + 978307200);
    EXPECT_EQ(doneRow.value(QStringLiteral("priority")).toInt(), 9);

    QStringList files;
    for (QDirIterator it(root, {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files.append(it.next());
    ASSERT_EQ(files.size(), 2);
    // The paths after the -c script arrive as sys.argv[1:]. The script calls timestamp() on each
    // trigger, which a relative one, parsed as a time span, does not have; alarms written as
    // relative would end the script with an error and fail in run().
    const QByteArray parsed = run(QStringLiteral("/usr/bin/python3"), // the interpreter Debian's python3-icalendar belongs to
                                 QStringList{QStringLiteral("-c"), QStringLiteral(R"(
import icalendar, json, sys
rows = []
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    for todo in calendar.walk('VTODO'):
        rows.append({'summary': str(todo['SUMMARY']), 'description': str(todo.get('DESCRIPTION', '')),
                     'triggers': [int(a['TRIGGER'].dt.timestamp()) for a in todo.walk('VALARM')]})
print(json.dumps(rows))
)")} + files);
    const QJsonArray rows = QJsonDocument::fromJson(parsed).array();
    ASSERT_EQ(rows.size(), 2);
    const QJsonObject openParsed = bySummary(rows, *open.title);
    EXPECT_EQ(openParsed.value(QStringLiteral("description")).toString(), notes);
    EXPECT_EQ(openParsed.value(QStringLiteral("triggers")).toArray(),
              (QJsonArray{static_cast<qint64>(due.unixSeconds()), static_cast<qint64>(due.unixSeconds()) - 900}));
}

TEST_F(Interop, TodomanNewAppearsInTheNextFetchWithOneNotice)
{
    makeStore();
    const EventCalendar list = *await(store->defaultCalendarForNewItems(EventEntityType::reminder));
    QList<const QObject*> notices;
    QObject::connect(store.get(), &EventStore::storeChanged, [&notices](const QObject* changed) { notices.append(changed); });

    run(QStringLiteral("todoman"), {QStringLiteral("new"), QStringLiteral("--list"), list.title, QStringLiteral("从 todoman 来的")});
    // The folder watcher hears of todoman's file in real time, which a loaded machine can delay: keep the
    // virtual clock moving in notice-sized steps until the notice comes, then check that no second one follows.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        letQueuedEventsRun();
        clock.advance(0.2);
        return !notices.isEmpty();
    }, 20000));
    EXPECT_EQ(notices.count(), 1);
    letQueuedEventsRun();
    // One virtual second is five of the steps above, which leaves room for a second notice to show
    // itself.
    clock.advance(1);
    EXPECT_EQ(notices.count(), 1);

    const QList<ReminderItem> all = await(store->fetchReminders()).value_or(QList<ReminderItem>{});
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].title, QStringLiteral("从 todoman 来的"));
    EXPECT_EQ(all[0].calendarId, list.id);
    EXPECT_FALSE(all[0].isCompleted);
}

// Covers timed, all-day and repeating events, and edits a series that came from another program.
// khal confirms what a user sees, python3-icalendar the properties behind it.
TEST_F(Interop, AppWrittenEventsShowInKhalAndParseWithPythonICalendar)
{
    addCollection(QStringLiteral("work"));
    // A weekly series written by another tool, in UTC: Thursdays 09:00-10:00 in Shanghai.
    writeFile(root + QStringLiteral("/work/weekly.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Another Tool//EN\r\nBEGIN:VEVENT\r\nUID:weekly\r\n"
              "DTSTAMP:20260101T000000Z\r\nSUMMARY:周会\r\nDTSTART:20260101T010000Z\r\nDTEND:20260101T020000Z\r\n"
              "RRULE:FREQ=WEEKLY\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    makeStore();
    // Setting the id is enough here; a collection's id is its folder name.
    EventCalendar work;
    work.id = QStringLiteral("work");
    EventItem timed = EventStore::newEvent(work);
    timed.title = QStringLiteral("评审");
    timed.notes = QStringLiteral("带上草稿；逗号,也在");
    timed.start = *calendar.moment(QDate(2026, 3, 5), 14, 30);
    timed.end = *calendar.moment(QDate(2026, 3, 5), 15, 30);
    ASSERT_TRUE(await(store->saveEvent(timed, false)).has_value());
    EventItem trip = EventStore::newEvent(work);
    // Written raw, the break would start a second SUMMARY property; the script counts them to show
    // there is just one.
    trip.title = QStringLiteral("出差\nSUMMARY:不是属性");
    // The clock times have to be dropped: with isAllDay set, the file holds only dates.
    trip.start = *calendar.moment(QDate(2026, 3, 6), 9, 0);
    trip.end = *calendar.moment(QDate(2026, 3, 7), 18, 0);
    trip.isAllDay = true;
    ASSERT_TRUE(await(store->saveEvent(trip, false)).has_value());
    ASSERT_TRUE(await(store->commit()).has_value());

    // The window runs from 1 March up to the start of the 20th, so the weekly series from 1
    // January has three Thursdays in it.
    const Date from = *calendar.startOfDay(QDate(2026, 3, 1));
    const Date to = *calendar.startOfDay(QDate(2026, 3, 20));
    QList<EventItem> weekly;
    for (const EventItem& item : await(store->events(from, to, std::nullopt)).value_or(QList<EventItem>{}))
        if (item.externalId == QStringLiteral("weekly"))
            weekly.append(item);
    ASSERT_EQ(weekly.size(), 3); // the 5th, 12th and 19th
    EventItem moved = weekly[1];
    moved.title = QStringLiteral("周会（改到下午）");
    moved.start = *calendar.moment(QDate(2026, 3, 12), 15, 0);
    moved.end = *calendar.moment(QDate(2026, 3, 12), 16, 0);
    ASSERT_TRUE(await(store->saveEvent(moved, true)).has_value());
    // This id was fetched before the move was saved and still has to name the 19th.
    ASSERT_TRUE(await(store->removeEvent(weekly[2].localId, true)).has_value());

    // Fifteen days from the 5th reach the 19th, so a missing row for that day means the occurrence
    // is gone, not out of range.
    const QStringList rows = khalList(QStringLiteral("2026-03-05"), QStringLiteral("15d"));
    EXPECT_TRUE(rows.contains(QStringLiteral("2026-03-05 14:30|2026-03-05 15:30|评审|False"))) << rows.join(u'\n').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("2026-03-05 09:00|2026-03-05 10:00|周会|False"))) << rows.join(u'\n').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("2026-03-12 15:00|2026-03-12 16:00|周会（改到下午）|False")))
        << rows.join(u'\n').toStdString();
    EXPECT_FALSE(rows.join(u'\n').contains(QStringLiteral("2026-03-12 09:00"))) << "the override replaces its occurrence";
    EXPECT_FALSE(rows.join(u'\n').contains(QStringLiteral("2026-03-19"))) << "the removed occurrence is excluded";
    // khal shows an all-day event's last day; the title's line break starts a new output line.
    EXPECT_TRUE(rows.contains(QStringLiteral("2026-03-06|2026-03-07|出差"))) << rows.join(u'\n').toStdString();

    // The library gives EXDATE as a list when the property repeats and as one value otherwise; the
    // script turns both into a flat list of dates.
    const QByteArray parsed = run(QStringLiteral("/usr/bin/python3"), // the interpreter Debian's python3-icalendar belongs to
                                 QStringList{QStringLiteral("-c"), QStringLiteral(R"(
import icalendar, json, sys
rows = []
for path in sys.argv[1:]:
    with open(path, 'rb') as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    for event in calendar.walk('VEVENT'):
        start = event['DTSTART'].dt
        rows.append({'summary': str(event['SUMMARY']), 'summaries': len(event.property_items()) and
                     sum(1 for name, _ in event.property_items() if name == 'SUMMARY'),
                     'start': start.isoformat(), 'end': event['DTEND'].dt.isoformat(),
                     'recurrence': event['RECURRENCE-ID'].dt.isoformat() if 'RECURRENCE-ID' in event else '',
                     'exdates': [d.dt.isoformat() for x in (event.get('EXDATE') if isinstance(event.get('EXDATE'), list)
                                 else [event['EXDATE']] if 'EXDATE' in event else []) for d in x.dts]})
print(json.dumps(rows))
)")} + icsFiles());
    const QJsonArray events = QJsonDocument::fromJson(parsed).array();
    // The two new events, the series and the override for the 12th make four; the removed
    // occurrence adds none.
    ASSERT_EQ(events.size(), 4);
    const QJsonObject tripParsed = bySummary(events, *trip.title);
    EXPECT_EQ(tripParsed.value(QStringLiteral("summaries")).toInt(), 1);
    EXPECT_EQ(tripParsed.value(QStringLiteral("start")).toString(), QStringLiteral("2026-03-06"));
    // DTEND is exclusive for whole days: the trip's last day is the 7th, so the file says the 8th.
    EXPECT_EQ(tripParsed.value(QStringLiteral("end")).toString(), QStringLiteral("2026-03-08"));
    EXPECT_EQ(bySummary(events, *timed.title).value(QStringLiteral("start")).toString(), QStringLiteral("2026-03-05T06:30:00+00:00"));
    const QJsonObject override = bySummary(events, *moved.title);
    // The override names its occurrence by the original start, 09:00 in Shanghai or 01:00 UTC, not
    // by the new 15:00.
    EXPECT_EQ(override.value(QStringLiteral("recurrence")).toString(), QStringLiteral("2026-03-12T01:00:00+00:00"));
    // The 12th must not be listed here, because its override already takes its place.
    EXPECT_EQ(bySummary(events, QStringLiteral("周会")).value(QStringLiteral("exdates")).toArray(),
              QJsonArray{QStringLiteral("2026-03-19T01:00:00+00:00")});
}

TEST_F(Interop, KhalNewAppearsInTheNextQueryWithOneNotice)
{
    addCollection(QStringLiteral("work"));
    makeStore();
    const Date from = *calendar.startOfDay(QDate(2026, 3, 6));
    const Date to = *calendar.startOfDay(QDate(2026, 3, 7));
    EXPECT_TRUE(await(store->events(from, to, std::nullopt)).value_or(QList<EventItem>{}).isEmpty()); // watches the folders
    QList<const QObject*> notices;
    QObject::connect(store.get(), &EventStore::storeChanged, [&notices](const QObject* changed) { notices.append(changed); });

    // khal reads 10:00 and 11:00 in the zone of its configuration, which is why the moments from
    // the store's own calendar match below.
    run(QStringLiteral("khal"), {QStringLiteral("new"), QStringLiteral("-a"), QStringLiteral("work"), QStringLiteral("2026-03-06"),
                                 QStringLiteral("10:00"), QStringLiteral("11:00"), QStringLiteral("从 khal 来的")});
    // The folder watcher hears of khal's file in real time: step the virtual clock until the notice comes.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        letQueuedEventsRun();
        clock.advance(0.2);
        return !notices.isEmpty();
    }, 20000));
    EXPECT_EQ(notices.count(), 1);
    letQueuedEventsRun();
    clock.advance(1);
    EXPECT_EQ(notices.count(), 1);

    const QList<EventItem> found = await(store->events(from, to, std::nullopt)).value_or(QList<EventItem>{});
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].title, QStringLiteral("从 khal 来的"));
    EXPECT_EQ(found[0].calendarId, QStringLiteral("work"));
    EXPECT_EQ(found[0].start, *calendar.moment(QDate(2026, 3, 6), 10, 0));
    EXPECT_EQ(found[0].end, *calendar.moment(QDate(2026, 3, 6), 11, 0));
    EXPECT_FALSE(found[0].isAllDay);
}

// khal writes before makeStore(), so the alarms come from the store's first read and no watcher is
// involved.
TEST_F(Interop, KhalAlarmsCountFromTheEventStart)
{
    addCollection(QStringLiteral("work"));
    run(QStringLiteral("khal"), {QStringLiteral("new"), QStringLiteral("-a"), QStringLiteral("work"), QStringLiteral("--alarms"),
                                 QStringLiteral("15m,1h"), QStringLiteral("2026-03-06"), QStringLiteral("10:00"),
                                 QStringLiteral("11:00"), QStringLiteral("看牙")});
    makeStore();
    const Date start = *calendar.moment(QDate(2026, 3, 6), 10, 0);
    // The range is the 24 hours before the start, without the start itself. Alarms come back in
    // time order: 09:00 precedes 09:45, although khal was given 15m first.
    const QList<ItemAlarm> found = await(store->alarms(start + -86400, start)).value_or(QList<ItemAlarm>{});
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].moment, start + -3600);
    EXPECT_EQ(found[1].moment, start + -900);
    EXPECT_EQ(found[1].title, QStringLiteral("看牙"));
    EXPECT_EQ(found[1].type, EventEntityType::event);
    EXPECT_EQ(found[1].itemTime, start);
}

} // namespace
} // namespace pinwharf::test
