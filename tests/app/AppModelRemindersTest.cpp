// The app model's reminder operations over the real reminder service (on the fake event store), the real
// focus-timer and subtask stores, and a manual clock.

#include "app/AppModelFixture.h"

#include "ai/RecordingGate.h"

#include "platform/FakeEventStore.h"
#include "platform/VdirEventStore.h"
#include "reminders/ReminderConversions.h"
#include "reminders/ReminderServiceContext.h"
#include "reminders/ReminderSubtaskStore.h"
#include "reminders/ReminderTestSupport.h"
#include "reminders/ReminderTimerStore.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <future>

namespace pinwharf::test {
namespace {

// The service context, the timer store and the summary conversions all get this one calendar, so a
// due date broken into components and put together again comes back as the same instant.
const ZonedCalendar kZone(kShanghai);

// Tests prepare data through `events`, act through the model that open() returns, and read the
// outcome back from `events`, the stores and the toasts. The constructor wires no model yet, so a
// test can still swap the context or the actions before it calls open().
class ReminderModelTest : public AppModelFixture {
protected:
    // Sets up two calendars with opposite permissions: "inbox" refuses events and "work" refuses
    // reminders. An item in the wrong one of the two would therefore show that the service picked
    // a calendar without looking at what it allows.
    ReminderModelTest()
    {
        auto fake = std::make_unique<pinwharf::FakeEventStore>();
        // The raw pointer is taken before ownership moves on, first into `pendingStore` and later
        // into the context. The object itself stays where it is, so `events` is good for as long
        // as its current owner lives.
        events = fake.get();
        EventCalendar list{u"inbox"_qs, u"提醒"_qs, {0.1, 0.2, 0.3}};
        list.allowsEvents = false;
        events->addCalendar(list);
        EventCalendar work{u"work"_qs, u"Work"_qs, {1.0, 0.5, 0.0}};
        work.allowsReminders = false;
        events->addCalendar(work);
        pendingStore = std::move(fake);
        // The store factory can deliver once: moving out of `pendingStore` leaves it empty, and a
        // second call would return null. A test that needs another kind of store replaces the
        // whole context.
        reminderContext = std::make_shared<ReminderServiceContext>(
            clock, defaults, [] { return kZone; },
            [this]() -> std::unique_ptr<EventStore> { return std::move(pendingStore); });
    }
    ~ReminderModelTest() override
    {
        // The timer and subtask stores are members of this class, so they are destroyed before the
        // base fixture's members. Dropping the model here keeps it from outliving the stores it
        // works on, and the event turn that follows lets queued work end while they still exist.
        model.reset();
        QCoreApplication::processEvents();
    }

    /// The model with the real reminder wiring; `timerReader` reads the timers' file (default: the disk).
    AppModel& open(ArchiveFileReader timerReader = {})
    {
        // Both stores must exist before makeReminderStores() gets them, and the whole wiring must
        // be in place before makeModel() builds a model on it.
        timers = makeTimerStore(std::move(timerReader));
        ReminderSubtaskStore::Environment subtaskEnv;
        subtaskEnv.clock = &clock;
        subtaskEnv.dataFolder = storeFolder.path();
        subtasks = std::make_unique<ReminderSubtaskStore>(std::move(subtaskEnv));
        realReminderStores = makeReminderStores(*timers, *subtasks);
        // A test may put its own actions here before open(), as the calendar folder test does with
        // its counter; the default is made just for an empty slot.
        if (!realReminderActions)
            realReminderActions = std::make_shared<ReminderActions>();
        realEventStore = makeEventStoreAccess(reminderContext);
        realReminderWriter = makeReminderWriter(reminderContext);
        AppModel& m = makeModel();
        // Open() awaits the subtasks' load but asks for no timer load. The first timer operation
        // of a test can thus be the one that meets an unfinished load.
        run(subtasks->loadFromDiskIfNeeded());
        return m;
    }

    // Every store made here points at the same folder, so a second one reads what the first has
    // written. That is how a restart of the app is played through without a second process.
    std::unique_ptr<ReminderTimerStore> makeTimerStore(ArchiveFileReader reader = {})
    {
        ReminderTimerStore::Environment env;
        env.clock = &clock;
        env.dataFolder = storeFolder.path();
        env.calendar = kZone;
        env.fileReader = std::move(reader);
        return std::make_unique<ReminderTimerStore>(std::move(env));
    }

    // Blocks the test in a nested event loop until the task has finished. A task that waits for a
    // held fetch or commit would never let it return, so such tests use start() and settle()
    // instead.
    template <class T>
    T run(QCoro::Task<T>&& task)
    {
        return QCoro::waitFor(std::move(task));
    }
    void run(QCoro::Task<void>&& task) { QCoro::waitFor(std::move(task)); }

    // Writes the switch straight into the defaults and goes round the model's
    // setReminderSyncEnabled(). Tests use it to change the setting behind an operation that is
    // already running.
    void setSync(bool on) { defaults.setValue(ReminderServiceContext::reminderSyncKey, on); }

