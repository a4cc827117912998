/*
 * Tests the clock, the timing helpers built on it and the serial queue without waiting in real
 * time. Work is scheduled on a ManualClock, and due timers run inside advance, so a test can state
 * what has happened at an exact moment. Where a continuation may arrive through the event loop,
 * waitUntil keeps that loop running. The coroutine tests hold on to their tasks in local variables
 * while the clock moves.
 */
#include "platform/Clock.h"
#include "platform/SerialQueue.h"
#include "platform/Timing.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>
#include <QtCore/QThread>

#include <atomic>

using namespace pinwharf;

namespace {

struct ClockFixture : ::testing::Test {
    // Starts at 1000 and not at zero, so times are compared as differences from that date.
    ManualClock clock{Date(1000)};
    QObject context;
    std::vector<double> firedAt; // seconds since start

    // The returned function reads the clock when it runs, not when it is made, so it notes the
    // firing time.
    std::function<void()> record()
    {
        return [this] { firedAt.push_back(clock.now() - Date(1000)); };
    }
};

} // namespace

// One advance has to stop at each due time on its way: the timer due at 1.0 schedules another for
// 1.0 + 0.5 = 1.5, which still runs within the same step to 1.9. The one due at 2.0 waits for the
// next step.
TEST_F(ClockFixture, ManualClockFiresInDueOrderWithNowAtDueTime)
{
    std::vector<int> order;
    clock.schedule(2.0, &context, [&] { order.push_back(2); });
    clock.schedule(1.0, &context, [&] { order.push_back(1); });
    clock.schedule(1.0, &context, [&] { order.push_back(11); }); // tie: scheduling order
    auto cancelled = clock.schedule(1.5, &context, [&] { order.push_back(15); });
    cancelled.cancel();
    clock.schedule(1.0, &context, [&] {
        // Within a timer the clock shows 1001, its due time, and not the 1001.9 that the advance
        // is heading for.
        EXPECT_EQ(clock.now(), Date(1001));
        clock.schedule(0.5, &context, [&] { order.push_back(3); }); // scheduled from a timer, due at 1.5
    });
    clock.advance(1.9);
    EXPECT_EQ(order, (std::vector<int>{1, 11, 3}));
    EXPECT_EQ(clock.now(), Date(1001.9));
    clock.advance(0.1);
    EXPECT_EQ(order, (std::vector<int>{1, 11, 3, 2}));
    EXPECT_EQ(clock.pendingCount(), 0);
}

// The context object guards its timers: once it is deleted, a callback that might use it must not
// run.
TEST_F(ClockFixture, TimerOfDeletedContextDoesNotRun)
{
    bool ran = false;
    auto* ctx = new QObject();
    clock.schedule(1, ctx, [&] { ran = true; });
    delete ctx;
    clock.advance(2);
    EXPECT_FALSE(ran);
}

TEST_F(ClockFixture, SleepResumesAtDueTimeOrOnCancel)
{
    // Three states: empty while still asleep, true after the full time, false after a
    // cancellation.
    std::optional<bool> first;
    std::optional<bool> second;
    CancellationToken token;
    // Delay and token are taken by value, so the coroutine has its own copies after a suspension;
    // the result is a reference to a local of the test, which outlives it.
    auto sleeper = [&](double s, CancellationToken t, std::optional<bool>& out) -> QCoro::Task<void> {
        out = co_await clock.sleep(s, t);
    };
    auto a = sleeper(3.0, CancellationToken(), first);
    auto b = sleeper(10.0, token, second);
    clock.advance(2.9);
    EXPECT_FALSE(first.has_value());
    clock.advance(0.1);
    EXPECT_EQ(first, true);
    token.cancel();
    // The sleeper need not have resumed by the time cancel returns, so the test waits for the
    // result.
    ASSERT_TRUE(test::waitUntil([&] { return second.has_value(); }));
    EXPECT_EQ(second, false);
    EXPECT_EQ(clock.now(), Date(1003)); // cancellation does not move time
}

TEST_F(ClockFixture, RestartingDebounceFiresAfterLastTrigger)
{
    Debouncer debounce(clock, 1.5, &context);
    // The gaps of one second are shorter than the delay of 1.5, so each trigger restarts the wait
    // and only the last counts: 2.0 + 1.5 = 3.5.
    for (double t : {0.0, 1.0, 2.0}) {
        // The loop values are absolute times, so the step is the distance from the time already
        // reached.
        clock.advance(t - (clock.now() - Date(1000)));
        debounce.trigger(record());
    }
    clock.advance(1.49);
    EXPECT_TRUE(firedAt.empty());
    clock.advance(0.01);
    EXPECT_EQ(firedAt, (std::vector<double>{3.5}));
    clock.advance(10);
    EXPECT_EQ(firedAt.size(), 1u);
}

TEST_F(ClockFixture, FixedDelayCountsFromFirstRequestAndRunsLatestAction)
{
    FixedDelayCoalescer coalescer(clock, 0.15, &context);
    std::vector<std::pair<double, int>> runs;
    // The value is copied into the action, because the action runs after submit has returned.
    auto submit = [&](int value) {
        coalescer.submit([&, value] { runs.emplace_back(clock.now() - Date(1000), value); });
    };
    submit(1);
    clock.advance(0.01);
    submit(2);
    // 0.01 + 0.14 reaches 0.15 after the first request. Had the second request restarted the wait,
    // nothing would have run before 0.16.
    clock.advance(0.14);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0].first, 0.15, 1e-9);
    EXPECT_EQ(runs[0].second, 2);

    // Steady requests every 50 ms for 2 s still run about every 150 ms (a restarting debounce never would).
    runs.clear();
    for (int i = 0; i < 40; ++i) {
        submit(i);
        clock.advance(0.05);
    }
    // Two seconds hold 2 / 0.15 = 13 full delays; the bounds leave one run of room on either side.
    EXPECT_GE(runs.size(), 12u);
    EXPECT_LE(runs.size(), 14u);
}

