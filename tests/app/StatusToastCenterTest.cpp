/*
 * Checks the life of a status toast on a hand-moved clock: how long it shows, what replaces or
 * hides it, when the change signal fires and what its undo action does. Tests show a toast,
 * advance the clock and read the current toast and the number of timers still pending. Undo
 * actions are copied out of the toast and called by hand, also after the toast or the whole center
 * is gone.
 */
#include "app/StatusToastCenter.h"

#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

namespace pinwharf {
namespace {

class StatusToastCenterTest : public ::testing::Test {
protected:
    // Must stay above the center, which is built from it; members are initialised in declaration
    // order.
    ManualClock clock;
    StatusToastCenter center{clock};
};

TEST_F(StatusToastCenterTest, ToastLastsFourSecondsOrSixWithUndo)
{
    struct Case {
        bool withUndo;
        double lifetime;
    };
    // Only the presence of an undo action changes the time, so an empty function is enough.
    for (const Case c : {Case{false, 4.0}, Case{true, 6.0}}) {
        SCOPED_TRACE(c.withUndo);
        center.show(QStringLiteral("已保存"), c.withUndo ? std::function<void()>([] {}) : nullptr);
        // Stops a hundredth of a second early, at 3.99 or 5.99 seconds, to pin the end from both
        // sides.
        clock.advance(c.lifetime - 0.01);
        ASSERT_EQ(center.currentMessage(), QStringLiteral("已保存"));
        clock.advance(0.01);
        EXPECT_FALSE(center.toast().has_value());
        EXPECT_EQ(clock.pendingCount(), 0);
    }
}

TEST_F(StatusToastCenterTest, NewerToastReplacesAndKeepsItsOwnFullTime)
{
    center.show(QStringLiteral("一"));
    clock.advance(1.0);
    center.show(QStringLiteral("二"));
    EXPECT_EQ(center.currentMessage(), QStringLiteral("二"));
    // The first toast's timer would end at 4 s; the second must survive it.
    clock.advance(3.5);
    EXPECT_EQ(center.currentMessage(), QStringLiteral("二"));
    // The clock now reads 5 seconds, and the second toast, shown at 1, has had its full 4.
    clock.advance(0.5);
    EXPECT_FALSE(center.toast().has_value());
}

TEST_F(StatusToastCenterTest, SameMessageTwiceIsANewToastAndRestartsTheTimer)
{
    center.show(QStringLiteral("同一条"));
    const QUuid first = center.toast()->id;
    clock.advance(3.0);
    center.show(QStringLiteral("同一条"));
    EXPECT_NE(center.toast()->id, first);
    // Six seconds after the first call the toast is only 3 seconds old; the first timer would have
    // ended it at 4.
    clock.advance(3.0);
    EXPECT_TRUE(center.toast().has_value());
    clock.advance(1.0);
    EXPECT_FALSE(center.toast().has_value());
}

TEST_F(StatusToastCenterTest, NoMessageHidesAtOnceAndCancelsTheTimer)
{
    center.show(QStringLiteral("x"), [] {});
    center.show(std::nullopt);
    EXPECT_FALSE(center.toast().has_value());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(StatusToastCenterTest, EveryAssignmentEmitsEvenWhenUnchanged)
{
    QSignalSpy spy(&center, &StatusToastCenter::toastChanged);
    center.show(std::nullopt);
    center.show(std::nullopt);
    EXPECT_EQ(spy.count(), 2);
    center.show(QStringLiteral("a"));
    clock.advance(4.0);
    // Two empty calls, one toast shown and one expired make 4, so running out emits as well.
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(StatusToastCenterTest, MovedToRecentlyDeletedWithNoNotesChangesNothing)
{
    center.show(QStringLiteral("之前的"));
    // Attached after the first toast, so a count of 0 speaks only for the call with no ids.
    QSignalSpy spy(&center, &StatusToastCenter::toastChanged);
    bool called = false;
    center.showMovedToRecentlyDeleted({}, [&](const QList<QUuid>&) { return called = true; });
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(center.currentMessage(), QStringLiteral("之前的"));
    EXPECT_FALSE(called);
}

TEST_F(StatusToastCenterTest, MovedToRecentlyDeletedUndoRestoresAndReports)
{
    const QList<QUuid> ids{QUuid::createUuid(), QUuid::createUuid()};
    struct Case {
        bool restored;
        std::optional<QString> afterUndo;
    };
    for (const Case& c : {Case{true, QStringLiteral("已恢复随手记")}, Case{false, std::nullopt}}) {
        SCOPED_TRACE(c.restored);
        QList<QUuid> asked;
        center.showMovedToRecentlyDeleted(ids, [&](const QList<QUuid>& given) {
            asked = given;
            return c.restored;
        });
        ASSERT_EQ(center.currentMessage(), QStringLiteral("已移到最近删除"));
        ASSERT_TRUE(center.toast()->undo);
        // Copied because hiding the toast drops the toast that holds it.
        auto undo = center.toast()->undo;
        center.show(std::nullopt); // the overlay dismisses first
        undo();
        EXPECT_EQ(asked, ids);
        // A successful restore reports itself in a new toast; a failed one leaves nothing on
        // screen.
        EXPECT_EQ(center.currentMessage(), c.afterUndo);
        if (c.afterUndo) {
            // The confirmation offers no undo of its own.
            EXPECT_FALSE(center.toast()->undo);
        }
        // Clears the confirmation so that the next case starts without a toast.
        center.show(std::nullopt);
    }
}

TEST(StatusToastCenterLifetime, UndoAfterTheCenterIsGoneDoesNotCrash)
{
    // Declared outside the inner block so the clock outlives the center and can still be advanced
    // afterwards.
    ManualClock clock;
    std::function<void()> undo;
    {
        StatusToastCenter center(clock);
        center.showMovedToRecentlyDeleted({QUuid::createUuid()}, [](const QList<QUuid>&) { return true; });
        // The copy outlives the center, so the call below runs with its target already destroyed.
        undo = center.toast()->undo;
    }
    undo();
    // Ten seconds exceeds the longest lifetime of 6, so a timer left behind by the center would
    // fire here.
    clock.advance(10);
    EXPECT_EQ(clock.pendingCount(), 0);
}

} // namespace
} // namespace pinwharf
