/*
 * Checks that the fake store behaves like a calendar store and that its test controls do what
 * other tests need. Changes saved or removed with a false flag are held until commit(), and with
 * true they are written at once; preset failures, held operations and empty answers are laid over
 * that. await() runs a task to its end, so it suits calls that can finish on their own. A call
 * that is being held has to be started with detach() and released afterwards, or the test would
 * wait forever.
 */
#include "eventstore/EventStoreTestSupport.h"

#include "platform/FakeEventStore.h"

namespace pinwharf::test {
namespace {

using Status = EventAuthorizationStatus;

// The id doubles as the title. Events are switched off, so a store holding only such calendars has
// no default calendar for new events, which the batch test checks.
EventCalendar list(const QString& id, bool writable = true)
{
    EventCalendar calendar;
    calendar.id = id;
    calendar.title = id;
    calendar.allowsContentModifications = writable;
    calendar.allowsEvents = false;
    return calendar;
}

// A request has three outcomes: granted, refused, or failed with an error. A refusal is a valid
// answer and settles the status as denied, while an error leaves it at notDetermined so that it
// can be asked again.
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
        // A new store per row, so the request count of 1 belongs to this row alone.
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
    // The read-only calendar was added first, so getting "inbox" shows that the default is chosen
    // among writable ones and not by position.
    const EventCalendar inbox = *await(store.defaultCalendarForNewItems(EventEntityType::reminder));
    EXPECT_EQ(inbox.id, QStringLiteral("inbox"));
    EXPECT_EQ(await(store.defaultCalendarForNewItems(EventEntityType::event)), std::nullopt);

    int notices = 0;
    QObject::connect(&store, &EventStore::storeChanged, [&notices] { ++notices; });
    // False holds the reminder back: it already has its id, but a fetch does not see it before the
    // commit.
    const ReminderItem held = await(store.saveReminder(EventStore::newReminder(inbox), false)).value();
    EXPECT_FALSE(held.localId.isEmpty());
    EXPECT_TRUE(await(store.fetchReminders())->isEmpty());

    // A failed commit drops what it held.
    store.failOperation(FakeEventStore::Operation::commit, {EventStoreError::Code::writeFailed, QStringLiteral("x")});
    EXPECT_FALSE(await(store.commit()).has_value());
    store.clearFailures();
    // This commit succeeds with nothing left to write. Had the failed one kept its reminder, it
    // would be stored now.
    EXPECT_TRUE(await(store.commit()).has_value());
    EXPECT_TRUE(store.storedReminders().isEmpty());

    // The second save fails; the first stays held for the next commit.
    store.failOperation(FakeEventStore::Operation::save, {EventStoreError::Code::writeFailed, QStringLiteral("x")}, 1);
    // The trailing 1 given to failOperation lets one save through before the failure starts, so
    // this save works and the next does not.
    ASSERT_TRUE(await(store.saveReminder(EventStore::newReminder(inbox), false)).has_value());
    EXPECT_FALSE(await(store.saveReminder(EventStore::newReminder(inbox), false)).has_value());
    store.clearFailures();
    ASSERT_TRUE(await(store.commit()).has_value());
    EXPECT_EQ(store.storedReminders().size(), 1);
    // Lets queued signals arrive before counting. Three commits ran, but only one of them stored
    // something, and one notice is expected for the whole sequence.
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, 1);
}

TEST(FakeEventStore, FetchesAndCommitsCanBeHeldOpenOrAnswerNothing)
{
    FakeEventStore store;
    store.addCalendar(list(QStringLiteral("inbox")));
    store.addReminder(EventStore::newReminder(list(QStringLiteral("inbox"))));

    store.holdFetches();
    // The outer optional tells whether the coroutine has finished, the inner one whether the store
    // gave an answer, so "still waiting" and "answered nothing" stay distinct.
    std::optional<std::optional<QList<ReminderItem>>> fetched;
    // Kept in a named variable because a lambda coroutine reads its captures from the closure,
    // which has to outlive the suspended call.
    auto fetch = [&]() -> QCoro::Task<void> { fetched = co_await store.fetchReminders(); };
    detach(fetch());
    EXPECT_FALSE(fetched.has_value());
    store.releaseFetches();
    // No events are processed in between, so releasing has to resume the waiting coroutine
    // directly.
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
    // While the commit is held neither the result nor the data may show: the store still has just
    // the reminder added at the start, and the second appears on release.
    EXPECT_FALSE(committed.has_value());
    EXPECT_EQ(store.storedReminders().size(), 1);
    store.releaseCommits();
    ASSERT_TRUE(committed.has_value());
    EXPECT_EQ(store.storedReminders().size(), 2);
}

