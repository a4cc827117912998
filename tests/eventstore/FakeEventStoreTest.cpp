#include "eventstore/EventStoreTestSupport.h"

#include "platform/FakeEventStore.h"

namespace pinwharf::test {
namespace {

using Status = EventAuthorizationStatus;

EventCalendar list(const QString& id, bool writable = true)
{
    EventCalendar calendar;
    calendar.id = id;
    calendar.title = id;
    calendar.allowsContentModifications = writable;
    calendar.allowsEvents = false;
    return calendar;
}

TEST(FakeEventStore, RequestsSettleTheStatusOrFailWithoutTouchingIt)
{
    struct Case {
        bool writeOnly;
        EventStoreResult<bool> answer;
        Status after;
    };
    const EventStoreError broken{EventStoreError::Code::requestFailed, QStringLiteral("daemon gone")};
    const Case cases[] = {
        {false, true, Status::fullAccess},
        {true, true, Status::writeOnly},
        {false, false, Status::denied},
        {false, std::unexpected(broken), Status::notDetermined},
    };
    for (const Case& c : cases) {
        FakeEventStore store;
        const EventEntityType type = c.writeOnly ? EventEntityType::event : EventEntityType::reminder;
        store.setAuthorizationStatus(type, Status::notDetermined);
        store.setRequestAnswer(type, c.answer);
        const EventStoreResult<bool> answer = await(c.writeOnly ? store.requestWriteOnlyAccessToEvents() : store.requestFullAccess(type));
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(store.authorizationStatus(type), c.after);
        EXPECT_EQ(store.requestCount(type), 1);
    }
}

TEST(FakeEventStore, BatchRulesMatchTheRealStore)
{
    FakeEventStore store;
    store.addCalendar(list(QStringLiteral("read-only"), false));
    store.addCalendar(list(QStringLiteral("inbox")));
    const EventCalendar inbox = *await(store.defaultCalendarForNewItems(EventEntityType::reminder));
    EXPECT_EQ(inbox.id, QStringLiteral("inbox"));
    EXPECT_EQ(await(store.defaultCalendarForNewItems(EventEntityType::event)), std::nullopt);

    int notices = 0;
    QObject::connect(&store, &EventStore::storeChanged, [&notices] { ++notices; });
    const ReminderItem held = await(store.saveReminder(EventStore::newReminder(inbox), false)).value();
    EXPECT_FALSE(held.localId.isEmpty());
    EXPECT_TRUE(await(store.fetchReminders())->isEmpty());

    // A failed commit drops what it held.
    store.failOperation(FakeEventStore::Operation::commit, {EventStoreError::Code::writeFailed, QStringLiteral("x")});
    EXPECT_FALSE(await(store.commit()).has_value());
    store.clearFailures();
    EXPECT_TRUE(await(store.commit()).has_value());
    EXPECT_TRUE(store.storedReminders().isEmpty());

    // The second save fails; the first stays held for the next commit.
    store.failOperation(FakeEventStore::Operation::save, {EventStoreError::Code::writeFailed, QStringLiteral("x")}, 1);
    ASSERT_TRUE(await(store.saveReminder(EventStore::newReminder(inbox), false)).has_value());
    EXPECT_FALSE(await(store.saveReminder(EventStore::newReminder(inbox), false)).has_value());
    store.clearFailures();
    ASSERT_TRUE(await(store.commit()).has_value());
    EXPECT_EQ(store.storedReminders().size(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, 1);
}

TEST(FakeEventStore, FetchesAndCommitsCanBeHeldOpenOrAnswerNothing)
{
    FakeEventStore store;
    store.addCalendar(list(QStringLiteral("inbox")));
    store.addReminder(EventStore::newReminder(list(QStringLiteral("inbox"))));

    store.holdFetches();
    std::optional<std::optional<QList<ReminderItem>>> fetched;
    auto fetch = [&]() -> QCoro::Task<void> { fetched = co_await store.fetchReminders(); };
    detach(fetch());
    EXPECT_FALSE(fetched.has_value());
    store.releaseFetches();
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ((*fetched)->size(), 1);

    store.setFetchAnswersNothing(true);
    EXPECT_EQ(await(store.fetchReminders()), std::nullopt);

    store.holdCommits();
    std::optional<EventStoreResult<>> committed;
    auto save = [&]() -> QCoro::Task<void> {
        ReminderItem item = EventStore::newReminder(list(QStringLiteral("inbox")));
        const auto saved = co_await store.saveReminder(std::move(item), true);
        committed = saved ? EventStoreResult<>() : std::unexpected(saved.error());
    };
    detach(save());
    EXPECT_FALSE(committed.has_value());
    EXPECT_EQ(store.storedReminders().size(), 1);
    store.releaseCommits();
    ASSERT_TRUE(committed.has_value());
    EXPECT_EQ(store.storedReminders().size(), 2);
}

} // namespace
} // namespace pinwharf::test
