/*
 * Checks that a reminder requested by an agent is written at most once per request id, even when
 * calls repeat, overlap or are cancelled. The id is turned into a link stored in the reminder's
 * url, and that link is how an earlier write is recognized. A call therefore fetches first, looks
 * for the link, and saves only if it is absent. The tests stop the fake store between these steps
 * to change settings or start a second call, then let it go on and count what was stored.
 */
#include "reminders/ReminderServiceTestSupport.h"

namespace pinwharf::test {
namespace {

class AgentReminderTest : public ReminderServiceFixture {
protected:
    // Each call uses the same request id, so repeated calls in a test stand for retries of one
    // request. Only the due date and the cancellation token vary.
    QCoro::Task<ReminderServiceResult<bool>> write(std::optional<Date> due = std::nullopt, CancellationToken cancel = {})
    {
        return service.createAgentReminder(request, QStringLiteral("给代理的提醒"), QStringLiteral("来自代理"), due, cancel);
    }

    [[nodiscard]] QList<ReminderItem> linked() const
    {
        QList<ReminderItem> found;
        // Searches the store directly and not through the service, so the count doesn't depend on
        // the code under test.
        for (const ReminderItem& item : store.storedReminders())
            if (item.url == EventKitReminderService::agentReminderLink(request))
                found.append(item);
        return found;
    }

    // Written in upper case on purpose: QUuid prints lower case, and the link is expected in that
    // form.
    const QUuid request = QUuid::fromString(QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301"));
};

TEST_F(AgentReminderTest, ARequestIsWrittenOnceWithItsLink)
{
    // The 20 extra seconds must disappear. 15:00:20 goes in, and both the due time and the alarm
    // come out as 15:00 exactly.
    const Date due = wallTime("2025-03-06", 15, 0) + 20.0;
    EXPECT_EQ(awaitTask(write(due)), ReminderServiceResult<bool>(true));
    ASSERT_EQ(linked().size(), 1);
    const ReminderItem item = linked().first();
    EXPECT_EQ(item.url, QStringLiteral("penrill://reminder/3f2504e0-4f89-41d3-9a0c-0305e82c3301"));
    EXPECT_EQ(item.title, QStringLiteral("给代理的提醒"));
    EXPECT_EQ(item.notes, QStringLiteral("来自代理"));
    EXPECT_EQ(item.priority, 0);
    EXPECT_EQ(item.due, (DueComponents{QDate(2025, 3, 6), QTime(15, 0)}));
    ASSERT_EQ(item.alarms.size(), 1);
    EXPECT_EQ(item.alarms.first().absoluteDate, wallTime("2025-03-06", 15, 0));
    EXPECT_TRUE(context->lastEventStoreWriteDate().has_value());

    // Again, also once the reminder was completed: nothing more is written.
    EXPECT_EQ(awaitTask(write()), ReminderServiceResult<bool>(true));
    // A completed reminder still counts as written. If only open ones were searched, a retry would
    // bring back a task that the user has already finished.
    ASSERT_TRUE(awaitTask(service.setReminderCompleted(true, item.localId)).has_value());
    EXPECT_EQ(awaitTask(write()), ReminderServiceResult<bool>(true));
    EXPECT_EQ(store.storedReminders().size(), 1);
}

TEST_F(AgentReminderTest, TheLinkIsComparedAsWritten)
{
    ReminderItem foreign;
    foreign.calendarId = QStringLiteral("inbox");
    // The same link in upper case is not a match, so the call writes its own reminder and the
    // store ends up with two, of which one carries the exact link.
    foreign.url = EventKitReminderService::agentReminderLink(request).toUpper();
    store.addReminder(foreign);
    EXPECT_EQ(awaitTask(write()), ReminderServiceResult<bool>(true));
    EXPECT_EQ(linked().size(), 1);
    EXPECT_EQ(store.storedReminders().size(), 2);
}

TEST_F(AgentReminderTest, AnswersFalseWithoutFullAccessOrAResultAndWritesNothing)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
    };
    // Each case blocks the call in a different way but gets the same answer, a plain false. In the
    // undecided case the user isn't prompted either, which the request counter of 0 confirms.
    const Case cases[] = {
        {"gate off", [this] { setSyncEnabled(false); }},
        {"write-only", [this] { store.setAuthorizationStatus(EventEntityType::reminder, EventAuthorizationStatus::writeOnly); }},
        {"undecided", [this] { store.setAuthorizationStatus(EventEntityType::reminder, EventAuthorizationStatus::notDetermined); }},
        {"denied", [this] { store.setAuthorizationStatus(EventEntityType::reminder, EventAuthorizationStatus::denied); }},
        {"no fetch result", [this] { store.setFetchAnswersNothing(true); }},
    };
    for (const Case& c : cases) {
        c.setUp();
        EXPECT_EQ(awaitTask(write()), ReminderServiceResult<bool>(false)) << c.name;
        EXPECT_TRUE(store.storedReminders().isEmpty()) << c.name;
        EXPECT_EQ(store.requestCount(EventEntityType::reminder), 0) << c.name;
        // Each obstacle is taken away again, so the next case is tested with one obstacle only. An
        // empty QVariant counts as sync being on.
        setSyncEnabled(QVariant());
        store.setAuthorizationStatus(EventEntityType::reminder, EventAuthorizationStatus::fullAccess);
        store.setFetchAnswersNothing(false);
    }
}

TEST_F(AgentReminderTest, GateAndAccessAreCheckedAgainAfterTheFetch)
{
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"gate closed", [this] { setSyncEnabled(false); }},
        {"access withdrawn", [this] { store.setAuthorizationStatus(EventEntityType::reminder, EventAuthorizationStatus::denied); }},
    };
    for (const auto& [name, change] : changes) {
        // QCoro tasks start running when they are called, so write() passes its first checks and
        // then waits at the held fetch. The change falls in that gap, and only a second check
        // after the fetch can notice it.
        store.holdFetches();
        QCoro::Task<ReminderServiceResult<bool>> running = write();
        change();
        store.releaseFetches();
        EXPECT_EQ(awaitTask(std::move(running)), ReminderServiceResult<bool>(false)) << name;
        EXPECT_TRUE(store.storedReminders().isEmpty()) << name;
        setSyncEnabled(QVariant());
        store.setAuthorizationStatus(EventEntityType::reminder, EventAuthorizationStatus::fullAccess);
    }
}

