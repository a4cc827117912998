// The page's transitions on the manual clock, each with and without reduce motion: a value strictly between
// its start and end part-way, the end value once the motion is over.

#include "reminders_page/RemindersPageFixture.h"

#include "support/TestSupport.h"
#include "ui/design/DesignSystem.h"

#include <QtCore/QPointer>
#include <QtGui/QAction>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace pinwharf::test {
namespace {

/// A motion's probe times: `mid` lands inside it, `end` after it.
struct Timing {
    // Chosen before the motion starts, through DesignEnvironment::setReduceMotion(), since each
    // pass checks one kind of motion from beginning to end.
    bool reduceMotion;
    double mid;
    // Both times count from the start of the motion, so tests step by mid and then by end - mid.
    // For the reduced list motion that is 0.08 and then 0.09, which lands at 0.17, just past its
    // 0.16 s.
    double end;
};
// The list spring of 0.36 s, or an ease-in-out of 0.16 s.
constexpr Timing kList[] = {{false, 0.08, 1.5}, {true, 0.08, 0.17}};
// The state-change spring of 0.28 s, or an ease-out of 0.12 s.
constexpr Timing kStandard[] = {{false, 0.06, 1.5}, {true, 0.06, 0.13}};

class RemindersMotion : public RemindersPageFixture {
protected:
    // The setting is global to the process. Resetting it here also covers a test that a failed
    // ASSERT leaves in the middle of its reduce-motion pass.
    ~RemindersMotion() override { DesignEnvironment::setReduceMotion(false); }
    /// Moves the clock in whole frames.
    void step(double seconds) { advance(seconds, 1.0 / 60); }
};

// The two ends may come in either order, which the mode selection needs when it slides back from 1
// to 0. Both ends are excluded, so a motion that has not begun fails, and so does one that jumps
// straight to its end.
bool strictlyBetween(double value, double a, double b)
{
    return value > std::min(a, b) && value < std::max(a, b);
}

TEST_F(RemindersMotion, RowsComeInAndLeaveWithTheListMotion)
{
    AppModel& m = open();
    const ReminderItem first = addReminder(u"交报告"_qs);
    // Refreshing before the page is shown puts the first reminder into the page's first fill, so
    // that only the rows added later have a motion to check.
    run(m.refreshReminders(true));
    RemindersView& view = showPage();
    ASSERT_EQ(view.openPanel()->rows().size(), 1);
    EXPECT_EQ(view.openPanel()->presence(view.row(first.localId)), 1); // the first fill does not move

    for (const Timing& t : kList) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        // Each pass adds a reminder of its own. The one from the pass before has been completed by
        // then, so both passes start from the same single open row.
        const ReminderItem added = addReminder(t.reduceMotion ? u"买牛奶"_qs : u"复盘"_qs);
        run(m.refreshReminders(true));
        ReminderRow* row = view.row(added.localId);
        ASSERT_NE(row, nullptr);
        step(t.mid);
        EXPECT_TRUE(strictlyBetween(view.openPanel()->presence(row), 0, 1)) << view.openPanel()->presence(row);
        // Only the rest of the time is stepped, as t.mid has passed already. The comparison with 1
        // is exact: the motion must finish on its end value and not merely come near it.
        step(t.end - t.mid);
        EXPECT_EQ(view.openPanel()->presence(row), 1);

        // Completed elsewhere: the row leaves, still drawn and out of the list while it goes.
        run(m.setReminderCompleted(summaryOf(*stored(added.localId)), true));
        settle();
        // The id stops resolving at once, while the widget lives on among the leaving rows. That
        // is why the test keeps the pointer it took earlier.
        ASSERT_EQ(view.row(added.localId), nullptr);
        ASSERT_EQ(view.openPanel()->leavingRows(), QList<ReminderRow*>{row});
        step(t.mid);
        EXPECT_TRUE(strictlyBetween(view.openPanel()->presence(row), 0, 1)) << view.openPanel()->presence(row);
        // A row on its way out must not take clicks for a reminder that is no longer in the list.
        EXPECT_FALSE(row->isEnabled());
        step(t.end - t.mid);
        // The test does not touch the row pointer after this check, because the panel has let go
        // of the row.
        EXPECT_TRUE(view.openPanel()->leavingRows().isEmpty());
    }
}

TEST_F(RemindersMotion, TheFirstFillThatArrivesAfterThePageShowsStandsStill)
{
    open();
    const ReminderItem first = addReminder(u"交报告"_qs);
    const ReminderItem second = addReminder(u"买牛奶"_qs);
    RemindersView& view = showPage(); // its appearance fetches the lists
    // Nothing was refreshed beforehand, so the rows arrive only through the page's own fetch. The
    // test does not step the clock, so a row that had started to come in would still read below 1.
    ASSERT_TRUE(waitUntil([&] { return view.openPanel()->rows().size() == 2; }));
    EXPECT_EQ(view.openPanel()->presence(view.row(first.localId)), 1);
    EXPECT_EQ(view.openPanel()->presence(view.row(second.localId)), 1);
}