    // Puts the reminder into the fake store behind the model's back; the model's lists show it
    // after their next refresh. Use the returned item and not a copy made beforehand, since
    // stored() looks reminders up by the `localId` found there. Empty notes are left unset and not
    // stored as an empty string.
    ReminderItem addReminder(const QString& title, std::optional<Date> due = std::nullopt,
                             const QString& notes = {})
    {
        ReminderItem item;
        item.calendarId = u"inbox"_qs;
        item.title = title;
        if (!notes.isEmpty())
            item.notes = notes;
        if (due)
            item.due = DueComponents::at(*due, kZone);
        return events->addReminder(item);
    }
    [[nodiscard]] ReminderSummary summaryOf(const ReminderItem& item) const { return reminderSummary(item, kZone); }
    // Gives a copy of the reminder as the store has it at this moment, or nothing once it has been
    // deleted. Call it again after a write: a copy taken earlier does not change.
    [[nodiscard]] std::optional<ReminderItem> stored(const QString& id) const
    {
        for (const ReminderItem& item : events->storedReminders())
            if (item.localId == id)
                return item;
        return std::nullopt;
    }
    // An empty string stands for "no toast is showing", so a comparison with an expected message
    // fails cleanly instead of reading an empty optional.
    [[nodiscard]] QString lastToast() const { return toasts.currentMessage().value_or(QString()); }

    // Builds steps without due dates; a test that needs dates sets them on the result. The titles
    // are read as UTF-8, which the Chinese literals depend on.
    static QList<ReminderStep> steps(std::initializer_list<std::pair<const char*, bool>> titles)
    {
        QList<ReminderStep> list;
        for (const auto& [title, selected] : titles) {
            ReminderStep step;
            step.title = QString::fromUtf8(title);
            step.isSelected = selected;
            list.append(step);
        }
        return list;
    }

