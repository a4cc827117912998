/*
 * Covers the service's reminder writes: what a created or edited reminder looks like in the store,
 * which error comes back when a write cannot be done, and how commits behave. Tests call the
 * service and then inspect the fake store directly, so a mistake in reading back cannot hide one
 * in writing. Later tests hold or fail commits to check when the write marker is stamped, that a
 * failed batch leaves nothing pending, and that writes wait for one another.
 */
#include "reminders/ReminderServiceTestSupport.h"

#include <gmock/gmock.h>

namespace pinwharf::test {
namespace {

using ::testing::ElementsAre;

ReminderSubtask subtaskTitled(const QString& title, bool done = false)
{
    ReminderSubtask subtask;
    subtask.title = title;
    subtask.isCompleted = done;
    return subtask;
}

// Leaves the step's due date at its default unless one is given.
ReminderStep stepTitled(const QString& title, std::optional<Date> due = std::nullopt)
{
    ReminderStep step;
    step.title = title;
    if (due)
        step.dueDate = *due;
    return step;
}

// An alarm without an absolute date gives an empty entry rather than being left out, so an
// unexpected one still breaks the comparison.
QList<std::optional<Date>> alarmDates(const ReminderItem& item)
{
    QList<std::optional<Date>> dates;
    for (const ReminderAlarm& alarm : item.alarms)
        dates.append(alarm.absoluteDate);
    return dates;
}

class ReminderWritesTest : public ReminderServiceFixture {
protected:
    // Creates through the service but returns what the store holds, so tests see the written
    // fields and not the service's answer. A failed creation is reported and gives an empty item.
    ReminderItem created(const QString& title, std::optional<Date> due = std::nullopt, int priority = 0,
                         ReminderEarlyOffset offset = ReminderEarlyOffset::none, QList<ReminderSubtask> subtasks = {})
    {
        const auto result = awaitTask(service.createReminder(title, std::move(subtasks), due, priority, offset));
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().localizedDescription().toStdString());
        if (!result)
            return {};
        // The sync id handed to the caller must be the one stored, since the caller may keep it.
        EXPECT_EQ(result->syncID, stored(result->id).value_or(ReminderItem()).externalId);
        return stored(result->id).value_or(ReminderItem());
    }