TEST_F(RemindersMotion, ShowingTheCompletedOnesMovesLikeTheListAndTheLastLeaverHidesThePanel)
{
    AppModel& m = open();
    addReminder(u"交报告"_qs);
    const ReminderItem done = addCompleted(u"已交报告"_qs, clock.now() + -3600.0);
    run(m.refreshReminders(true));
    RemindersView& view = showPage();

    for (const Timing& t : kList) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        // The first trigger shows the completed reminders and the second one hides them again, so
        // every pass begins with the panel hidden. The row is looked up anew in each pass.
        view.showsCompletedAction()->trigger();
        ReminderRow* row = view.completedPanel()->row(done.localId);
        ASSERT_NE(row, nullptr);
        step(t.mid);
        EXPECT_TRUE(strictlyBetween(view.completedPanel()->presence(row), 0, 1));
        step(t.end - t.mid);
        EXPECT_EQ(view.completedPanel()->presence(row), 1);

        view.showsCompletedAction()->trigger();
        step(t.mid);
        // The panel holds one row, and it has to stay visible until that row has finished leaving.
        // Hiding it with the click would cut the motion off.
        EXPECT_TRUE(view.completedPanel()->isVisible());
        EXPECT_TRUE(strictlyBetween(view.completedPanel()->presence(row), 0, 1));
        step(t.end - t.mid);
        EXPECT_FALSE(view.completedPanel()->isVisible());
    }
}

TEST_F(RemindersMotion, TheModeSelectionSlidesWithTheStandardMotion)
{
    open();
    RemindersView& view = showPage();
    EXPECT_EQ(view.modeSelection(), 0);
    double target = 0;
    for (const Timing& t : kStandard) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        // The passes run in opposite directions: the first from 0 to 1 by choosing upcoming, the
        // second from 1 to 0 by choosing all. Each starts where the one before came to rest.
        const double from = target;
        target = 1 - target;
        view.modeButton(target == 1 ? ReminderListMode::upcoming : ReminderListMode::all)->click();
        step(t.mid);
        EXPECT_TRUE(strictlyBetween(view.modeSelection(), from, target)) << view.modeSelection();
        step(t.end - t.mid);
        EXPECT_EQ(view.modeSelection(), target);
    }
}

TEST_F(RemindersMotion, PlayAndStopSwapWithTheStandardMotion)
{
    AppModel& m = open();
    const ReminderItem report = addReminder(u"交报告"_qs);
    run(m.refreshReminders(true));
    RemindersView& view = showPage();
    ReminderTimerButton* button = view.row(report.localId)->timerButton();
    // A progress of 1 means that no swap is under way. It reads 1 at rest whether the button shows
    // play or stop, so isTiming() has to tell the two apart.
    EXPECT_EQ(button->symbolSwapProgress(), 1);

    for (const Timing& t : kStandard) {
        SCOPED_TRACE(t.reduceMotion ? "reduce motion" : "spring");
        DesignEnvironment::setReduceMotion(t.reduceMotion);
        run(m.startReminderTimer(summaryOf(*stored(report.localId))));
        settle();
        ASSERT_TRUE(button->isTiming());
        step(t.mid);
        EXPECT_TRUE(strictlyBetween(button->symbolSwapProgress(), 0, 1)) << button->symbolSwapProgress();
        step(t.end - t.mid);
        EXPECT_EQ(button->symbolSwapProgress(), 1);
        run(m.stopReminderTimer(false));
        settle();
        ASSERT_FALSE(button->isTiming());
        // The swap back to play runs to its end here. Otherwise the next pass would change the
        // motion setting and start its own swap while this one was still moving.
        step(t.end);
    }
}

TEST_F(RemindersMotion, TheSplitButtonSpinsBesideItsWorkingText)
{
    open();
    RemindersView& view = showPage();
    view.presentComposer();
    // QPointer turns null when the sheet is deleted, which is how the end of the test can tell
    // that it is gone.
    QPointer<ReminderComposerView> composer = view.composer();
    ASSERT_NE(composer, nullptr);
    // A written reminder closes the sheet, and closing deletes it: the spinner is read as it closes.
    std::optional<bool> spinsAtClose;
    // The signal comes from the sheet itself, so the captured pointer is still valid while the
    // handler runs.
    QObject::connect(composer, &QDialog::finished, composer,
                     [&spinsAtClose, sheet = composer.data()] { spinsAtClose = sheet->showsSplitSpinner(); });
    model->setCaptureText(u"买牛奶"_qs);
    settle();
    EXPECT_FALSE(composer->showsSplitSpinner());
    // Holding commits keeps the write pending, so the working state lasts long enough to be looked
    // at. Without it, settle() could carry the write through and close the sheet.
    events->holdCommits();
    composer->writeButton()->click();
    settle();
    ASSERT_TRUE(model->isWorking());
    EXPECT_EQ(composer->splitButton()->text(), u"正在拆解"_qs);
    EXPECT_TRUE(composer->showsSplitSpinner());
    EXPECT_FALSE(composer->splitButton()->icon().isNull());
    events->releaseCommits();
    settle();
    EXPECT_TRUE(composer.isNull());
    // The optional is still empty if the handler never ran, so this fails both for a spinner left
    // on and for a sheet that went away without finishing.
    EXPECT_EQ(spinsAtClose, false);
}

} // namespace
} // namespace pinwharf::test