    // Owns the fake store from the constructor until the context's factory first asks for it, and
    // is empty after that.
    std::unique_ptr<EventStore> pendingStore;
    pinwharf::FakeEventStore* events = nullptr;
    // Declared before the two stores because members are destroyed in reverse order: the stores go
    // first, and the folder with their files is removed after them.
    QTemporaryDir storeFolder;
    std::unique_ptr<ReminderTimerStore> timers;
    std::unique_ptr<ReminderSubtaskStore> subtasks;
};

// ---- Refresh ------------------------------------------------------------------------------------------------

TEST_F(ReminderModelTest, UnforcedRefreshesAreThrottledForcedOnesAlwaysFetch)
{
    AppModel& m = open();
    // The clock stands at 14:00 in Shanghai, so one hour ahead is 15:00 on the same day and the
    // reminder belongs in today's list as well as in the full one.
    addReminder(u"交报告"_qs, clock.now() + 3600);
    run(m.refreshReminders(false));
    ASSERT_EQ(events->fetchCount(), 1);
    ASSERT_EQ(m.allReminders().size(), 1);
    EXPECT_EQ(m.todayReminders().size(), 1);
    EXPECT_EQ(m.cumulativeReminderCount(), 1);

    // Ten seconds after the fetch an unforced call is still too early and the count stays at 1.
    // Another ten seconds later the forced call fetches without regard to the interval.
    clock.advance(10);
    run(m.refreshReminders(false));
    EXPECT_EQ(events->fetchCount(), 1);
    clock.advance(10);
    run(m.refreshReminders(true));
    EXPECT_EQ(events->fetchCount(), 2);

    // A last refresh in the future (the clock went back) still counts as recent.
    m.setLastReminderRefreshDate(clock.now() + 600);
    // The recorded date was 600 s ahead, so after these 60 s it still lies 540 s in the future.
    // The negative age must not be taken for a long pause.
    clock.advance(60);
    run(m.refreshReminders(false));
    EXPECT_EQ(events->fetchCount(), 2);
}

// Callers that arrive during a pass share its work: a forced call raises a flag, the running pass
// sees the flag when it ends and goes round once more, and the callers finish together.
TEST_F(ReminderModelTest, AForcedCallDuringTheFirstPassMakesExactlyOneMorePass)
{
    AppModel& m = open();
    addReminder(u"交报告"_qs);
    events->holdFetches();
    // With fetches held, start() leaves this call suspended in the middle of its first pass, which
    // run() could not do.
    const auto first = start(m.refreshReminders(true));
    settle();
    ASSERT_EQ(events->fetchCount(), 1);
    const auto second = start(m.refreshReminders(true));
    settle();
    // The second call has started no fetch of its own; the raised flag is the one trace it leaves
    // for the running pass.
    EXPECT_TRUE(m.needsReminderRefresh());

    // The first pass publishes the reminder; the second pass's fetch is then held.
    auto holdOnce = std::make_shared<QMetaObject::Connection>();
    *holdOnce = QObject::connect(&m, &AppModel::stateChanged, [this, holdOnce] {
        events->holdFetches();
        // Without the disconnect, a later state change would hold fetches again and the passes
        // could not end. The handle lives in a shared pointer because the lambda needs the
        // connection that connect() returns after the lambda has been made.
        QObject::disconnect(*holdOnce);
    });
    events->releaseFetches();
    settle();
    ASSERT_EQ(events->fetchCount(), 2);
    // The first caller is not done after its own pass, because it also carries out the extra one
    // that the second caller asked for.
    EXPECT_FALSE(*first);
    // A third forced call now comes in during the extra pass. It waits for that pass and adds
    // none, so the count stays at 2 after the release.
    const auto third = start(m.refreshReminders(true));
    settle();
    events->releaseFetches();
    settle();
    EXPECT_EQ(events->fetchCount(), 2);
    EXPECT_TRUE(*first && *second && *third);
    EXPECT_FALSE(m.isRefreshingReminders());
}

TEST_F(ReminderModelTest, TheSyncSwitchEmptiesAtOnceAndRefetchesPastTheThrottle)
{
    AppModel& m = open();
    addReminder(u"交报告"_qs, clock.now() + 3600);
    run(m.refreshReminders(false));
    ASSERT_EQ(m.cumulativeReminderCount(), 1);

    // Turning sync off writes the default and empties the lists before any further fetch, so no
    // reminders stay visible that the user has just switched off.
    run(m.setReminderSyncEnabled(false));
    EXPECT_EQ(defaults.boolValue(ReminderServiceContext::reminderSyncKey), false);
    EXPECT_TRUE(m.todayReminders().isEmpty());
    EXPECT_TRUE(m.allReminders().isEmpty());
    EXPECT_EQ(m.cumulativeReminderCount(), 0);

    // Five seconds are well inside the throttle interval, in which the first test saw an unforced
    // call skipped after ten. The second fetch shows that switching on is not held back by it.
    clock.advance(5);
    run(m.setReminderSyncEnabled(true));
    EXPECT_EQ(defaults.boolValue(ReminderServiceContext::reminderSyncKey), true);
    EXPECT_EQ(events->fetchCount(), 2);
    EXPECT_EQ(m.allReminders().size(), 1);
}

// The switch has to be read again after the fetch returns. A check made just at the start of the
// pass would publish the fetched reminders although sync has been turned off meanwhile.
TEST_F(ReminderModelTest, SyncTurnedOffDuringAFetchEmptiesTheListsInsteadOfPublishing)
{
    AppModel& m = open();
    addReminder(u"交报告"_qs);
    run(m.refreshReminders(true));
    ASSERT_EQ(m.allReminders().size(), 1);
    // This second reminder makes the held fetch differ from the lists on show, so publishing its
    // result would be a real change.
    addReminder(u"第二条"_qs);
    events->holdFetches();
    const auto done = start(m.refreshReminders(true));
    settle();
    setSync(false);
    events->releaseFetches();
    settle();
    ASSERT_TRUE(*done);
    EXPECT_TRUE(m.allReminders().isEmpty());
    EXPECT_EQ(m.cumulativeReminderCount(), 0);
    EXPECT_FALSE(m.isFetchingRemindersFromEventStore());
}

TEST_F(ReminderModelTest, AFailedFetchToastsAndKeepsTheThrottleDateAndTheLists)
{
    AppModel& m = open();
    addReminder(u"交报告"_qs);
    run(m.refreshReminders(true));
    const auto lastGood = m.lastReminderRefreshDate();
    ASSERT_TRUE(lastGood);
    // Forty seconds are enough for an unforced refresh to try again; the toast below shows that it
    // got as far as asking the store.
    clock.advance(40);
    events->setAuthorizationStatus(EventEntityType::reminder, EventAuthorizationStatus::denied);
    run(m.refreshReminders(false));
    EXPECT_EQ(lastToast(), u"刷新提醒事项失败：需要授权访问提醒事项。"_qs);
    // The date remains that of the last successful fetch, so a failed attempt does not begin a new
    // throttle interval. The list stays too, since old reminders serve the user better than an
    // empty page.
    EXPECT_EQ(m.lastReminderRefreshDate(), lastGood);
    EXPECT_EQ(m.allReminders().size(), 1);
    EXPECT_FALSE(m.isFetchingRemindersFromEventStore());
}

TEST_F(ReminderModelTest, AnUnchangedFetchWakesNobodyAndVanishedRemindersLoseTheirSubtasks)
{
    AppModel& m = open();
    const ReminderItem kept = addReminder(u"交报告"_qs);
    run(m.refreshReminders(true));
    int changes = 0;
    // Counting starts after the first refresh has published its reminder, so a signal counted here
    // could come just from the second fetch, which brings the same data.
    QObject::connect(&m, &AppModel::stateChanged, [&] { ++changes; });
    run(m.refreshReminders(true));
    EXPECT_EQ(changes, 0);

    // One group belongs to a reminder that the store lists, the other to the id "gone", which it
    // does not. The next refresh must tell the two apart by their sync ids.
    subtasks->setSubtasks({ReminderSubtask{QUuid::createUuid(), u"一"_qs, false}}, summaryOf(kept).syncID);
    subtasks->setSubtasks({ReminderSubtask{QUuid::createUuid(), u"二"_qs, false}}, u"gone"_qs);
    // One second beyond `pruneGraceSeconds`, the grace period no longer protects the group without
    // a reminder, and the refresh may drop it. The listed reminder's group is just as old and
    // stays.
    clock.advance(ReminderSubtaskStore::pruneGraceSeconds + 1);
    run(m.refreshReminders(true));
    EXPECT_EQ(subtasks->groups().keys(), QList<QString>{summaryOf(kept).syncID});
}

TEST_F(ReminderModelTest, ClearingCancelsThePendingStoreRefreshAndSyncOffForgetsTheThrottle)
{
    AppModel& m = open();
    addReminder(u"交报告"_qs);
    run(m.refreshReminders(true)); // creates the store, so its changes are watched
    clock.advance(1);
    // An outside change that brings nothing new raises the back-off.
    events->simulateOutsideChange();
    // The notice does not fetch at once; the refresh is scheduled, and these ten seconds let it
    // run. It finds the same single reminder, which makes the count of unchanged refreshes 1.
    advance(10);
    ASSERT_EQ(events->fetchCount(), 2);
    ASSERT_EQ(m.consecutiveUnchangedEventStoreRefreshes(), 1);

    // A second notice leaves a refresh waiting on the clock, so there is something to cancel when
    // sync goes off.
    events->simulateOutsideChange();
    settle();
    ASSERT_TRUE(m.hasPendingEventStoreRefresh());
    setSync(false);
    // The switch was changed in the defaults alone, so this call is where the model notices. It
    // clears the lists, the waiting refresh, the back-off count and the throttle date together.
    run(m.refreshReminders(false));
    EXPECT_FALSE(m.hasPendingEventStoreRefresh());
    EXPECT_EQ(m.consecutiveUnchangedEventStoreRefreshes(), 0);
    EXPECT_FALSE(m.lastReminderRefreshDate());
    EXPECT_TRUE(m.allReminders().isEmpty());
    // Had the waiting refresh survived, it would have come due in these forty seconds and raised
    // the fetch count to 3.
    advance(40);
    EXPECT_EQ(events->fetchCount(), 2);

    setSync(true);
    // With no last refresh date there is nothing to measure an interval from, so even an unforced
    // call fetches.
    run(m.refreshReminders(false));
    EXPECT_EQ(events->fetchCount(), 3);
    EXPECT_EQ(m.allReminders().size(), 1);
}

// ---- Decomposition and writing -------------------------------------------------------------------------------

TEST_F(ReminderModelTest, SelectedStepsBecomeTheSubtasksOfOneReminder)
{
    struct Case {
        const char* name;
        QList<ReminderStep> steps;
        QStringList subtaskTitles;
        QString toast;
    };
    // In the first case steps one, three and five of five are selected and become three subtasks
    // in that order. In the second a single step is selected; one subtask would add nothing to its
    // reminder, so none is made and the toast is the plain one.
    const QList<Case> cases{
        {"three of five", steps({{"订场地", true}, {"买饮料", false}, {"发邀请", true}, {"订蛋糕", false}, {"布置", true}}),
         {u"订场地"_qs, u"发邀请"_qs, u"布置"_qs}, u"已写入 1 条提醒，包含 3 个子任务。"_qs},
        {"one step", steps({{"订场地", true}, {"买饮料", false}}), {}, u"已写入提醒事项。"_qs},
    };
    AppModel& m = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A successful write clears the composer, so its text and steps have to be filled in again
        // for each case.
        m.setCaptureText(u"准备生日会"_qs);
        m.setReminderSteps(c.steps);
        // The title is passed with blanks around it and is expected back trimmed. The one-hour
        // offset comes without a due date and must not make the write fail.
        ASSERT_TRUE(run(m.writeReminderWithSubtasks(u"  准备生日会 "_qs, std::nullopt, ReminderPriority::high,
                                                    ReminderEarlyOffset::oneHour)));
        EXPECT_EQ(lastToast(), c.toast);
        EXPECT_TRUE(m.captureText().isEmpty());
        EXPECT_TRUE(m.reminderSteps().isEmpty());
        EXPECT_FALSE(m.isWorking());
        // The second case writes a reminder with the same title as the first, so the new one is
        // found by its place at the end of the list and not by title.
        const ReminderSummary written = m.allReminders().constLast();
        EXPECT_EQ(written.title, u"准备生日会"_qs);
        EXPECT_EQ(written.priority, 1);
        QStringList titles;
        for (const ReminderSubtask& subtask : subtasks->subtasks(written.syncID))
            titles.append(subtask.title);
        EXPECT_EQ(titles, c.subtaskTitles);
    }
}

TEST_F(ReminderModelTest, AWrittenTextTakesItsDueDateFromItsWordsOnly)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<Date> given;
        std::optional<Date> due;
    };
    const Date now = clock.now(); // 2024-01-01 14:00 in Shanghai
    // The first text holds 2024/05/06 inside a link's address, which must not become a due date.
    // The second says "tomorrow at 3 pm", which from 1 January gives 2 January 15:00. The third
    // says the same, but the composer's date two hours from now, 16:00 today, takes precedence.
    const QList<Case> cases{
        {"digits in a link's address", u"看 [文档](https://example.com/2024/05/06 \"x\") 写总结"_qs, std::nullopt,
         std::nullopt},
        {"words of the text", u"明天下午3点 [交报告](https://example.com/a)"_qs, std::nullopt,
         wallTime("2024-01-02", 15, 0)},
        {"the composer's date wins", u"明天下午3点交报告"_qs, now + 7200, now + 7200},
    };
    AppModel& m = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fifteen-minute offset is given in all three cases. It leads to two alarms where the
        // reminder has a due date and to none where it has no date to count back from.
        ASSERT_TRUE(run(m.writeReminder(c.text, c.given, ReminderPriority::none, ReminderEarlyOffset::fifteenMinutes)));
        EXPECT_EQ(lastToast(), u"已写入提醒事项。"_qs);
        const ReminderItem item = events->storedReminders().constLast();
        EXPECT_EQ(item.title, c.text); // links as typed
        EXPECT_FALSE(item.notes && !item.notes->isEmpty());
        EXPECT_EQ(item.due ? item.due->moment(kZone) : std::nullopt, c.due);
        // Without a due date there is no early alarm either.
        EXPECT_EQ(item.alarms.size(), c.due ? 2 : 0);
    }
}

