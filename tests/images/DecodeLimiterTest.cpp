#include "support/TestSupport.h"
#include "ui/images/NoteImageDecodeLimiter.h"

#include <QtCore/QSemaphore>
#include <QtCore/QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

using namespace pinwharf;
using namespace pinwharf::test;

TEST(DecodeLimiterTest, RunsAtMostThreeAtOnceInArrivalOrder)
{
    QThreadPool pool;
    pool.setMaxThreadCount(12); // more workers than slots, so only the limiter bounds the jobs
    NoteImageDecodeLimiter limiter(NoteImageDecodeLimiter::kLimit, &pool);
    QSemaphore gate;
    std::atomic<int> running = 0;
    std::atomic<int> mostRunning = 0;
    std::mutex orderMutex;
    std::vector<int> started;

    std::vector<QFuture<int>> futures;
    for (int i = 0; i < 10; ++i) {
        futures.push_back(limiter.run<int>([&, i] {
            {
                std::lock_guard lock(orderMutex);
                started.push_back(i);
            }
            const int now = ++running;
            int seen = mostRunning.load();
            while (now > seen && !mostRunning.compare_exchange_weak(seen, now)) {}
            gate.acquire();
            --running;
            return i * 10;
        }));
    }
    ASSERT_TRUE(waitUntil([&] { return running.load() == 3; }));
    EXPECT_EQ(limiter.activeCount(), 3);
    EXPECT_EQ(limiter.waitingCount(), 7);
    // Each freed slot goes to the oldest waiter; released one at a time, so the start order is observable.
    const auto startedCount = [&] {
        std::lock_guard lock(orderMutex);
        return started.size();
    };
    for (size_t next = 4; next <= 10; ++next) {
        gate.release();
        ASSERT_TRUE(waitUntil([&] { return startedCount() == next; }));
        EXPECT_LE(limiter.activeCount(), 3);
    }
    gate.release(3);
    pool.waitForDone();
    EXPECT_EQ(mostRunning.load(), 3);
    // The first three start together in any order; every later one in arrival order.
    std::sort(started.begin(), started.begin() + 3);
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(futures[size_t(i)].result(), i * 10);
    EXPECT_EQ(limiter.activeCount(), 0);
    EXPECT_EQ(limiter.waitingCount(), 0);
}
