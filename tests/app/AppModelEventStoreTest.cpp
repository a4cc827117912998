/*
 * Checks when a change signal from the event store leads to a forced reminder refresh. The delay
 * is first tested as a pure function, then through the model: a test emits the signal, moves the
 * manual clock and compares the times the fake recorded. Those times depend on the debounce, which
 * grows while refreshes find nothing new, and on a minimum gap after the previous refresh. Later
 * tests cover signals that must be ignored and a debounce that ends without refreshing.
 */
#include "AppModelFixture.h"

namespace pinwharf::test {
namespace {

TEST(EventStoreRefreshDelay, BackOffTableWithMinimumGaps)
{
    struct Case {
        int n;
        double active;
        double inactive;
    };
    for (const Case c : {Case{0, 1, 5}, Case{1, 1, 5}, Case{2, 2, 10}, Case{3, 4, 20}, Case{4, 8, 30}, Case{5, 8, 30}}) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(AppModel::eventStoreRefreshDelay(c.n, true, std::nullopt), c.active);
        EXPECT_EQ(AppModel::eventStoreRefreshDelay(c.n, false, std::nullopt), c.inactive);
        // Long after the previous refresh the gap adds nothing.
        EXPECT_EQ(AppModel::eventStoreRefreshDelay(c.n, true, 100.0), c.active);
        EXPECT_EQ(AppModel::eventStoreRefreshDelay(c.n, false, 100.0), c.inactive);
    }
    // The remaining minimum gap: 2.5 s active, 15 s inactive, after the previous refresh.
    EXPECT_EQ(AppModel::eventStoreRefreshDelay(0, true, 0.5), 2.0);
    // The result is the larger of the back-off and what is left of the gap. Here 2.5 - 0.5 leaves
    // 2 s, less than the 4 s of back-off for n = 3; with n = 0 above, the same 2 s beat a back-off
    // of 1 s.
    EXPECT_EQ(AppModel::eventStoreRefreshDelay(3, true, 0.5), 4.0);
    EXPECT_EQ(AppModel::eventStoreRefreshDelay(0, false, 1.0), 14.0);
    EXPECT_EQ(AppModel::eventStoreRefreshDelay(4, false, 1.0), 30.0);
}

class AppModelEventStoreTest : public AppModelFixture {
protected:
    void notify(const QObject* store)
    {
        Q_EMIT eventStore->storeChanged(store);
        settle();
    }
    double nowSeconds() const { return clock.now().referenceSeconds(); }