// A failed write must leave the text and the steps exactly as they were, so the user can grant the
// permission and try again without typing anything twice. The recovery value decides which way out
// the composer can offer.
TEST_F(ReminderModelTest, ARefusedPermissionKeepsTheComposerAndOffersThePermission)
{
    AppModel& m = open();
    events->setAuthorizationStatus(EventEntityType::reminder, EventAuthorizationStatus::denied);
    const QList<ReminderStep> proposed = steps({{"一", true}, {"二", true}});
    m.setCaptureText(u"搬家"_qs);
    m.setReminderSteps(proposed);
    EXPECT_FALSE(run(m.writeReminderWithSubtasks(u"搬家"_qs, std::nullopt, ReminderPriority::none,
                                                 ReminderEarlyOffset::none)));
    ASSERT_TRUE(m.reminderComposerFailure());
    EXPECT_EQ(m.reminderComposerFailure()->message, u"写入提醒事项失败：需要授权访问提醒事项。"_qs);
    EXPECT_EQ(m.reminderComposerFailure()->recovery, ReminderComposerFailure::Recovery::reminderPermission);
    EXPECT_EQ(m.captureText(), u"搬家"_qs);
    EXPECT_EQ(m.reminderSteps(), proposed);
    EXPECT_FALSE(m.isWorking());

    // Not a permission matter: no recovery.
    events->setAuthorizationStatus(EventEntityType::reminder, EventAuthorizationStatus::fullAccess);
    // Access has been restored first, so it is the save itself that fails here. No settings page
    // would help with that, hence the empty recovery.
    events->failOperation(pinwharf::FakeEventStore::Operation::save, EventStoreError{EventStoreError::Code::writeFailed, {}});
    EXPECT_FALSE(run(m.writeReminder(u"搬家"_qs, std::nullopt, ReminderPriority::none, ReminderEarlyOffset::none)));
    ASSERT_TRUE(m.reminderComposerFailure());
    EXPECT_FALSE(m.reminderComposerFailure()->recovery);
}

