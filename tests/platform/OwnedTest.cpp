#include "platform/Owned.h"
#include "platform/Timing.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <memory>

using namespace pinwharf;

namespace {

/// Set when the coroutine frame that holds it is freed.
struct SetOnExit {
    bool& flag;
    ~SetOnExit() { flag = true; }
};

using OwnedWait = std::function<QCoro::Task<bool>(const Owned<QObject>&)>;

QCoro::Task<void> waitThenMark(Owned<QObject> owner, OwnedWait wait, bool& freed, bool& wentOn)
{
    const SetOnExit exit{freed};
    QCoro::Task<bool> waiting = wait(owner);
    co_await owner.wait(std::move(waiting));
    wentOn = true;
}

QCoro::Task<void> awaitEvent(AsyncEvent& event)
{
    co_await event;
}

} // namespace

// Nothing may come after the owner: no turn of the event loop (the app may be quitting), no clock time.
TEST(Owned, TheOwnersEndEndsTheTaskWithinItWhateverItWaitsFor)
{
    ManualClock clock;
    struct Case {
        const char* name;
        OwnedWait wait;
    } cases[] = {
        {"asleep on the clock", [&clock](const Owned<QObject>& o) { return clock.sleep(5, o.token()); }},
        {"waiting for the next turn", [](const Owned<QObject>& o) { return nextTurn(o.token()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = liveOwnedTasks();
        auto owner = std::make_unique<QObject>();
        bool freed = false;
        bool wentOn = false;
        detach(waitThenMark(Owned<QObject>(owner.get()), c.wait, freed, wentOn));
        ASSERT_EQ(liveOwnedTasks(), before + 1);
        owner.reset();
        EXPECT_TRUE(freed);
        EXPECT_EQ(liveOwnedTasks(), before);
        EXPECT_EQ(clock.pendingCount(), 0);
        clock.advance(10);
        QCoreApplication::processEvents();
        EXPECT_FALSE(wentOn);
    }
}

TEST(Owned, AWaitThatCompletesAfterTheOwnerEndsTheTaskAndACallerGoesOn)
{
    const int before = liveOwnedTasks();
    AsyncEvent event;
    auto owner = std::make_unique<QObject>();
    bool freed = false;
    bool wentOn = false;
    bool callerWentOn = false;
    QCoro::Task<void> task = waitThenMark(
        Owned<QObject>(owner.get()),
        [&event](const Owned<QObject>&) -> QCoro::Task<bool> {
            co_await awaitEvent(event);
            co_return true;
        },
        freed, wentOn);
    detach([](QCoro::Task<void> t, bool& done) -> QCoro::Task<void> {
        co_await untilOwnerGone(std::move(t));
        done = true;
    }(std::move(task), callerWentOn));
    owner.reset();
    EXPECT_FALSE(callerWentOn);
    event.set();
    EXPECT_FALSE(wentOn);
    EXPECT_TRUE(freed);
    EXPECT_TRUE(callerWentOn);
    EXPECT_EQ(liveOwnedTasks(), before);
}
