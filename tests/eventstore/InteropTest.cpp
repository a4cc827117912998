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
    Interop() : VdirStoreFixture("Asia/Shanghai") {}

    void SetUp() override
    {
        VdirStoreFixture::SetUp();
        const QString config = tmp.path() + QStringLiteral("/config");
        QDir().mkpath(config + QStringLiteral("/todoman"));
        writeFile(config + QStringLiteral("/todoman/config.py"),
                  "path = \"" + root.toUtf8() + "/*\"\n"
                  "date_format = \"%Y-%m-%d\"\n"
                  "time_format = \"%H:%M\"\n");
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_CACHE_HOME"), tmp.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("HOME"), tmp.path());
    }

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

    QProcessEnvironment env;
};

TEST_F(Interop, AppWrittenRemindersShowInTodomanAndParseWithPythonICalendar)
{
    makeStore();
    const EventCalendar list = *await(store->defaultCalendarForNewItems(EventEntityType::reminder));
    const Date due = *calendar.moment(QDate(2026, 3, 5), 14, 30);
    QString notes;
    while (notes.size() < 200)
        notes += QStringLiteral("先整理会议记录，再把要点发给大家；逗号,分号;都保留。\n");
    notes.truncate(200);

    ReminderItem open = EventStore::newReminder(list);
    open.title = QStringLiteral("交报告\n第二行;不是属性");
    open.notes = notes;
    open.due = DueComponents::at(due, calendar);
    open.priority = 1;
    open.alarms = {ReminderAlarm::absolute(due), ReminderAlarm::absolute(due + -900.0)};
    ASSERT_TRUE(await(store->saveReminder(open, false)).has_value());
    ReminderItem done = EventStore::newReminder(list);
    done.title = QStringLiteral("已完成");
    done.priority = 9;
    done.isCompleted = true;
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

    const QJsonObject doneRow = bySummary(todoman({QStringLiteral("list"), QStringLiteral("--status"), QStringLiteral("COMPLETED")}), *done.title);
    ASSERT_FALSE(doneRow.isEmpty());
    EXPECT_TRUE(doneRow.value(QStringLiteral("completed")).toBool());
    EXPECT_EQ(doneRow.value(QStringLiteral("completed_at")).toInteger(), 790001234 + 978307200);
    EXPECT_EQ(doneRow.value(QStringLiteral("priority")).toInt(), 9);

    QStringList files;
    for (QDirIterator it(root, {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files.append(it.next());
    ASSERT_EQ(files.size(), 2);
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
    clock.advance(1);
    EXPECT_EQ(notices.count(), 1);

    const QList<ReminderItem> all = await(store->fetchReminders()).value_or(QList<ReminderItem>{});
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].title, QStringLiteral("从 todoman 来的"));
    EXPECT_EQ(all[0].calendarId, list.id);
    EXPECT_FALSE(all[0].isCompleted);
}

} // namespace
} // namespace pinwharf::test
