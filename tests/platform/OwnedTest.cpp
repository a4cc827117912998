/*
 * Checks how a suspended coroutine ends when an object it depends on is destroyed: an owner passed
 * through Owned, the sender of a signal, or the network manager behind a held reply. Each test
 * starts detached coroutines and holds a SetOnExit in the frame under test, so one flag shows when
 * that frame is freed while another flag or an optional shows whether it got past its co_await.
 * Where the end must come within the destructor, the flags are checked before the event loop turns
 * again.
 */
#include "platform/HeldReply.h"
#include "platform/Owned.h"
#include "platform/Timing.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QTcpServer>

#include <memory>

using namespace pinwharf;

namespace {

/// Set when the coroutine frame that holds it is freed.
struct SetOnExit {
    // Refers to a variable of the test, which therefore has to outlive the coroutine frame.
    bool& flag;
    ~SetOnExit() { flag = true; }
};

using OwnedWait = std::function<QCoro::Task<bool>(const Owned<QObject>&)>;

QCoro::Task<void> waitThenMark(Owned<QObject> owner, OwnedWait wait, bool& freed, bool& wentOn)
{
    // Declared first, so it is destroyed after `waiting`: once the flag is true, the inner task is
    // gone too.
    const SetOnExit exit{freed};
    // Both the owner and the callable are by-value parameters kept in this frame. A coroutine
    // lambda reaches its captures through its closure, so the closure must live as long as the
    // wait is suspended.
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
    QObject sender;
    struct Case {
        const char* name;
        OwnedWait wait;
    } cases[] = {
        {"asleep on the clock", [&clock](const Owned<QObject>& o) { return clock.sleep(5, o.token()); }},
        {"waiting for the next turn", [](const Owned<QObject>& o) { return nextTurn(o.token()); }},
        {"waiting for a signal",
         [&sender](const Owned<QObject>& o) { return waitForSignal(&sender, &QObject::objectNameChanged, o.token()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = liveOwnedTasks();
        auto owner = std::make_unique<QObject>();
        bool freed = false;
        bool wentOn = false;
        // The coroutine runs to its first suspension before this returns, so the count has already
        // gone up by one.
        detach(waitThenMark(Owned<QObject>(owner.get()), c.wait, freed, wentOn));
        ASSERT_EQ(liveOwnedTasks(), before + 1);
        owner.reset();
        EXPECT_TRUE(freed);
        EXPECT_EQ(liveOwnedTasks(), before);
        EXPECT_EQ(clock.pendingCount(), 0);
        // Goes past the 5 that the sleeper asked for and then turns the event loop, so a wait that
        // was still registered would fire here and set wentOn.
        clock.advance(10);
        QCoreApplication::processEvents();
        EXPECT_FALSE(wentOn);
    }
}

// This wait gets no token, so the owner's end can't cut it short. The coroutine stays suspended
// until event.set(), and is then ended without running the line after its co_await. The outer
// coroutine still goes on, because it awaits the task through untilOwnerGone.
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
    // The task and the flag are parameters and not captures: the closure is a temporary that dies
    // with this statement, while the coroutine's frame lives on.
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

namespace {

// `answer` stays empty while the wait is suspended, which tells "no answer yet" from an answer of
// false.
QCoro::Task<void> awaitAnswer(QCoro::Task<bool> wait, std::optional<bool>& answer, bool& freed)
{
    const SetOnExit exit{freed};
    answer = co_await std::move(wait);
}

} // namespace

// A sender that goes (a reply deleted with its network manager) must end the wait then and there: nothing may be
// left suspended, and no later turn of the event loop may be needed (the app may be quitting).
TEST(SignalWait, TrueForTheSignalAndFalseWithinTheSendersEnd)
{
    for (const bool emitted : {true, false}) {
        SCOPED_TRACE(emitted ? "emitted" : "sender gone");
        auto sender = std::make_unique<QObject>();
        std::optional<bool> answer;
        bool freed = false;
        detach(awaitAnswer(waitForSignal(sender.get(), &QObject::objectNameChanged), answer, freed));
        EXPECT_FALSE(answer.has_value());
        if (emitted)
            sender->setObjectName(QStringLiteral("changed"));
        else
            sender.reset();
        // An empty optional equals neither true nor false, so this also fails if the wait has not
        // ended.
        EXPECT_EQ(answer, emitted);
        EXPECT_TRUE(freed);
    }
}

TEST(HeldReply, AReplyThatGoesWithItsManagerEndsItsWaitAndIsNotDeletedAgain)
{
    // Takes the connection and never answers.
    QTcpServer silent;
    // No port is given, so the system picks a free one, which serverPort() then reports.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
    for (const bool aborted : {true, false}) {
        SCOPED_TRACE(aborted ? "aborted" : "manager deleted");
        auto manager = std::make_unique<QNetworkAccessManager>();
        std::optional<bool> answer;
        bool freed = false;
        // Becomes null when the reply is destroyed, so the test can watch the reply without owning
        // it.
        QPointer<QNetworkReply> sent;
        detach([](QNetworkAccessManager& network, QUrl target, QPointer<QNetworkReply>& out, std::optional<bool>& result,
                  bool& done) -> QCoro::Task<void> {
            const SetOnExit exit{done};
            const HeldReply reply(network.get(QNetworkRequest(target)));
            out = reply.get();
            QCoro::Task<bool> finishing = replyFinished(reply.get());
            result = co_await std::move(finishing);
        }(*manager, url, sent, answer, freed));
        ASSERT_TRUE(sent);
        EXPECT_FALSE(answer.has_value());
        if (aborted)
            sent->abort();
        else
            manager.reset();
        EXPECT_EQ(answer, aborted);
        EXPECT_TRUE(freed);
        QCoreApplication::processEvents();
        // processEvents() does not deliver deferred deletes by itself, so they are sent explicitly
        // before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(sent) << "a finished reply is deleted once its coroutine is done with it";
    }
}