TEST_F(ReminderModelTest, SplittingWithoutAnAIServiceAsksForTheSettingsAndSendsNothing)
{
    AppModel& m = open();
    // The missing configuration is noticed before any AI operations are made: the log has no
    // "ai.makeOperations" entry, and the failure leads the user to the AI settings.
    ai->configured = false;
    m.setCaptureText(u"  准备出差  "_qs);
    run(m.decomposeReminder());
    ASSERT_TRUE(m.reminderComposerFailure());
    EXPECT_EQ(m.reminderComposerFailure()->message, u"请先在设置中配置 AI，也可以直接写入原提醒。"_qs);
    EXPECT_EQ(m.reminderComposerFailure()->recovery, ReminderComposerFailure::Recovery::aiSettings);
    EXPECT_EQ(countInLog(u"ai.makeOperations"_qs), 0);
    EXPECT_FALSE(m.isWorking());
}

TEST_F(ReminderModelTest, ASplitProposesStepsWithTheMinimalContextAndAFailedOneSaysWhy)
{
    auto gate = std::make_shared<RecordingGate>();
    // The factory holds its own reference to the gate, so the gate lives as long as the factory
    // may be called. The operations run on the test's clock and calendar, which keeps dates in
    // prompts and replies predictable.
    ai->operations = [this, gate] { return AIOperations(gate, &clock, kZone); };
    AppModel& m = open();
    m.setCaptureText(u"  周五前交季度报告 \n"_qs);
    // A step left from earlier; after the reply there must be exactly the three new ones, so the
    // split replaces the list and does not append to it.
    m.setReminderSteps(steps({{"旧的", true}}));
    gate->reply(u"{\"dueDate\":\"2024-01-05T10:00:00Z\",\"steps\":[{\"title\":\"列提纲\"},{\"title\":\"写初稿\"},"
                u"{\"title\":\"交稿\"}]}"_qs);
    run(m.decomposeReminder());
    ASSERT_EQ(gate->requests().size(), 1);
    EXPECT_TRUE(gate->last().userMessage.contains(u"周五前交季度报告"_qs));
    EXPECT_TRUE(gate->last().userMessage.contains(u"上下文"_qs)); // the memory's minimal context
    EXPECT_EQ(ai->overnightFlags, std::vector<bool>{false});
    ASSERT_EQ(m.reminderSteps().size(), 3);
    EXPECT_EQ(m.reminderSteps()[1].title, u"写初稿"_qs);
    EXPECT_TRUE(m.detectedReminderDueDate());
    EXPECT_EQ(lastToast(), u"已拆分为 3 个步骤。"_qs);
    EXPECT_FALSE(m.reminderComposerFailure());
    EXPECT_FALSE(m.isWorking());

    // The gate now fails in the middle of the request. Although the error is `notConfigured`, the
    // recovery stays empty, unlike in the test before, where the model itself found the
    // configuration missing. The three steps of the earlier split are gone as well.
    gate->fail(AIError(AIServiceError::notConfigured));
    run(m.decomposeReminder());
    ASSERT_TRUE(m.reminderComposerFailure());
    EXPECT_TRUE(m.reminderComposerFailure()->message.startsWith(u"拆分失败："_qs));
    EXPECT_FALSE(m.reminderComposerFailure()->recovery);
    EXPECT_TRUE(m.reminderSteps().isEmpty());
    EXPECT_FALSE(m.isWorking());
}