    // Converts a stored item directly, without a fetch through the service.
    ReminderSummary summaryOf(const ReminderItem& item) const { return reminderSummary(item, ZonedCalendar(kShanghai)); }
};

// Creation limits the priority to 0 through 9, for single reminders and batches alike. An edit
// writes the number unchanged, so 12 becomes 9 on creation but stays 12 on update.
TEST_F(ReminderWritesTest, CreatedPriorityIsClampedAndAnEditedOneWrittenAsGiven)
{
    // Pairs of the given priority and the stored one: one above the range, one below it, and two
    // that pass unchanged.
    const std::pair<int, int> cases[] = {{12, 9}, {-3, 0}, {5, 5}, {0, 0}};
    for (const auto& [given, kept] : cases)
        EXPECT_EQ(created(QStringLiteral("p"), std::nullopt, given).priority, kept) << given;

    ReminderSummary edited = summaryOf(created(QStringLiteral("edit me")));
    edited.priority = 12;
    ASSERT_TRUE(awaitTask(service.updateReminder(edited)).has_value());
    EXPECT_EQ(stored(edited.id)->priority, 12);

    const auto batch = awaitTask(service.createReminders(QString(), {[] {
                                                             ReminderStep step = stepTitled(QStringLiteral("step"));
                                                             step.priority = -3;
                                                             return step;
                                                         }()}));
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(stored(batch->first())->priority, 0);
}

// Seconds are cut off, not rounded: 14:30:59.9 is stored as 14:30. Both alarms are computed from
// the cut moment, the one at the due time first, then the early one.
TEST_F(ReminderWritesTest, DueMomentsAreWrittenOnTheirWholeMinuteWithTheEarlyAlarm)
{
    struct Case {
        Date given;
        ReminderEarlyOffset offset;
        QList<std::optional<Date>> alarms;
    };
    const Date minute = wallTime("2025-03-05", 14, 30);
    // Given 14:30:45 and fifteen minutes, the alarms are 14:30:00 and 14:15:00.
    const Case cases[] = {
        {minute, ReminderEarlyOffset::fifteenMinutes, {minute, minute + -900.0}},
        {minute + 45.0, ReminderEarlyOffset::fifteenMinutes, {minute, minute + -900.0}},
        {minute + 59.9, ReminderEarlyOffset::oneDay, {minute, minute + -86400.0}},
        {minute + 45.0, ReminderEarlyOffset::none, {minute}},
    };
    for (const Case& c : cases) {
        const ReminderItem item = created(QStringLiteral("due"), c.given, 0, c.offset);
        EXPECT_EQ(item.due, (DueComponents{QDate(2025, 3, 5), QTime(14, 30)}));
        EXPECT_EQ(alarmDates(item), c.alarms);
        // Reading back needs an exact lead. An early alarm taken from the uncut 14:30:45 would
        // fall on 14:15:45, a lead of 855 s instead of 900, and would read back as no offset.
        EXPECT_EQ(summaryOf(item).earlyReminder, c.offset);
        EXPECT_EQ(summaryOf(item).dueDate, FiniteDate(minute));
    }
    // An offset has nothing to count from without a due date, so no alarm is written.
    const ReminderItem undated = created(QStringLiteral("undated"), std::nullopt, 0, ReminderEarlyOffset::oneHour);
    EXPECT_EQ(undated.due, std::nullopt);
    EXPECT_TRUE(undated.alarms.isEmpty());
}

// Untitled subtasks are dropped. If none is left the notes stay unset, with no bare heading.
TEST_F(ReminderWritesTest, SubtasksBecomeTheChecklistOfTheNewReminder)
{
    const ReminderItem item = created(QStringLiteral("写报告"), std::nullopt, 0, ReminderEarlyOffset::none,
                                      {subtaskTitled(QStringLiteral("  ")), subtaskTitled(QStringLiteral("写提纲")),
                                       subtaskTitled(QString())});
    EXPECT_EQ(item.title, QStringLiteral("写报告"));
    EXPECT_EQ(item.notes, QStringLiteral("子任务：\n☐ 写提纲"));
    // No list was named in the call; the reminder goes to the store's default one.
    EXPECT_EQ(item.calendarId, QStringLiteral("inbox"));
    EXPECT_EQ(created(QStringLiteral("no steps"), std::nullopt, 0, ReminderEarlyOffset::none, {subtaskTitled(QStringLiteral(" "))}).notes,
              std::nullopt);
}

// The first argument is the text the steps were taken from, and it serves as notes for a step that
// has none and whose title says something else.
TEST_F(ReminderWritesTest, BatchWritesOneReminderPerStepInOneCommit)
{
    ReminderStep withNotes = stepTitled(QStringLiteral("带材料"), wallTime("2025-03-06", 9, 0));
    // Trimmed before it is stored, and preferred over the source text.
    withNotes.notes = QStringLiteral(" U 盘 ");
    withNotes.earlyReminder = ReminderEarlyOffset::thirtyMinutes;
    const auto ids = awaitTask(service.createReminders(
        QStringLiteral("明天下午三点交报告"),
        {stepTitled(QStringLiteral("交报告")), stepTitled(QStringLiteral("明天下午三点交报告")), withNotes}));
    ASSERT_TRUE(ids.has_value());
    ASSERT_EQ(ids->size(), 3);
    // Three reminders but a single commit: the batch is written as a unit.
    EXPECT_EQ(store.commitCount(), 1);
    EXPECT_EQ(stored(ids->at(0))->notes, QStringLiteral("明天下午三点交报告"));
    // The title already equals the source text, so repeating it in the notes would add nothing.
    EXPECT_EQ(stored(ids->at(1))->notes, std::nullopt);
    const ReminderItem third = *stored(ids->at(2));
    EXPECT_EQ(third.title, QStringLiteral("带材料"));
    EXPECT_EQ(third.notes, QStringLiteral("U 盘"));
    EXPECT_EQ(summaryOf(third).earlyReminder, ReminderEarlyOffset::thirtyMinutes);

    // No steps: nothing written, still a marked commit.
    clock.advance(10);
    // The clock has moved on by ten seconds, so the marker checked below must come from this empty
    // batch and not from the one before.
    const auto none = awaitTask(service.createReminders(QStringLiteral("x"), {}));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    EXPECT_EQ(store.storedReminders().size(), 3);
    EXPECT_EQ(context->lastEventStoreWriteDate(), clock.now());
}

// Follows one reminder through its changes. Completing stamps the current time and reopening
// clears it.
TEST_F(ReminderWritesTest, CompletionEditAndDeletion)
{
    const ReminderItem item = created(QStringLiteral("买菜"), wallTime("2025-03-05", 18, 0), 5, ReminderEarlyOffset::oneHour);
    // Separates the completion time from the creation time, so the check below cannot pass with
    // the wrong one.
    clock.advance(30);
    ASSERT_TRUE(awaitTask(service.setReminderCompleted(true, item.localId)).has_value());
    EXPECT_TRUE(stored(item.localId)->isCompleted);
    EXPECT_EQ(stored(item.localId)->completionDate, clock.now());
    ASSERT_TRUE(awaitTask(service.setReminderCompleted(false, item.localId)).has_value());
    EXPECT_FALSE(stored(item.localId)->isCompleted);
    EXPECT_EQ(stored(item.localId)->completionDate, std::nullopt);

    // Every alarm goes, also one another app made; completion and list stay.
    ReminderItem withForeignAlarm = *stored(item.localId);
    // Has no absolute date, unlike the alarms the service writes.
    withForeignAlarm.alarms.append(ReminderAlarm{std::nullopt, 2});
    withForeignAlarm.isCompleted = true;
    // Saved and committed on the store itself, standing in for a change made outside the service.
    ASSERT_TRUE(awaitTask(store.saveReminder(withForeignAlarm, true)).has_value());
    ReminderSummary edit = summaryOf(*stored(item.localId));
    // An emptied title is written as empty; the placeholder is for a title that is unset.
    edit.title = QString();
    edit.notes = QString();
    edit.dueDate = std::nullopt;
    ASSERT_TRUE(awaitTask(service.updateReminder(edit)).has_value());
    ReminderItem updated = *stored(item.localId);
    EXPECT_EQ(updated.title, QString());
    // Compares with an empty string, so the notes must be set and empty; an unset value would fail
    // here.
    EXPECT_EQ(updated.notes, QString());
    EXPECT_EQ(updated.due, std::nullopt);
    EXPECT_TRUE(updated.alarms.isEmpty());
    EXPECT_TRUE(updated.isCompleted);
    EXPECT_EQ(updated.calendarId, QStringLiteral("inbox"));

    // Giving the date back restores both alarms, at 08:00 and at 07:55.
    edit.dueDate = wallTime("2025-03-07", 8, 0);
    edit.earlyReminder = ReminderEarlyOffset::fiveMinutes;
    ASSERT_TRUE(awaitTask(service.updateReminder(edit)).has_value());
    EXPECT_EQ(summaryOf(*stored(item.localId)).earlyReminder, ReminderEarlyOffset::fiveMinutes);
    EXPECT_EQ(stored(item.localId)->alarms.size(), 2);

    ASSERT_TRUE(awaitTask(service.deleteReminder(item.localId)).has_value());
    EXPECT_EQ(stored(item.localId), std::nullopt);
}

// Each of the four changes has to look up its reminder first. A deleted id and the id of an event
// get the same answer, and neither leads to a commit.
TEST_F(ReminderWritesTest, ChangesToAReminderThatIsGoneOrAnEventFailWithNotFound)
{
    // Lives in the same store as the reminders, so its id is a real one, just of the wrong kind.
    EventItem event = EventStore::newEvent(EventCalendar{QStringLiteral("work")});
    event.start = clock.now();
    event.end = clock.now() + 3600;
    const QString eventID = store.addEvent(event).localId;
    const QString deleted = created(QStringLiteral("deleted elsewhere")).localId;
    ASSERT_TRUE(awaitTask(store.removeReminder(deleted, true)).has_value());
    // Taken after the setup, whose own commits must not count.
    const int commits = store.commitCount();
    for (const QString& id : {deleted, eventID}) {
        ReminderSummary summary;
        summary.id = id;
        const ReminderServiceError notFound = ReminderAccessError::reminderNotFound;
        EXPECT_EQ(awaitTask(service.updateReminderNotes(id, {subtaskTitled(QStringLiteral("a"))})).error(), notFound);
        EXPECT_EQ(awaitTask(service.setReminderCompleted(true, id)).error(), notFound);
        EXPECT_EQ(awaitTask(service.updateReminder(summary)).error(), notFound);
        EXPECT_EQ(awaitTask(service.deleteReminder(id)).error(), notFound);
    }
    EXPECT_EQ(store.commitCount(), commits);
}

// The three ways of creating a reminder need a default list and must fail before they write.
TEST_F(ReminderWritesTest, WithoutADefaultListNothingIsWritten)
{
    store.setDefaultCalendar(EventEntityType::reminder, std::nullopt);
    const ReminderServiceError noList = ReminderAccessError::noReminderList;
    EXPECT_EQ(awaitTask(service.createReminder(QStringLiteral("a"), {}, std::nullopt, 0, {})).error(), noList);
    EXPECT_EQ(awaitTask(service.createReminders(QStringLiteral("a"), {stepTitled(QStringLiteral("b"))})).error(), noList);
    EXPECT_EQ(awaitTask(service.createAgentReminder(QUuid::createUuid(), QStringLiteral("a"), std::nullopt, std::nullopt)).error(),
              noList);
    EXPECT_TRUE(store.storedReminders().isEmpty());
    // The marker is stamped ahead of a commit, so an unset one shows that none of the calls got
    // that far.
    EXPECT_EQ(context->lastEventStoreWriteDate(), std::nullopt);
}

// The marker lets the app know when it last wrote reminders itself. The first stamp has to be
// there before the commit goes out, and the second covers the time the commit took.
TEST_F(ReminderWritesTest, TheMarkerIsStampedRightBeforeEachReminderCommitAndAgainAfterIt)
{
    const QString id = created(QStringLiteral("existing")).localId;
    ReminderSummary summary = summaryOf(*stored(id));
    // The entries run in this order on one store. Several use the same reminder, so the deletion
    // has to stay last. The closures hold captures that their coroutines read while running, so
    // this vector must outlive the tasks.
    const std::vector<std::pair<const char*, std::function<QCoro::Task<bool>()>>> writes = {
        {"createReminder", [this]() -> QCoro::Task<bool> {
             auto writing = service.createReminder(QStringLiteral("n"), {}, std::nullopt, 0, {});
             auto r = co_await writing;
             co_return r.has_value();
         }},
        {"createReminders", [this]() -> QCoro::Task<bool> {
             auto writing = service.createReminders(QString(), {stepTitled(QStringLiteral("s"))});
             auto r = co_await writing;
             co_return r.has_value();
         }},
        {"updateReminderNotes", [this, id]() -> QCoro::Task<bool> {
             auto writing = service.updateReminderNotes(id, {subtaskTitled(QStringLiteral("a"))});
             auto r = co_await writing;
             co_return r.has_value();
         }},
        {"setReminderCompleted", [this, id]() -> QCoro::Task<bool> {
             auto writing = service.setReminderCompleted(true, id);
             auto r = co_await writing;
             co_return r.has_value();
         }},
        {"updateReminder", [this, summary]() -> QCoro::Task<bool> {
             auto writing = service.updateReminder(summary);
             auto r = co_await writing;
             co_return r.has_value();
         }},
        {"createAgentReminder", [this]() -> QCoro::Task<bool> {
             auto writing = service.createAgentReminder(QUuid::createUuid(), QStringLiteral("g"), std::nullopt, std::nullopt);
             auto r = co_await writing;
             // Both an error and an answer of false count as failure here; the other entries just
             // need a value.
             co_return r.value_or(false);
         }},
        {"deleteReminder", [this, id]() -> QCoro::Task<bool> {
             auto writing = service.deleteReminder(id);
             auto r = co_await writing;
             co_return r.has_value();
         }},
    };
    // Example with the clock at T: the write starts and stops at the held commit with the marker
    // at T. The clock moves to T + 2, the commit is released, and the marker must then read T + 2.
    for (const auto& [name, write] : writes) {
        // Moves well past the stamp of the previous entry, so that a write that fails to stamp is
        // noticed.
        clock.advance(100);
        const Date before = clock.now();
        store.holdCommits();
        // The task runs up to the held commit without being awaited, which is what makes the first
        // stamp visible on the next line.
        QCoro::Task<bool> running = write();
        EXPECT_EQ(context->lastEventStoreWriteDate(), before) << name;
        clock.advance(2);
        store.releaseCommits();
        EXPECT_TRUE(awaitTask(std::move(running))) << name;
        EXPECT_EQ(context->lastEventStoreWriteDate(), before + 2.0) << name;
    }

    // A failed commit leaves the first stamp.
    clock.advance(100);
    const Date failedAt = clock.now();
    // Makes the commit itself fail, after the reminder has been saved and the first stamp set.
    store.failOperation(FakeEventStore::Operation::commit, EventStoreError{EventStoreError::Code::writeFailed, QStringLiteral("disk")});
    const auto failed = awaitTask(service.createReminder(QStringLiteral("x"), {}, std::nullopt, 0, {}));
    EXPECT_EQ(failed.error(), ReminderServiceError(EventStoreError{EventStoreError::Code::writeFailed, QStringLiteral("disk")}));
    clock.advance(5);
    EXPECT_EQ(context->lastEventStoreWriteDate(), failedAt);
}

// Saves stay pending in the store until a commit. A batch that fails must drop them, or the next
// successful write would commit its leftovers too.
TEST_F(ReminderWritesTest, AFailedBatchLeavesNothingForALaterWriteToCommit)
{
    const EventStoreError full{EventStoreError::Code::writeFailed, QStringLiteral("disk full")};
    // The second save fails, then the commit.
    const std::pair<FakeEventStore::Operation, int> failing[] = {{FakeEventStore::Operation::save, 1},
                                                                 {FakeEventStore::Operation::commit, 0}};
    QStringList expected;
    for (const auto& [operation, succeeding] : failing) {
        store.failOperation(operation, full, succeeding);
        const auto batch = awaitTask(service.createReminders(
            QString(), {stepTitled(QStringLiteral("one")), stepTitled(QStringLiteral("two")), stepTitled(QStringLiteral("three"))}));
        EXPECT_EQ(batch.error(), ReminderServiceError(full));
        // Needed so that the following creation can succeed and commit.
        store.clearFailures();
        const QString later = QStringLiteral("later %1").arg(expected.size());
        created(later);
        expected.append(later);
        QStringList titles;
        for (const ReminderItem& item : store.storedReminders())
            titles.append(item.title.value_or(QString()));
        // After the first round the store holds "later 0", after the second "later 0" and "later
        // 1"; a title from a batch would show up here.
        EXPECT_EQ(titles, expected);
    }
}

// Writes share the store's pending changes, so they must run one after another. Otherwise the
// second batch's failure would discard what the first has saved but not yet committed.
TEST_F(ReminderWritesTest, AWriteWaitsUntilTheBatchBeforeItHasCommitted)
{
    // Stops the first batch at its commit, with a1 and a2 saved but still pending.
    store.holdCommits();
    QCoro::Task<ReminderServiceResult<QStringList>> first =
        service.createReminders(QString(), {stepTitled(QStringLiteral("a1")), stepTitled(QStringLiteral("a2"))});
    // Set after the first batch has done its saves, so the count applies to the second: b1 is
    // saved and b2 fails.
    store.failOperation(FakeEventStore::Operation::save, EventStoreError{EventStoreError::Code::writeFailed, {}}, 1);
    QCoro::Task<ReminderServiceResult<QStringList>> second =
        service.createReminders(QString(), {stepTitled(QStringLiteral("b1")), stepTitled(QStringLiteral("b2"))});
    // The second batch has not touched the store while the first one's commit runs: its failing save and the
    // reset after it come later.
    EXPECT_FALSE(second.isReady());
    store.releaseCommits();
    EXPECT_TRUE(awaitTask(std::move(first)).has_value());
    EXPECT_FALSE(awaitTask(std::move(second)).has_value());
    QStringList titles;
    for (const ReminderItem& item : store.storedReminders())
        titles.append(item.title.value_or(QString()));
    // The first batch is complete, and b1 was dropped when b2 failed.
    EXPECT_THAT(titles, ElementsAre(QStringLiteral("a1"), QStringLiteral("a2")));
}

// The service reads the current notes, swaps the checklist block and writes the result back, so
// text around the block has to survive each rewrite.
TEST_F(ReminderWritesTest, RewritingTheChecklistKeepsTheUsersNotes)
{
    ReminderItem item;
    item.calendarId = QStringLiteral("inbox");
    item.title = QStringLiteral("带备注");
    item.notes = QStringLiteral("子任务：\n☐ a\n\n我的备注");
    // Put into the store directly, because these notes already mix a checklist with text of the
    // user's own.
    const QString id = store.addReminder(item).localId;
    ASSERT_TRUE(awaitTask(service.updateReminderNotes(id, {subtaskTitled(QStringLiteral("a"), true)})).has_value());
    EXPECT_EQ(stored(id)->notes, QStringLiteral("子任务：\n☑ a\n\n我的备注"));
    // An empty list of subtasks removes the block and the blank line after it, leaving the user's
    // text.
    ASSERT_TRUE(awaitTask(service.updateReminderNotes(id, {})).has_value());
    EXPECT_EQ(stored(id)->notes, QStringLiteral("我的备注"));

    // Write-only access is enough for it.
    store.setAuthorizationStatus(EventEntityType::reminder, EventAuthorizationStatus::writeOnly);
    ASSERT_TRUE(awaitTask(service.updateReminderNotes(id, {subtaskTitled(QStringLiteral("b"))})).has_value());
    // The notes no longer had a block, so the new one goes first, with a blank line before the
    // user's text.
    EXPECT_EQ(stored(id)->notes, QStringLiteral("子任务：\n☐ b\n\n我的备注"));
}

} // namespace
} // namespace pinwharf::test