TEST(FakeEventStore, EventsQueryByRangeAndCalendarsAndFailOrWaitOnDemand)
{
    FakeEventStore store;
    store.addCalendar(list(QStringLiteral("work")));
    store.addCalendar(list(QStringLiteral("holidays"), false));
    const auto event = [](const QString& calendar, const QString& title, double start, double end) {
        EventItem item;
        item.calendarId = calendar;
        item.title = title;
        item.start = Date(start);
        item.end = Date(end);
        return item;
    };
    // Added out of order, as results are expected by start time. Against a query from 100 to 1000,
    // the event from 0 to 100 only touches the start and is left out, while 50 to 150 overlaps and
    // is found. Adding directly also works for the read-only calendar, which saveEvent() refuses.
    store.addEvent(event(QStringLiteral("work"), QStringLiteral("late"), 500, 600));
    store.addEvent(event(QStringLiteral("holidays"), QStringLiteral("ends at start"), 0, 100));
    const EventItem early = store.addEvent(event(QStringLiteral("holidays"), QStringLiteral("early"), 50, 150));
    // Turns a missing answer into an empty list, so the test for "no answer" at the end compares
    // the optional itself.
    const auto titles = [](const std::optional<QList<EventItem>>& found) {
        QStringList names;
        for (const EventItem& item : found.value_or(QList<EventItem>{}))
            names.append(item.title.value_or(QString()));
        return names;
    };
    EXPECT_EQ(titles(await(store.events(Date(100), Date(1000), std::nullopt))), (QStringList{QStringLiteral("early"), QStringLiteral("late")}));
    EXPECT_EQ(titles(await(store.events(Date(100), Date(1000), QStringList{QStringLiteral("work")}))), QStringList{QStringLiteral("late")});
    // An empty list means no calendars and finds nothing, whereas nullopt means all of them. The
    // recorded queries have to keep the two apart.
    EXPECT_EQ(titles(await(store.events(Date(100), Date(1000), QStringList{}))), QStringList{});
    ASSERT_EQ(store.eventQueries().size(), 3);
    EXPECT_EQ(store.eventQueries()[2].calendarIds, QStringList{});
    EXPECT_EQ(store.eventQueries()[0].calendarIds, std::nullopt);

    // Moves must go to a writable calendar; held changes wait for the commit.
    EventItem moved = early;
    moved.calendarId = QStringLiteral("missing");
    EXPECT_EQ(await(store.saveEvent(moved, true)).error().code, EventStoreError::Code::notFound);
    EventItem fresh = EventStore::newEvent(list(QStringLiteral("holidays"), false));
    EXPECT_EQ(await(store.saveEvent(fresh, true)).error().code, EventStoreError::Code::readOnly);
    // The event leaves a read-only calendar here, and that is accepted: it is the target that must
    // be writable. Until the commit, a lookup by id still returns the old title.
    moved.calendarId = QStringLiteral("work");
    moved.title = QStringLiteral("moved");
    ASSERT_TRUE(await(store.saveEvent(moved, false)).has_value());
    EXPECT_EQ(await(store.event(early.localId))->title, QStringLiteral("early"));
    ASSERT_TRUE(await(store.commit()).has_value());
    EXPECT_EQ(await(store.event(early.localId)), moved);

    // Each operation has its own preset error, so both can be active together. Neither failed call
    // may change the data, which leaves three events.
    store.failOperation(FakeEventStore::Operation::removeEvent, {EventStoreError::Code::writeFailed, QStringLiteral("x")});
    store.failOperation(FakeEventStore::Operation::saveEvent, {EventStoreError::Code::notFound, QStringLiteral("x")});
    EXPECT_EQ(await(store.removeEvent(early.localId, true)).error().code, EventStoreError::Code::writeFailed);
    EXPECT_EQ(await(store.saveEvent(moved, true)).error().code, EventStoreError::Code::notFound);
    EXPECT_EQ(store.storedEvents().size(), 3);
    store.clearFailures();

    store.holdEventQueries();
    std::optional<std::optional<QList<EventItem>>> held;
    auto query = [&]() -> QCoro::Task<void> { held = co_await store.events(Date(0), Date(1000), std::nullopt); };
    detach(query());
    EXPECT_FALSE(held.has_value());
    // The removal goes through while the query is waiting. The released query then answers without
    // the moved event, so it reads the store on release and not when it was asked.
    ASSERT_TRUE(await(store.removeEvent(early.localId, true)).has_value());
    store.releaseEventQueries();
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(titles(*held), (QStringList{QStringLiteral("ends at start"), QStringLiteral("late")}))
        << "answers with the store as it is when released";
    store.setFetchAnswersNothing(true);
    EXPECT_EQ(await(store.events(Date(0), Date(1000), std::nullopt)), std::nullopt);
}

} // namespace
} // namespace pinwharf::test