TEST_F(ReminderModelTest, NoteStepsMakeOneReminderAtTheEarliestDateLinkedFromTheNote)
{
    AppModel& m = open();
    const auto noteID = store->createNote(u"季度总结"_qs, u"写季度总结"_qs);
    ASSERT_TRUE(noteID);
    // Of the selected steps the first is due on 5 January and the second on 3 January, so the
    // reminder must take the 3rd although it is listed later. The step due on 1 January is earlier
    // still but not selected, and may not win.
    QList<ReminderStep> proposed = steps({{"周五交稿", true}, {"周三初稿", true}, {"周一收集", false}});
    const Date wednesday = wallTime("2024-01-03", 18, 0);
    proposed[0].dueDate = wallTime("2024-01-05", 18, 0);
    proposed[1].dueDate = wednesday;
    proposed[2].dueDate = wallTime("2024-01-01", 18, 0); // not selected
    ASSERT_TRUE(run(m.writeNoteStepsToReminder(*noteID, proposed)));
    ASSERT_EQ(events->storedReminders().size(), 1);
    const ReminderItem item = events->storedReminders().constFirst();
    EXPECT_EQ(item.title, u"季度总结"_qs);
    EXPECT_EQ(item.due->moment(kZone), wednesday);
    EXPECT_EQ(lastToast(), u"已写入 1 条提醒，包含 2 个子任务。"_qs);
    const auto analysis = store->noteByID(*noteID)->analysis;
    ASSERT_TRUE(analysis);
    EXPECT_EQ(analysis->state, MemoryAnalysisState::complete);
    EXPECT_EQ(analysis->linkedReminderIDs, QStringList{item.localId});
    // The note's analysis keeps all three steps, the unselected one included, while the reminder
    // gets two subtasks.
    EXPECT_EQ(analysis->steps, proposed);

    // With no step selected nothing is written, and the toast asks for at least one.
    EXPECT_FALSE(run(m.writeNoteStepsToReminder(*noteID, steps({{"一", false}}))));
    EXPECT_EQ(lastToast(), u"请至少保留一个步骤。"_qs);
}

// ---- Item actions --------------------------------------------------------------------------------------------

TEST_F(ReminderModelTest, TwoQuickCompletionsWriteOnce)
{
    AppModel& m = open();
    const ReminderSummary reminder = summaryOf(addReminder(u"交报告"_qs));
    // Taken after the reminder was added, so the difference counts just the commits made by the
    // completions.
    const int commitsBefore = events->commitCount();
    events->holdCommits();
    const auto first = start(m.setReminderCompleted(reminder, true));
    settle();
    EXPECT_TRUE(m.updatingReminderIDs().contains(reminder.id));
    const auto second = start(m.setReminderCompleted(reminder, true));
    settle();
    // The second call is over while the first still waits for its held commit, so it has neither
    // queued behind the first nor started a write.
    EXPECT_TRUE(*second);
    events->releaseCommits();
    settle();
    ASSERT_TRUE(*first);
    EXPECT_EQ(events->commitCount(), commitsBefore + 1);
    EXPECT_TRUE(stored(reminder.id)->isCompleted);
    EXPECT_EQ(lastToast(), u"已完成：交报告"_qs);
    EXPECT_TRUE(m.updatingReminderIDs().isEmpty());

    run(m.setReminderCompleted(reminder, false));
    EXPECT_EQ(lastToast(), u"已恢复：交报告"_qs);
    EXPECT_EQ(m.allReminders().size(), 1); // refreshed before the toast
}

TEST_F(ReminderModelTest, AReminderGoesIntoTheCalendarAsAHalfHourEvent)
{
    AppModel& m = open();
    const Date at = wallTime("2024-01-02", 9, 40);
    // The notes consist of blanks and a line break. The event is expected with empty notes, so
    // such text is not copied into the calendar.
    const ReminderSummary reminder = summaryOf(addReminder(u"看牙"_qs, at, u"  \n "_qs));
    ASSERT_TRUE(run(m.addReminderToCalendar(reminder)));
    ASSERT_EQ(events->storedEvents().size(), 1);
    const EventItem event = events->storedEvents().constFirst();
    EXPECT_EQ(event.calendarId, u"work"_qs);
    EXPECT_EQ(event.title, u"看牙"_qs);
    EXPECT_EQ(event.notes, QString());
    EXPECT_EQ(event.start, at);
    // Half an hour after 9:40 is 10:10; the reminder has a moment but no length, so the event's
    // length is fixed by the model.
    EXPECT_EQ(event.end, wallTime("2024-01-02", 10, 10));
    EXPECT_FALSE(event.isAllDay);
    EXPECT_EQ(lastToast(), u"已添加到日历：看牙"_qs);
    EXPECT_FALSE(reminderContext->lastEventStoreWriteDate());

    const ReminderSummary undated = summaryOf(addReminder(u"随便"_qs));
    EXPECT_FALSE(run(m.addReminderToCalendar(undated)));
    EXPECT_EQ(lastToast(), u"请先为待办设置日期和时间。"_qs);
    // Without a default calendar for events the service has nowhere to put one. The call reports
    // the failure, and the event count stays at 1.
    events->setDefaultCalendar(EventEntityType::event, std::nullopt);
    EXPECT_FALSE(run(m.addReminderToCalendar(reminder)));
    EXPECT_TRUE(lastToast().startsWith(u"添加到日历失败："_qs));
    EXPECT_EQ(events->storedEvents().size(), 1);
}

