/*
 * Checks when the automatic merging of AI tags runs, by moving a virtual clock and writing the
 * schedule straight into the defaults store. A test sets the tags the note services report, calls
 * check() to start one pass of the model and wait for it, then reads the requests the fake AI
 * client recorded and the stored settings. Tags and settings must be in place before check(),
 * since the pass acts on what it finds then. The model is made on the first check() and kept for
 * the rest of that test.
 */
#include "AppModelFixture.h"

namespace pinwharf::test {
namespace {

const QString kLastRun = QStringLiteral("Pinwharf.aiTagConsolidation.lastRun");
const QString kCount = QStringLiteral("Pinwharf.aiTagConsolidation.completedCheckCount");
const QString kEligible = QStringLiteral("Pinwharf.aiTagConsolidation.eligibilityStartedAt");
constexpr double kDay = 86400.0;

class AppModelTagConsolidationTest : public AppModelFixture {
protected:
    // Replaces the tags with n distinct ones whose counts run from 1 to n, so 12 tags carry counts
    // 1 to 12 and a mixed-up request would show.
    void setTagCount(int n)
    {
        noteServices->tagCounts.clear();
        for (int i = 0; i < n; ++i)
            noteServices->tagCounts.insert(QStringLiteral("标签%1").arg(i), i + 1);
    }
    /// One "bootstrap" of a process at the current virtual time.
    void check()
    {
        if (!model)
            makeModel();
        // The pass is a coroutine, so the test waits for its completion flag before reading
        // results. A failed ASSERT here leaves only check(), not the calling test.
        auto done = start(model->consolidateAITagsIfDue());
        ASSERT_TRUE(waitUntil([&] { return *done; }));
    }
    [[nodiscard]] size_t runs() const { return ai->client->tagRequests.size(); }
    [[nodiscard]] double now1970() const { return clock.now().unixSeconds(); }
};

TEST_F(AppModelTagConsolidationTest, FreshLibraryRunsThreeDaysAfterItFirstHasTwelveTags)
{
    setTagCount(11);
    check();
    EXPECT_FALSE(defaults.contains(kEligible));
    EXPECT_EQ(runs(), 0u);

    setTagCount(12);
    // Virtual time stands still during the check, so the stored date can be compared exactly.
    const double eligibleAt = now1970();
    check();
    EXPECT_EQ(defaults.doubleValue(kEligible), eligibleAt);
    EXPECT_EQ(runs(), 0u);

    clock.setNow(clock.now().addingSeconds(2 * kDay));
    check();
    EXPECT_EQ(runs(), 0u);

    // Two days plus one make exactly three, so the limit itself already counts as due.
    clock.setNow(clock.now().addingSeconds(kDay));
    check();
    ASSERT_EQ(runs(), 1u);
    EXPECT_EQ(ai->client->tagRequests[0], noteServices->tagCounts);
    EXPECT_EQ(ai->overnightFlags, std::vector<bool>{false});
    EXPECT_EQ(noteServices->merges.size(), 1u);
    EXPECT_EQ(defaults.doubleValue(kLastRun), now1970());
    EXPECT_EQ(defaults.integerValue(kCount), 1);
    // The waiting date is dropped after the first run; from then on the last run and the counter
    // set the pace.
    EXPECT_FALSE(defaults.contains(kEligible));
    EXPECT_FALSE(model->isConsolidatingTags());
}

TEST_F(AppModelTagConsolidationTest, IntervalWidensAfterEachRun)
{
    setTagCount(12);
    struct Case {
        qint64 completed;
        double interval;
    };
    // After one run the wait is 7 days and after two it is 15; the case of 5 shows that it stops
    // growing there.
    for (const Case c : {Case{1, 7 * kDay}, Case{2, 15 * kDay}, Case{5, 15 * kDay}}) {
        SCOPED_TRACE(c.completed);
        ai->client->tagRequests.clear();
        defaults.setValue(kLastRun, now1970());
        defaults.setValue(kCount, c.completed);
        // Stops a minute short, for 7 days at 604740 of 604800 seconds, so the next minute lands
        // exactly on the limit.
        clock.setNow(clock.now().addingSeconds(c.interval - 60));
        check();
        EXPECT_EQ(runs(), 0u);
        clock.setNow(clock.now().addingSeconds(60));
        check();
        EXPECT_EQ(runs(), 1u);
        EXPECT_EQ(defaults.integerValue(kCount), c.completed + 1);
    }
}

TEST_F(AppModelTagConsolidationTest, LegacyLastRunCountsAsTwoRuns)
{
    setTagCount(12);
    // A last run without a counter is the older form of the settings. Fourteen days tells the two
    // readings apart: counted as one run it would be overdue after 7 days, as two it has a day
    // left.
    defaults.setValue(kLastRun, now1970() - 14 * kDay);
    check();
    // The counter is stored even though nothing runs yet.
    EXPECT_EQ(defaults.integerValue(kCount), 2);
    EXPECT_EQ(runs(), 0u);

    // Once the counter exists the usual schedule applies: 15 days for a count of 2.
    clock.setNow(clock.now().addingSeconds(kDay));
    check();
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(defaults.integerValue(kCount), 3);
}

TEST_F(AppModelTagConsolidationTest, LegacyLibraryDueRunsAtOnceAndCountsOnFromTwo)
{
    setTagCount(12);
    // Exactly 15 days, so one check both takes the missing counter as 2 and raises it to 3.
    defaults.setValue(kLastRun, now1970() - 15 * kDay);
    check();
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(defaults.integerValue(kCount), 3);
}

TEST_F(AppModelTagConsolidationTest, UnconfiguredAIOrTooFewTagsLeaveTheScheduleAlone)
{
    ai->configured = false;
    setTagCount(20);
    // Thirty days is past the longest interval, so time cannot be what holds the run back.
    defaults.setValue(kLastRun, now1970() - 30 * kDay);
    check();
    EXPECT_FALSE(defaults.contains(kCount));
    EXPECT_EQ(runs(), 0u);

    ai->configured = true;
    setTagCount(1);
    check();
    EXPECT_FALSE(defaults.contains(kCount));
}

TEST_F(AppModelTagConsolidationTest, FailedRunChangesNoSetting)
{
    setTagCount(12);
    // Four days is past the three-day wait, so a run is due and really gets as far as failing.
    const double eligibleAt = now1970() - 4 * kDay;
    defaults.setValue(kEligible, eligibleAt);
    for (bool serviceFails : {true, false}) {
        SCOPED_TRACE(serviceFails);
        // One failure at a time: first no service can be had, then the service is there but the
        // client's answer fails. The second round is still due only because the first left the
        // eligibility date in place.
        ai->serviceFailure = serviceFails ? std::optional<AIError>(AIServiceError::notConfigured) : std::nullopt;
        ai->client->failure = serviceFails ? std::nullopt : std::optional<AIError>(AIServiceError::invalidJSON);
        check();
        EXPECT_FALSE(defaults.contains(kLastRun));
        EXPECT_FALSE(defaults.contains(kCount));
        EXPECT_EQ(defaults.doubleValue(kEligible), eligibleAt);
        EXPECT_TRUE(noteServices->merges.empty());
        EXPECT_FALSE(model->isConsolidatingTags());
    }
}

TEST_F(AppModelTagConsolidationTest, ProposalThatMergesNothingStillCounts)
{
    setTagCount(12);
    defaults.setValue(kEligible, now1970() - 3 * kDay);
    // An empty proposal is a successful answer, so the run is counted and dated, unlike a failed
    // one.
    ai->client->proposal = TagMergeProposal{};
    check();
    EXPECT_EQ(defaults.integerValue(kCount), 1);
    EXPECT_TRUE(defaults.contains(kLastRun));
}

} // namespace
} // namespace pinwharf::test
