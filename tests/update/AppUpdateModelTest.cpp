/*
 * Drives AppUpdateModel with a fake fetch, a manual clock and a defaults file in an isolated home.
 * It checks how callers share a fetch, how long an answer is reused, when the available update
 * changes and how reminders are stored. FakeSource hands the model a function that counts its
 * runs, may wait at a gate and then returns the preset answer, so a test sets that answer before
 * it starts a check.
 */
#include "UpdateTestSupport.h"

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace pinwharf::test {
namespace {

using Kind = AppUpdateService::CheckResultKind;
using Result = AppUpdateService::CheckResult;

/// A release feed that answers `next`, optionally held until `release`.
class FakeSource {
public:
    // An empty optional means no newer release, a filled one is an update, and std::unexpected is
    // a failed fetch.
    AppUpdateSource::Result next = std::optional<AppUpdate>();
    int fetches = 0;
    bool holding = false;

    AppUpdateModel::Fetch fetch()
    {
        // The function captures this, so the source has to outlive the model and stay at the same
        // address.
        return [this] { return run(); };
    }
    void release() { m_gate.set(); }

private:
    QCoro::Task<AppUpdateSource::Result> run()
    {
        // Counted before the gate, so a fetch that is still held already shows in the count.
        ++fetches;
        if (holding)
            co_await m_gate;
        co_return next;
    }
    AsyncEvent m_gate;
};

class UpdateModel : public ::testing::Test {
protected:
    // The order of these members matters: defaults needs home, and the model needs clock, source
    // and defaults. Destruction runs in reverse, so the model goes before the objects it points
    // to.
    IsolatedHome home;
    ManualClock clock{Date(700'000'000)};
    FakeSource source;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(home.root() + QStringLiteral("/defaults.json"));
    std::unique_ptr<AppUpdateModel> model = makeModel();

    std::unique_ptr<AppUpdateModel> makeModel()
    {
        return std::make_unique<AppUpdateModel>(AppUpdateModel::Environment{
            .clock = &clock, .defaults = defaults.get(), .fetchLatestUpdate = source.fetch()});
    }
    Result check(bool force)
    {
        // With holding off the fake does not suspend, so the result is there when start returns
        // and no event loop has to run.
        auto result = start(model->checkForUpdate(force));
        EXPECT_TRUE(result->has_value()) << "the fake answers at once";
        return result->value_or(Result{});
    }
};

TEST_F(UpdateModel, CallersDuringACheckShareItsOneFetch)
{
    QSignalSpy checking(model.get(), &AppUpdateModel::isCheckingChanged);
    source.holding = true;
    source.next = sampleUpdate();
    auto first = start(model->checkForUpdate(false));
    // Even a forced check joins the one in progress, so the count stays at 1.
    auto forced = start(model->checkForUpdate(true));
    EXPECT_EQ(source.fetches, 1);
    EXPECT_TRUE(model->isChecking());
    EXPECT_FALSE(first->has_value());
    EXPECT_FALSE(forced->has_value());

    source.release();
    const Result expected{Kind::available, sampleUpdate()};
    EXPECT_EQ(*first, expected);
    EXPECT_EQ(*forced, expected);
    EXPECT_EQ(model->available(), sampleUpdate());
    EXPECT_FALSE(model->isChecking());
    // One change to checking and one back; the second caller adds none.
    EXPECT_EQ(checking.count(), 2);
    EXPECT_EQ(source.fetches, 1);
}

TEST_F(UpdateModel, ASuccessIsReusedForSixHoursAFailureForFifteenMinutes)
{
    source.next = std::optional<AppUpdate>();
    EXPECT_EQ(check(false).kind, Kind::current);
    // One second short of 21,600, so the answer still comes from memory; the later advance(1)
    // lands exactly on the limit, where a new fetch is made.
    clock.advance(21'599);
    EXPECT_EQ(check(false).kind, Kind::current);
    EXPECT_EQ(source.fetches, 1) << "from memory";
    clock.advance(1);
    source.next = std::unexpected(AppUpdateSourceError::networkFailure);
    EXPECT_EQ(check(false).kind, Kind::unavailable);
    EXPECT_EQ(source.fetches, 2) << "six hours exactly checks again";

    clock.advance(899);
    EXPECT_EQ(check(false).kind, Kind::unavailable);
    EXPECT_EQ(source.fetches, 2) << "a failure is reused for 899 s";
    // The last check now lies in the future and its age is negative, which must not set off a
    // fetch.
    clock.setNow(Date(600'000'000));
    EXPECT_EQ(check(false).kind, Kind::unavailable);
    EXPECT_EQ(source.fetches, 2) << "a clock set back counts as recent";
    clock.setNow(Date(700'000'000 + 21'600 + 900 + 900));
    source.next = std::optional<AppUpdate>(sampleUpdate());
    EXPECT_EQ(check(false).kind, Kind::available);
    EXPECT_EQ(source.fetches, 3) << "900 s after the failure";
    EXPECT_EQ(check(true).kind, Kind::available);
    EXPECT_EQ(source.fetches, 4) << "forced";
}

TEST_F(UpdateModel, AFailureKeepsTheUpdateAndNoUpdateClearsIt)
{
    QSignalSpy changes(model.get(), &AppUpdateService::availableChanged);
    source.next = std::optional<AppUpdate>(sampleUpdate());
    check(true);
    source.next = std::unexpected(AppUpdateSourceError::badServerResponse);
    // The failed check reports no update of its own, yet available() keeps the one found earlier.
    EXPECT_EQ(check(true), (Result{Kind::unavailable, std::nullopt}));
    EXPECT_EQ(model->available(), sampleUpdate());
    source.next = std::optional<AppUpdate>();
    EXPECT_EQ(check(true).kind, Kind::current);
    EXPECT_EQ(model->available(), std::nullopt);
    // Setting the update and clearing it make two signals; the failure between them makes none.
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(UpdateModel, WithoutASourceEveryCheckIsUnavailableAtOnce)
{
    // Leaving fetchLatestUpdate out gives the model an empty function, so there is nothing to wait
    // for and checking does not begin.
    AppUpdateModel none(AppUpdateModel::Environment{.clock = &clock, .defaults = defaults.get()});
    EXPECT_FALSE(none.hasUpdateSource());
    EXPECT_TRUE(model->hasUpdateSource());
    auto result = start(none.checkForUpdate(true));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(result->value().kind, Kind::unavailable);
    EXPECT_FALSE(none.isChecking());
    EXPECT_FALSE(AppUpdateModel::Environment::fetchFrom(std::nullopt));
}

TEST(UpdateModelShared, HasASourceExactlyWhenTheBuildNamesAFeed)
{
    // Whether a feed is built in depends on the build, so the test compares the two answers
    // instead of expecting one.
    const auto feed = AppUpdateSource::Feed::built();
    EXPECT_EQ(AppUpdateModel::shared()->hasUpdateSource(), feed.has_value());
    if (feed) {
        EXPECT_EQ(feed->url.scheme(), QStringLiteral("https"));
        EXPECT_FALSE(feed->releaseHost.isEmpty());
        EXPECT_TRUE(feed->currentBuild);
    }
}

TEST_F(UpdateModel, TheReminderListKeepsTheLast32DistinctEntriesAcrossInstances)
{
    const AppUpdate first = sampleUpdate(QStringLiteral("3.0"));
    EXPECT_FALSE(model->hasRemindedVersion(first)) << "no list yet";
    model->markReminded(first);
    model->markReminded(first);
    EXPECT_EQ(defaults->arrayValue(AppUpdateModel::reminderKey),
              QVariantList{QStringLiteral("www.example.com:3.0:41")});
    // With 3.0 already stored, 3.1 to 3.31 bring the list to exactly 32 entries and nothing is
    // dropped yet. Adding 4.0 makes 33, so 3.0 goes and 3.1 becomes the first.
    for (int i = 1; i <= 31; ++i)
        model->markReminded(sampleUpdate(QStringLiteral("3.%1").arg(i)));
    EXPECT_TRUE(model->hasRemindedVersion(first));
    model->markReminded(sampleUpdate(QStringLiteral("4.0")));
    const auto stored = defaults->arrayValue(AppUpdateModel::reminderKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 32);
    EXPECT_EQ(stored->first(), QStringLiteral("www.example.com:3.1:41"));
    EXPECT_EQ(stored->last(), QStringLiteral("www.example.com:4.0:41"));
    EXPECT_FALSE(model->hasRemindedVersion(first)) << "the oldest was dropped";

    // A new process: a new defaults object on the same file.
    model.reset();
    // The model went first because it points at the old defaults. The new object is constructed
    // before the assignment destroys the old one, so the entries must have been written without
    // waiting for its destructor.
    defaults = std::make_unique<UserDefaults>(home.root() + QStringLiteral("/defaults.json"));
    model = makeModel();
    EXPECT_TRUE(model->hasRemindedVersion(sampleUpdate(QStringLiteral("4.0"))));
    EXPECT_TRUE(model->hasRemindedVersion(sampleUpdate(QStringLiteral("3.1"))));
}

TEST_F(UpdateModel, AStoredListThatIsNotAllTextReadsAsEmpty)
{
    // The text entry matches sampleUpdate, but the number beside it makes the whole list read as
    // empty. A bare string in place of a list is treated the same way.
    defaults->setValue(AppUpdateModel::reminderKey,
                       QVariantList{QStringLiteral("www.example.com:2.2:41"), qint64(3)});
    EXPECT_FALSE(model->hasRemindedVersion(sampleUpdate()));
    defaults->setValue(AppUpdateModel::reminderKey, QStringLiteral("www.example.com:2.2:41"));
    EXPECT_FALSE(model->hasRemindedVersion(sampleUpdate()));
    // Marking starts a fresh list over the unusable value.
    model->markReminded(sampleUpdate());
    EXPECT_EQ(defaults->arrayValue(AppUpdateModel::reminderKey),
              QVariantList{QStringLiteral("www.example.com:2.2:41")});
}

} // namespace
} // namespace pinwharf::test