TEST_F(ReminderModelTest, SubtaskTogglesRewriteTheNotesAndDeletionsLeaveTombstonesOnlyForGroups)
{
    AppModel& m = open();
    const ReminderSummary reminder = summaryOf(addReminder(u"搬家"_qs, std::nullopt, u"记得带钥匙"_qs));
    const ReminderSubtask box{QUuid::createUuid(), u"打包"_qs, false};
    // The subtask goes straight into the store, so the reminder's notes do not mention it yet. The
    // first toggle below is what writes the line with the box into them.
    subtasks->setSubtasks({box}, reminder.syncID);

    run(m.toggleReminderSubtask(QUuid::createUuid(), reminder)); // unknown id: the notes are still rewritten
    EXPECT_FALSE(subtasks->subtasks(reminder.syncID).constFirst().isCompleted);
    EXPECT_TRUE(stored(reminder.id)->notes->contains(u"☐ 打包"_qs));
    EXPECT_TRUE(stored(reminder.id)->notes->contains(u"记得带钥匙"_qs));
    // The matching id flips the subtask and, in the notes, turns its empty box into a ticked one.
    run(m.toggleReminderSubtask(box.id, reminder));
    EXPECT_TRUE(subtasks->subtasks(reminder.syncID).constFirst().isCompleted);
    EXPECT_TRUE(stored(reminder.id)->notes->contains(u"☑ 打包"_qs));

    const ReminderSummary plain = summaryOf(addReminder(u"买菜"_qs));
    ASSERT_TRUE(run(m.deleteReminder(plain)));
    // Deleting a reminder without subtasks leaves no tombstone, as there is no group whose removal
    // would have to be remembered.
    EXPECT_FALSE(subtasks->deletions().contains(plain.syncID));
    ASSERT_TRUE(run(m.deleteReminder(reminder)));
    EXPECT_EQ(lastToast(), u"提醒事项已删除。"_qs);
    EXPECT_FALSE(subtasks->groups().contains(reminder.syncID));
    // The tombstone carries the time of the deletion, read from the manual clock.
    EXPECT_EQ(subtasks->deletions().value(reminder.syncID).value(), clock.now());

    // A reminder that is gone: the failure toast, nothing more.
    EXPECT_FALSE(run(m.deleteReminder(reminder)));
    EXPECT_TRUE(lastToast().startsWith(u"删除提醒事项失败："_qs));
}

// ---- Focus timers --------------------------------------------------------------------------------------------

TEST_F(ReminderModelTest, StoppingKeepsSessionsOfThreeMinutesAndMore)
{
    struct Case {
        const char* name;
        double seconds;
        bool complete;
        bool kept;
        QString toast;
    };
    // The limit of 180 s is inclusive: 179 s is dropped and 180 s kept. Completing the reminder
    // does not depend on it: after 120 s the session is dropped but the reminder is done. A clock
    // set back by 30 s gives a negative length, which counts as too short.
    const QList<Case> cases{
        {"179 s", 179, false, false, u"计时不足 3 分钟，未计入今日足迹。"_qs},
        {"180 s", 180, false, true, u"计时已结束，记录已加入今日足迹。"_qs},
        {"2 min completed", 120, true, false, u"计时不足 3 分钟，未计入足迹；待办已完成。"_qs},
        {"5 min completed", 300, true, true, u"计时已结束，并完成了待办。"_qs},
        {"end before start", -30, false, false, u"计时不足 3 分钟，未计入今日足迹。"_qs},
    };
    AppModel& m = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReminderSummary reminder = summaryOf(addReminder(QString::fromUtf8(c.name)));
        run(m.startReminderTimer(reminder));
        ASSERT_EQ(lastToast(), u"已开始计时：%1"_qs.arg(QString::fromUtf8(c.name)));
        // Sessions from earlier cases stay in the store, so each case compares with the count
        // before its own stop. The newest session is read from the front of the list.
        const qsizetype keptBefore = timers->completedSessions().size();
        clock.advance(c.seconds);
        run(m.stopReminderTimer(c.complete));
        EXPECT_EQ(lastToast(), c.toast);
        EXPECT_FALSE(timers->activeSession());
        EXPECT_EQ(timers->completedSessions().size(), keptBefore + (c.kept ? 1 : 0));
        if (c.kept) {
            EXPECT_EQ(timers->completedSessions().constFirst().completedReminder, c.complete);
        }
        EXPECT_EQ(stored(reminder.id)->isCompleted, c.complete);
    }
    const QString before = lastToast();
    run(m.stopReminderTimer(false)); // nothing runs: no toast
    EXPECT_EQ(lastToast(), before);
}

TEST_F(ReminderModelTest, AFailedCompletionKeepsTheSessionAndSaysWhy)
{
    AppModel& m = open();
    const ReminderSummary reminder = summaryOf(addReminder(u"交报告"_qs));
    run(m.startReminderTimer(reminder));
    // At 200 s the session is above the limit of 180 s, so it must be kept whatever becomes of the
    // reminder.
    clock.advance(200);
    events->failOperation(pinwharf::FakeEventStore::Operation::save, EventStoreError{EventStoreError::Code::writeFailed, {}});
    run(m.stopReminderTimer(true));
    EXPECT_TRUE(lastToast().startsWith(u"计时已保存，但完成待办失败："_qs)) << lastToast().toStdString();
    ASSERT_EQ(timers->completedSessions().size(), 1);
    // The session is marked as not completing its reminder, because the save that should have
    // completed it failed.
    EXPECT_FALSE(timers->completedSessions().constFirst().completedReminder);
}

