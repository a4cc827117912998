#include "eventstore/EventStoreTestSupport.h"

#include <QtCore/QFile>

#include <sys/stat.h>

namespace pinwharf::test {
namespace {

// Other programs share the calendar folders: a FIFO left where a file belongs must not hold up the reader.
TEST_F(VdirStoreFixture, AFifoInACollectionHoldsUpNoRead)
{
    const QString work = addCollection(QStringLiteral("work"));
    for (const char* name : {"displayname", "color"})
        ASSERT_EQ(::mkfifo(QFile::encodeName(work + u'/' + QLatin1StringView(name)).constData(), 0600), 0);
    makeStore();

    const QList<EventCalendar> lists = await(store->calendars(EventEntityType::reminder));
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists.first().id, QStringLiteral("work"));
    EXPECT_EQ(lists.first().title, QStringLiteral("work")) << "an unreadable display name gives the folder's";
    EXPECT_TRUE(lists.first().colorComponents.isEmpty());
    EXPECT_EQ(await(store->fetchReminders()), std::optional<QList<ReminderItem>>(QList<ReminderItem>{}));
}

// A collection's files are read as its own: a link out of the folder, or a file too large to be an item, is
// skipped as if it were not there.
TEST_F(VdirStoreFixture, LinksAndOversizedFilesInACollectionAreSkipped)
{
    const QString work = addCollection(QStringLiteral("work"));
    const QString elsewhere = tmp.path() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    writeFile(elsewhere + QStringLiteral("/name"), "Someone else's title");
    writeFile(elsewhere + QStringLiteral("/color"), "#FF0000");
    writeFile(elsewhere + QStringLiteral("/item.ics"),
              calendarFile("BEGIN:VTODO\r\nUID:outside\r\nSUMMARY:outside\r\nEND:VTODO\r\n"));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/name"), work + QStringLiteral("/displayname")));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/color"), work + QStringLiteral("/color")));
    ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/item.ics"), work + QStringLiteral("/linked.ics")));
    writeFile(work + QStringLiteral("/huge.ics"),
              calendarFile("BEGIN:VTODO\r\nUID:huge\r\nSUMMARY:huge\r\nDESCRIPTION:" + QByteArray(9 * 1024 * 1024, 'x')
                           + "\r\nEND:VTODO\r\n"));
    writeFile(work + QStringLiteral("/own.ics"), calendarFile("BEGIN:VTODO\r\nUID:own\r\nSUMMARY:own\r\nEND:VTODO\r\n"));
    makeStore();

    const QList<EventCalendar> lists = await(store->calendars(EventEntityType::reminder));
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists.first().title, QStringLiteral("work"));
    EXPECT_TRUE(lists.first().colorComponents.isEmpty());
    const std::optional<QList<ReminderItem>> reminders = await(store->fetchReminders());
    ASSERT_TRUE(reminders.has_value());
    ASSERT_EQ(reminders->size(), 1);
    EXPECT_EQ(reminders->first().externalId, QStringLiteral("own"));
}

} // namespace
} // namespace pinwharf::test