    /// Each refresh finds a new reminder while `changes` is set.
    bool changes = false;
    int counter = 0;
    void scriptRefreshes()
    {
        // A fresh id makes the lists differ from the previous ones, which is what the model counts
        // as a change. Without one the refresh is an unchanged one and lengthens the next
        // debounce.
        reminderActions->onRefresh = [this](AppModel& m) {
            if (!changes)
                return;
            auto lists = m.reminderLists();
            ReminderSummary summary;
            summary.id = QString::number(++counter);
            lists.all.append(summary);
            m.setReminderLists(lists);
        };
    }
};

TEST_F(AppModelEventStoreTest, TwoChangesHalfASecondApartGiveOneRefresh)
{
    makeModel();
    const double t0 = nowSeconds();
    notify(&eventStore->store);
    advance(0.5, 0.05);
    notify(nullptr);
    // The second signal restarts the 1 s debounce, so the refresh is due at 1.5 s: nothing at 1.4
    // s, one refresh by 1.6 s.
    advance(0.9, 0.05);
    EXPECT_TRUE(reminderActions->refreshTimes.empty());
    advance(0.2, 0.05);
    ASSERT_EQ(reminderActions->refreshTimes.size(), 1u);
    EXPECT_NEAR(reminderActions->refreshTimes[0] - t0, 1.5, 0.06);
    EXPECT_EQ(countInLog(QStringLiteral("model.refreshReminders(force)")), 1);
}

TEST_F(AppModelEventStoreTest, UnchangedRefreshesLengthenTheDebounceUntilOneFindsAChange)
{
    AppModel& appModel = makeModel();
    scriptRefreshes();
    // Entry i is the active delay after i unchanged refreshes. The 10 s advanced in each round
    // outlast the longest of them, 8 s.
    const std::vector<double> expectedDelays{1, 1, 2, 4, 8, 8};
    for (size_t i = 0; i < expectedDelays.size(); ++i) {
        SCOPED_TRACE(i);
        advance(20.0, 1.0); // beyond every minimum gap
        reminderActions->refreshTimes.clear();
        const double t = nowSeconds();
        notify(nullptr);
        advance(10.0, 0.25);
        ASSERT_EQ(reminderActions->refreshTimes.size(), 1u);
        EXPECT_NEAR(reminderActions->refreshTimes[0] - t, expectedDelays[i], 0.3);
    }
    // Six refreshes found nothing, yet the count stops at 5, the last row of the back-off table.
    EXPECT_EQ(appModel.consecutiveUnchangedEventStoreRefreshes(), 5);

    changes = true;
    notify(nullptr);
    advance(10.0, 0.25);
    EXPECT_EQ(appModel.consecutiveUnchangedEventStoreRefreshes(), 0);
}

TEST_F(AppModelEventStoreTest, RefreshNeverStartsBeforeTheMinimumGap)
{
    for (bool active : {true, false}) {
        SCOPED_TRACE(active);
        model.reset();
        reminderActions->refreshTimes.clear();
        AppModel& appModel = makeModel();
        appModel.setApplicationActive(active);
        notify(nullptr);
        advance(active ? 1.0 : 5.0, 0.25);
        ASSERT_EQ(reminderActions->refreshTimes.size(), 1u);
        // Sent right after the first refresh, so the gap outweighs the back-off: 2.5 s against 1 s
        // when active, 15 s against 5 s when inactive.
        notify(nullptr);
        advance(40.0, 0.25);
        ASSERT_EQ(reminderActions->refreshTimes.size(), 2u);
        EXPECT_NEAR(reminderActions->refreshTimes[1] - reminderActions->refreshTimes[0], active ? 2.5 : 15.0, 0.3);
    }
}

TEST_F(AppModelEventStoreTest, IgnoredWithoutAccessSyncOrForTheWrongStore)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool foreignStore;
    };
    QObject foreign;
    const std::vector<Case> cases{
        {"no access", [this] { eventStore->access = false; }, false},
        {"no store", [this] { eventStore->hasStore = false; }, false},
        {"sync off", [this] { defaults.setValue(QStringLiteral("Pinwharf.sync.reminders.enabled"), false); }, false},
        {"sync off as a number", [this] { defaults.setValue(QStringLiteral("Pinwharf.sync.reminders.enabled"), 0); }, false},
        {"foreign store", [] {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old model goes first because `makeModel` replaces the note store it points to. The
        // other lines undo the previous case, so that one condition at a time is responsible for
        // the ignored signal.
        model.reset();
        eventStore->access = true;
        eventStore->hasStore = true;
        defaults.removeValue(QStringLiteral("Pinwharf.sync.reminders.enabled"));
        reminderActions->refreshTimes.clear();
        c.arrange();
        AppModel& appModel = makeModel();
        notify(c.foreignStore ? &foreign : nullptr);
        // Checked before time moves: the signal is refused on arrival, not at the end of a
        // debounce.
        EXPECT_FALSE(appModel.hasPendingEventStoreRefresh());
        advance(10.0, 1.0);
        EXPECT_TRUE(reminderActions->refreshTimes.empty());
    }
}

TEST_F(AppModelEventStoreTest, ChangeDuringAFetchCountsOnlyRightAfterAnOwnWrite)
{
    AppModel& appModel = makeModel();
    appModel.setFetchingRemindersFromEventStore(true);
    // While a fetch runs, a write 2 s old is too old for the signal to count; one 0.5 s old,
    // below, lets it through.
    eventStore->lastWrite = clock.now().addingSeconds(-2.0);
    notify(nullptr);
    EXPECT_FALSE(appModel.hasPendingEventStoreRefresh());

    eventStore->lastWrite = clock.now().addingSeconds(-0.5);
    notify(nullptr);
    EXPECT_TRUE(appModel.hasPendingEventStoreRefresh());
    advance(1.0, 0.25);
    EXPECT_EQ(reminderActions->refreshTimes.size(), 1u);
}

TEST_F(AppModelEventStoreTest, RefreshAfterTheChangeElsewhereMakesTheDebounceEndQuietly)
{
    AppModel& appModel = makeModel();
    notify(nullptr);
    advance(0.5, 0.25);
    // This date is later than the signal, so the debounce ending at 1 s finds its work already
    // done.
    appModel.setLastReminderRefreshDate(clock.now());
    advance(1.0, 0.25);
    EXPECT_TRUE(reminderActions->refreshTimes.empty());
    EXPECT_FALSE(appModel.hasPendingEventStoreRefresh());
    EXPECT_FALSE(appModel.lastEventStoreDrivenRefreshDate().has_value());
}

} // namespace
} // namespace pinwharf::test
