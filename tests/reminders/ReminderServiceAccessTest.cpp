/*
 * Checks who may use the reminder service, and with which answer it refuses. Two hurdles are
 * covered: the app's own sync setting, which applies to reminders only, and the system permission,
 * which is held separately for reminders and calendar events. The tests set both on the fixture's
 * fake store, run service calls to completion, and compare the error or its absence; counters on
 * the store show whether the user would have been asked. The last test pins the language of the
 * error texts.
 */
#include "reminders/ReminderServiceTestSupport.h"

#include "platform/AppLanguage.h"

namespace pinwharf::test {
namespace {

using Status = EventAuthorizationStatus;
using Outcome = std::optional<ReminderServiceError>;

// Reduces results of different types to one comparable form: the error, or nullopt for success.
// The payload is dropped, so even a successful value of false counts as success.
template <class T>
Outcome outcomeOf(QCoro::Task<ReminderServiceResult<T>>&& task)
{
    const ReminderServiceResult<T> result = awaitTask(std::move(task));
    if (result)
        return std::nullopt;
    return result.error();
}

class ReminderAccessTest : public ReminderServiceFixture {
protected:
    /// Every reminder operation that goes through the reminder check, by name.
    std::vector<std::pair<const char*, std::function<Outcome()>>> reminderOperations()
    {
        // A real reminder is stored so that the calls taking an id have something to act on, and a
        // refusal can only come from the access check. Callers should take their snapshot of the
        // store after this call, since it adds an entry.
        const QString id = addReminder(QStringLiteral("已有")).localId;
        ReminderSummary summary;
        summary.id = id;
        // Nothing runs until a caller invokes an entry. id and summary are captured by value
        // because the functions outlive these locals.
        return {
            {"fetchReminderLists", [this] { return outcomeOf(service.fetchReminderLists()); }},
            {"createReminder", [this] { return outcomeOf(service.createReminder(QStringLiteral("t"), {}, std::nullopt, 0, {})); }},
            {"createReminders", [this] { return outcomeOf(service.createReminders(QStringLiteral("s"), {ReminderStep()})); }},
            {"updateReminderNotes", [this, id] { return outcomeOf(service.updateReminderNotes(id, {})); }},
            {"setReminderCompleted", [this, id] { return outcomeOf(service.setReminderCompleted(true, id)); }},
            {"updateReminder", [this, summary] { return outcomeOf(service.updateReminder(summary)); }},
            {"deleteReminder", [this, id] { return outcomeOf(service.deleteReminder(id)); }},
        };
    }
};

TEST_F(ReminderAccessTest, ClosedGateRefusesEveryReminderOperationBeforeTheStoreIsAsked)
{
    setSyncEnabled(false);
    const auto operations = reminderOperations();
    // Taken after reminderOperations(), which has itself added a reminder. Taken earlier, the
    // comparison below would fail for that reason alone.
    const auto before = store.storedReminders();
    for (const auto& [name, run] : operations)
        EXPECT_EQ(run(), Outcome(ReminderAccessError::syncDisabled)) << name;
    // The agent call reports a closed gate as a successful result of false, unlike the operations
    // above, which return the error.
    EXPECT_EQ(awaitTask(service.createAgentReminder(QUuid::createUuid(), QStringLiteral("a"), std::nullopt, std::nullopt)),
              ReminderServiceResult<bool>(false));
    // This has to come before the calendar fetch below, which does need a store. A null here shows
    // that no refused call made the context create one.
    EXPECT_EQ(context->existingEventStore(), nullptr);
    EXPECT_EQ(store.storedReminders(), before);

    // The calendar side never reads the gate.
    const auto calendars = awaitTask(service.fetchEventCalendars());
    ASSERT_TRUE(calendars.has_value());
    EXPECT_EQ(calendars->size(), 1);
}

TEST_F(ReminderAccessTest, GateReadsStoredValuesAsSettingsBooleans)
{
    // A setting that was never stored counts as on. Text is read as a boolean, so "no" closes the
    // gate even though it is a non-empty string, and a stored 0 closes it too.
    const std::pair<QVariant, bool> cases[] = {
        {QVariant(), true},
        {QVariant(false), false},
        {QVariant(QStringLiteral("yes")), true},
        {QVariant(QStringLiteral("no")), false},
        {QVariant(qint64(0)), false},
    };
    for (const auto& [stored, open] : cases) {
        setSyncEnabled(stored);
        EXPECT_EQ(context->isReminderSyncEnabled(), open) << stored.toString().toStdString();
        // Full access is in place here, so the gate alone decides the outcome.
        EXPECT_EQ(outcomeOf(service.ensureReminderAccess(false)),
                  open ? Outcome() : Outcome(ReminderAccessError::syncDisabled));
    }
}

TEST_F(ReminderAccessTest, StatusesMapToResultsWithoutAsking)
{
    struct Case {
        Status status;
        Outcome reminderWrite, reminderRead, calendarWrite, calendarRead;
    };
    // Write-only is the one status where the argument matters: it passes when false is given and
    // fails with a read-specific error when true is given. Restricted and denied give the same
    // answers, but reminders and calendars each have their own error.
    const Case cases[] = {
        {Status::fullAccess, {}, {}, {}, {}},
        {Status::writeOnly, {}, ReminderAccessError::readAccessRequired, {}, ReminderAccessError::calendarReadAccessRequired},
        {Status::restricted, ReminderAccessError::denied, ReminderAccessError::denied, ReminderAccessError::calendarDenied,
         ReminderAccessError::calendarDenied},
        {Status::denied, ReminderAccessError::denied, ReminderAccessError::denied, ReminderAccessError::calendarDenied,
         ReminderAccessError::calendarDenied},
    };
    for (const Case& c : cases) {
        store.setAuthorizationStatus(EventEntityType::reminder, c.status);
        store.setAuthorizationStatus(EventEntityType::event, c.status);
        EXPECT_EQ(outcomeOf(service.ensureReminderAccess(false)), c.reminderWrite);
        EXPECT_EQ(outcomeOf(service.ensureReminderAccess(true)), c.reminderRead);
        EXPECT_EQ(outcomeOf(service.ensureCalendarAccess(false)), c.calendarWrite);
        EXPECT_EQ(outcomeOf(service.ensureCalendarAccess(true)), c.calendarRead);
    }
    // These four statuses are already decided, so none of the sixteen checks may prompt the user.
    EXPECT_EQ(store.requestCount(EventEntityType::reminder), 0);
    EXPECT_EQ(store.requestCount(EventEntityType::event), 0);
}

TEST_F(ReminderAccessTest, WriteOnlyRemindersCanBeWrittenButNotListed)
{
    store.setAuthorizationStatus(EventEntityType::reminder, Status::writeOnly);
    // Listing needs to read, so it is refused, while creating a reminder with the same permission
    // goes through and really lands in the store.
    EXPECT_EQ(outcomeOf(service.fetchReminderLists()), Outcome(ReminderAccessError::readAccessRequired));
    EXPECT_EQ(outcomeOf(service.createReminder(QStringLiteral("写入"), {}, std::nullopt, 0, {})), Outcome());
    EXPECT_EQ(store.storedReminders().size(), 1);

    store.setAuthorizationStatus(EventEntityType::event, Status::writeOnly);
    EXPECT_EQ(outcomeOf(service.fetchEventCalendars()), Outcome(ReminderAccessError::calendarReadAccessRequired));
    EXPECT_EQ(outcomeOf(service.fetchCalendarEvents(Date(0), wednesdayMorning(), std::nullopt)),
              Outcome(ReminderAccessError::calendarReadAccessRequired));
}

TEST_F(ReminderAccessTest, UndecidedAccessIsRequestedOnceAndItsAnswerKept)
{
    // A request that breaks down is not the same as a refusal: the store's error has to come
    // through unchanged instead of turning into denied.
    const EventStoreError failed{EventStoreError::Code::requestFailed, QStringLiteral("portal")};
    struct Case {
        EventStoreResult<bool> answer;
        Outcome reminders;
        Outcome calendars;
    };
    const Case cases[] = {
        {true, {}, {}},
        {false, ReminderAccessError::denied, ReminderAccessError::calendarDenied},
        {std::unexpected(failed), failed, failed},
    };
    for (const Case& c : cases) {
        // The answer is prepared before the status goes back to undecided, so the next service
        // call finds both in place.
        store.setRequestAnswer(EventEntityType::reminder, c.answer);
        store.setRequestAnswer(EventEntityType::event, c.answer);
        store.setAuthorizationStatus(EventEntityType::reminder, Status::notDetermined);
        store.setAuthorizationStatus(EventEntityType::event, Status::notDetermined);
        // The counters keep running across the cases, so each case compares with its own starting
        // value.
        const int remindersAsked = store.requestCount(EventEntityType::reminder);
        const int eventsAsked = store.requestCount(EventEntityType::event);

        EXPECT_EQ(outcomeOf(service.fetchReminderLists()), c.reminders);
        EXPECT_EQ(outcomeOf(service.fetchEventCalendars()), c.calendars);
        EXPECT_EQ(store.requestCount(EventEntityType::reminder), remindersAsked + 1);
        EXPECT_EQ(store.requestCount(EventEntityType::event), eventsAsked + 1);
        // Two questions in one: did the request succeed, and was the answer yes. The dereference
        // is valid only after the first.
        if (c.answer && *c.answer) {
            // Granted once is granted: the next read asks nothing.
            EXPECT_EQ(outcomeOf(service.fetchReminderLists()), Outcome());
            EXPECT_EQ(store.requestCount(EventEntityType::reminder), remindersAsked + 1);
        }
    }
}

TEST_F(ReminderAccessTest, AnUndecidedCalendarCheckAsksForWriteOnlyAccessWhenWriting)
{
    // The status has to be reset between the two halves. After the first grant it is write-only,
    // and the second check would then be refused for lack of read access without asking again.
    store.setAuthorizationStatus(EventEntityType::event, Status::notDetermined);
    EXPECT_EQ(outcomeOf(service.ensureCalendarAccess(false)), Outcome());
    // Only as much access is requested as the call needs: write-only for a write, full access for
    // a read.
    EXPECT_EQ(store.authorizationStatus(EventEntityType::event), Status::writeOnly);
    store.setAuthorizationStatus(EventEntityType::event, Status::notDetermined);
    EXPECT_EQ(outcomeOf(service.ensureCalendarAccess(true)), Outcome());
    EXPECT_EQ(store.authorizationStatus(EventEntityType::event), Status::fullAccess);
}

TEST(ReminderAccessErrorText, OnlyTheSyncGateFollowsTheAppLanguage)
{
    IsolatedHome home;
    // The language is set to English, yet the two errors after the sync message are still expected
    // in Chinese. That contrast is what shows that they don't follow the setting.
    UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("en"));
    EXPECT_EQ(localizedDescription(ReminderAccessError::syncDisabled),
              QStringLiteral("Reminder sync is off. Turn it on in Settings first."));
    EXPECT_EQ(localizedDescription(ReminderAccessError::denied), QStringLiteral("需要授权访问提醒事项。"));
    EXPECT_EQ(localizedDescription(ReminderAccessError::noEventCalendar), QStringLiteral("没有找到可用的日历。"));
    UserDefaults::standard().setValue(QStringLiteral("Pinwharf.appLanguage"), QStringLiteral("zh-Hans"));
    EXPECT_EQ(localizedDescription(ReminderAccessError::syncDisabled), QStringLiteral("待办同步已关闭，请先在设置中开启。"));
    // The store's own errors keep their texts.
    const EventStoreError storeError{EventStoreError::Code::readOnly, QStringLiteral("inbox")};
    // Wrapping a store error in a service error must not change its wording.
    EXPECT_EQ(ReminderServiceError(storeError).localizedDescription(), storeError.localizedDescription());
}

} // namespace
} // namespace pinwharf::test