TEST_F(ReminderModelTest, ARunningTimerBlocksEveryOtherStartAlsoAcrossAReload)
{
    AppModel& m = open();
    const ReminderSummary a = summaryOf(addReminder(u"甲"_qs));
    const ReminderSummary b = summaryOf(addReminder(u"乙"_qs));
    run(m.startReminderTimer(a));
    // Starting the same reminder again gets a message of its own; starting another names the one
    // that is running, so the user knows what to stop.
    run(m.startReminderTimer(a));
    EXPECT_EQ(lastToast(), u"这条提醒事项正在计时。"_qs);
    run(m.startReminderTimer(b));
    EXPECT_EQ(lastToast(), u"请先结束“甲”的计时。"_qs);
    // The reloaded store reads the file from the same folder, so the running session has to be on
    // disk before that store is asked for it.
    timers->persistence().flush();

    // The next run of the app: its store reads the running timer back.
    std::unique_ptr<ReminderTimerStore> reloaded = makeTimerStore();
    realReminderStores = makeReminderStores(*reloaded, *subtasks);
    model.reset();
    AppModel& next = makeModel();
    run(next.startReminderTimer(b));
    EXPECT_EQ(lastToast(), u"请先结束“甲”的计时。"_qs);
    ASSERT_TRUE(reloaded->activeSession());
    EXPECT_EQ(reloaded->activeSession()->reminderID, a.id);
    // The reloaded store is a local of this test and is destroyed before the fixture's destructor
    // runs. The model that uses it must therefore go here.
    model.reset();
}

// Both starts arrive before the store knows whether a timer is running. They must wait for the
// load and then be decided one after the other; deciding earlier could start two timers.
TEST_F(ReminderModelTest, TwoStartsDuringTheFirstLoadStartOneTimer)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The reader blocks until the test fulfils the promise, which it does further down on this
    // same thread. The load therefore has to run on another thread, or the test would wait for
    // itself.
    AppModel& m = open([released](const QString& path) {
        released.wait();
        return readWholeFile(path);
    });
    const ReminderSummary a = summaryOf(addReminder(u"甲"_qs));
    const ReminderSummary b = summaryOf(addReminder(u"乙"_qs));
    const auto startedA = start(m.startReminderTimer(a));
    const auto startedB = start(m.startReminderTimer(b));
    settle();
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return *startedA && *startedB; }));
    ASSERT_TRUE(timers->activeSession());
    EXPECT_EQ(timers->activeSession()->reminderID, a.id);
    // The second start finds the first one's session after the load and is refused with the usual
    // message.
    EXPECT_EQ(lastToast(), u"请先结束“甲”的计时。"_qs);
}

// ---- Calendar folders and the production wiring ------------------------------------------------------------

/// Counts every refresh request before running the model's own.
struct CountingReminderActions : ReminderActions {
    int requests = 0;
    QCoro::Task<void> refreshReminders(AppModel& model, bool force) override
    {
        ++requests;
        return ReminderActions::refreshReminders(model, force);
    }
};

TEST_F(ReminderModelTest, OnCalendarFoldersTheAppsWritesLandAndAnOutsideWriteRefreshesOnce)
{
    const QString root = storeFolder.filePath(u"calendars"_qs);
    // Replaces the context before open(), so this test runs on real calendar folders below the
    // temporary folder and the fake store stays unused in `pendingStore`.
    reminderContext = std::make_shared<ReminderServiceContext>(
        clock, defaults, [] { return kZone; },
        [this, root] { return std::make_unique<VdirEventStore>(root, kZone, clock); });
    auto counting = std::make_shared<CountingReminderActions>();
    realReminderActions = counting;
    AppModel& app = open();

    const auto noteID = store->createNote(u"周会"_qs, u"周会纪要"_qs);
    ASSERT_TRUE(noteID);
    NoteReminderSuggestion suggestion;
    suggestion.title = u"发周会纪要"_qs;
    suggestion.dueDate = FiniteDate(clock.now() + 3600);
    ASSERT_TRUE(run(app.addSuggestedReminder(suggestion, *noteID, u"周会"_qs)));
    const auto taggedID = store->createNote(u"报告"_qs, u"提醒我明天下午3点交报告"_qs);
    ASSERT_TRUE(taggedID);
    ASSERT_TRUE(run(app.createDetectedReminderForNote(*taggedID, u"报告"_qs, u"提醒我明天下午3点交报告"_qs, u"sig"_qs)));
    ASSERT_EQ(app.allReminders().size(), 2); // the sidebar's reminders badge
    QStringList titles;
    for (const ReminderSummary& reminder : app.allReminders())
        titles.append(reminder.title);
    EXPECT_TRUE(titles.contains(u"发周会纪要"_qs)) << titles.join(u'|').toStdString();

    // Let the notices of the app's own writes run out.
    for (int i = 0; i < 40; ++i) {
        // Two kinds of time have to pass: delays on the manual clock, moved by one second a round,
        // and the file system's notices, which arrive in real time through the event loop.
        advance(1);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const QStringList lists = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_FALSE(lists.isEmpty());
    EXPECT_FALSE(QDir(QDir(root).filePath(lists.first())).entryList({u"*.ics"_qs}, QDir::Files).isEmpty());
    // Taken after the app's own writes have settled, so later requests can be put down to the
    // outside file.
    const int requestsBefore = counting->requests;

    // Written with plain file access into the list's folder, as another program would do it, so
    // the model can learn of it just through the store's watching.
    QFile outside(QDir(QDir(root).filePath(lists.first())).filePath(u"outside.ics"_qs));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:VTODO\r\nUID:outside-1\r\n"
                  "DTSTAMP:20240101T000000Z\r\nSUMMARY:外部写入\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    outside.close();
    // Every check also moves the manual clock a quarter of a second, because the refresh that
    // follows the notice waits on that clock while the notice itself comes in real time.
    ASSERT_TRUE(waitUntil([&] {
        advance(0.25);
        return app.allReminders().size() == 3;
    }));
    // Forty more seconds give a superfluous second refresh the time to show up before the requests
    // are counted.
    for (int i = 0; i < 40; ++i) {
        advance(1);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(counting->requests, requestsBefore + 1);
    model.reset();
}

} // namespace
} // namespace pinwharf::test
