/*
 * Checks that work run at utility priority gets a higher nice value on a thread of its own, that
 * threads started from it share that value, and that the caller's stays unchanged.
 */
#include "platform/Parallel.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace pinwharf {
namespace {

// Linux keeps niceness per thread, so passing the thread id reads the calling thread's value.
int ownNiceness() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

TEST(Parallel, UtilityPriorityWorkRunsLowerAndSoDoesWhatItStartsWhileTheCallerKeepsItsOwn)
{
    const int caller = ownNiceness();
    // 19 is the highest nice value, so nothing could run lower than the caller.
    if (caller >= 19)
        GTEST_SKIP() << "already at the lowest priority";
    int inWork = caller;
    const std::thread::id callerThread = std::this_thread::get_id();
    std::thread::id workThread;
    std::mutex lock;
    std::set<int> inSlices;
    std::atomic<qsizetype> covered = 0;
    runAtUtilityPriority([&] {
        inWork = ownNiceness();
        workThread = std::this_thread::get_id();
        forEachSlice(4096, 1, [&](qsizetype first, qsizetype last) {
            covered += last - first;
            // Slices may run on several threads at once, and std::set has no locking of its own.
            const std::lock_guard guard(lock);
            inSlices.insert(ownNiceness());
        });
    });
    EXPECT_GT(inWork, caller);
    EXPECT_NE(workThread, callerThread) << "a thread of its own: a lowered priority cannot be taken back";
    EXPECT_EQ(covered.load(), 4096) << "it returned after the work";
    EXPECT_EQ(inSlices, std::set<int>{inWork}) << "the slices' threads inherit it";
    EXPECT_EQ(ownNiceness(), caller);
}

} // namespace
} // namespace pinwharf
