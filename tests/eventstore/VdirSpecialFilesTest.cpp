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

} // namespace
} // namespace pinwharf::test