TEST_F(AgentReminderTest, TwoCallsForOneRequestAtOnceWriteOneReminder)
{
    // Held so that both fetches could finish before either save is committed.
    store.holdFetches();
    store.holdCommits();
    // If both calls relied on their fetch alone, each would see no link and save. The third call
    // has a different id and must neither be blocked nor merged: two reminders in total, one of
    // them for the shared request.
    QCoro::Task<ReminderServiceResult<bool>> first = write();
    QCoro::Task<ReminderServiceResult<bool>> second = write();
    QCoro::Task<ReminderServiceResult<bool>> other =
        service.createAgentReminder(QUuid::createUuid(), QStringLiteral("另一个请求"), std::nullopt, std::nullopt);
    store.releaseFetches();
    store.releaseCommits();
    EXPECT_EQ(awaitTask(std::move(first)), ReminderServiceResult<bool>(true));
    EXPECT_EQ(awaitTask(std::move(second)), ReminderServiceResult<bool>(true));
    EXPECT_EQ(awaitTask(std::move(other)), ReminderServiceResult<bool>(true));
    EXPECT_EQ(linked().size(), 1);
    EXPECT_EQ(store.storedReminders().size(), 2);
}

TEST_F(AgentReminderTest, ErrorsOnlyForCancellationAndFailedSaves)
{
    CancellationToken cancelled;
    cancelled.cancel();
    // Nothing has been written for this request yet, so the cancelled call has to report
    // cancellation instead of true or false.
    EXPECT_EQ(awaitTask(write(std::nullopt, cancelled)).error(), ReminderServiceError(ReminderServiceError::Cancelled{}));
    const EventStoreError refused{EventStoreError::Code::readOnly, QStringLiteral("inbox")};
    store.failOperation(FakeEventStore::Operation::save, refused);
    EXPECT_EQ(awaitTask(write()).error(), ReminderServiceError(refused));
    EXPECT_TRUE(store.storedReminders().isEmpty());
    // An already written request answers true even when cancelled.
    store.clearFailures();
    // The failed save left no mark behind: the same request id can be tried again and is written
    // this time.
    EXPECT_EQ(awaitTask(write()), ReminderServiceResult<bool>(true));
    EXPECT_EQ(awaitTask(write(std::nullopt, cancelled)), ReminderServiceResult<bool>(true));
}

} // namespace
} // namespace pinwharf::test