TEST(Backoff, TableRepeatsLastEntry)
{
    // Attempts count from 0, so attempt 4 is the first to get 30, and later ones stay there.
    const Backoff backoff({2, 4, 8, 16, 30});
    const double expected[] = {2, 4, 8, 16, 30, 30, 30};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(backoff.delayForAttempt(i), expected[i]) << i;
}

TEST_F(ClockFixture, SingleFlightSharesOneRun)
{
    SingleFlight flight;
    int runs = 0;
    int finished = 0;
    // The sleep keeps the first run open, so the second caller arrives while it is still going and
    // joins it instead of starting another.
    auto work = [&]() -> QCoro::Task<void> {
        ++runs;
        co_await clock.sleep(1);
    };
    auto caller = [&]() -> QCoro::Task<void> {
        co_await flight.run(work);
        ++finished;
    };
    auto a = caller();
    auto b = caller();
    EXPECT_TRUE(flight.isRunning());
    clock.advance(1);
    EXPECT_EQ(runs, 1);
    // Both callers resume when the shared run ends, even though the work ran once.
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(flight.isRunning());
}

TEST_F(ClockFixture, AsyncMutexHandsTheLockOnInArrivalOrder)
{
    AsyncMutex mutex;
    QStringList log;
    auto holder = [&](QString name, double seconds) -> QCoro::Task<void> {
        auto locking = mutex.lock();
        // The guard lives until the coroutine ends, so the lock is passed on only after "out" has
        // been logged.
        const AsyncMutex::Guard guard = co_await locking;
        EXPECT_TRUE(guard.ownsLock());
        log.append(name + QStringLiteral(" in"));
        co_await clock.sleep(seconds);
        log.append(name + QStringLiteral(" out"));
    };
    auto a = holder(QStringLiteral("a"), 2);
    auto b = holder(QStringLiteral("b"), 1);
    auto c = holder(QStringLiteral("c"), 1);
    EXPECT_EQ(log, QStringList{QStringLiteral("a in")});
    clock.advance(2);
    EXPECT_EQ(log, (QStringList{QStringLiteral("a in"), QStringLiteral("a out"), QStringLiteral("b in")}));
    // Two seconds cover b from 2 to 3 and then c from 3 to 4; c can start only when b lets go.
    clock.advance(2);
    EXPECT_EQ(log.mid(3), (QStringList{QStringLiteral("b out"), QStringLiteral("c in"), QStringLiteral("c out")}));
    EXPECT_FALSE(mutex.isLocked());
    EXPECT_FALSE(AsyncMutex::Guard().ownsLock());
}

TEST_F(ClockFixture, RerunCoalescerCollapsesRequestsIntoOneMorePass)
{
    int passes = 0;
    RerunCoalescer coalescer([&]() -> QCoro::Task<void> {
        ++passes;
        co_await clock.sleep(1);
    });
    // Starts the first pass at once. The ten requests below arrive during it and together leave
    // one more pass, which begins when the first ends after a second.
    coalescer.request();
    for (int i = 0; i < 10; ++i)
        coalescer.request();
    clock.advance(1);
    EXPECT_EQ(passes, 2);
    // Long enough for the second pass to end and for any third to show itself.
    clock.advance(5);
    EXPECT_EQ(passes, 2);
    EXPECT_FALSE(coalescer.isRunning());
}

TEST(SerialQueue, RunsInOrderOnItsOwnThreadAndReturnsResults)
{
    ManualClock clock;
    SerialQueue queue(QStringLiteral("test-queue"), clock);
    std::vector<int> order;
    // The blocks write these variables on the queue's thread and the test reads them on its own,
    // so both sides lock.
    std::mutex m;
    QThread* queueThread = nullptr;
    for (int i = 0; i < 5; ++i)
        queue.async([&, i] {
            std::lock_guard lock(m);
            order.push_back(i);
            queueThread = QThread::currentThread();
        });
    queue.asyncAfter(1.0, [&] {
        std::lock_guard lock(m);
        order.push_back(99);
    });
    // An empty block as a barrier: the queue runs in order, so when sync returns the five earlier
    // blocks are done. The delayed 99 is absent, because the manual clock has not moved.
    queue.sync([] {});
    {
        std::lock_guard lock(m);
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
        EXPECT_NE(queueThread, QThread::currentThread());
    }
    clock.advance(1.0);
    // The advance makes the delayed block due, and this waits until the queue has worked through
    // it.
    queue.sync([] {});
    {
        std::lock_guard lock(m);
        EXPECT_EQ(order.back(), 99);
    }

    std::optional<int> result;
    QThread* resumedOn = nullptr;
    // A named lambda: a coroutine's captures live in the lambda object, which must outlive it.
    auto body = [&]() -> QCoro::Task<void> {
        result = co_await queue.run([] { return 42; });
        resumedOn = QThread::currentThread();
    };
    auto task = body();
    // The coroutine resumes on the test's own thread, which has to process events for that to
    // happen; a plain blocking wait would never end.
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, 42);
    EXPECT_EQ(resumedOn, QThread::currentThread());
}
