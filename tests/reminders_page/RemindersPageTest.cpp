// The page over the real app model: what it lists, how rows keep their identity, the appearance refresh
// and the focus-timer stop dialog.

#include "reminders_page/RemindersPageFixture.h"

#include "ui/reminders/ReminderEditorView.h"
#include "ui/reminders/ReminderWidgets.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace pinwharf::test {
namespace {

using RemindersPage = RemindersPageFixture;

// The ids come in display order, so comparing two lists also checks the sorting.
QStringList rowIDs(const ReminderListPanel* panel)
{
    QStringList ids;
    for (const ReminderRow* row : panel->rows())
        ids << row->reminderID();
    return ids;
}

TEST_F(RemindersPage, EmptyStateFollowsTheModeAndTheCompletedPanelCanShowAlone)
{
    AppModel& m = open();
    // The only reminder is a completed one, so the open list is empty in both modes and the empty
    // state depends on the mode and the completed switch alone.
    addCompleted(u"已交报告"_qs, clock.now() + -3600.0);
    run(m.refreshReminders(true));
    ASSERT_EQ(m.completedReminders().size(), 1);
    RemindersView& view = showPage();

    // Completed reminders exist, but with the completed panel off the empty state shows.
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_EQ(view.emptyStateTitle()->text(), u"没有未完成待办"_qs);
    EXPECT_FALSE(view.openPanel()->isVisible());
    EXPECT_FALSE(view.completedPanel()->isVisible());
    view.modeButton(ReminderListMode::upcoming)->click();
    EXPECT_EQ(view.listMode(), ReminderListMode::upcoming);
    EXPECT_EQ(view.emptyStateTitle()->text(), u"未来三天没有待办"_qs);

    view.modeButton(ReminderListMode::all)->click();
    view.showsCompletedAction()->trigger();
    EXPECT_TRUE(view.showsCompleted());
    // One completed row is enough to replace the empty state, although there is still nothing open
    // to list.
    EXPECT_FALSE(view.emptyState()->isVisible());
    EXPECT_FALSE(view.openPanel()->isVisible());
    ASSERT_TRUE(view.completedPanel()->isVisible());
    EXPECT_EQ(view.completedPanel()->title(), u"最近已完成"_qs);
    EXPECT_EQ(view.completedPanel()->rows().size(), 1);
}

TEST_F(RemindersPage, ModesListTheirOwnListsUnderTheirTitlesWithoutADividerAfterTheLast)
{
    AppModel& m = open();
    // Against the three-day window, one reminder is due in a day, one in eight days and one has no
    // due date. "All" must list the three of them, "upcoming" only the first.
    const ReminderItem soon = addReminder(u"明天交报告"_qs, clock.now() + 86400);
    const ReminderItem later = addReminder(u"下周复盘"_qs, clock.now() + 8 * 86400);
    const ReminderItem undated = addReminder(u"买牛奶"_qs);
    run(m.refreshReminders(true));
    RemindersView& view = showPage();

    ASSERT_TRUE(view.openPanel()->isVisible());
    EXPECT_EQ(view.openPanel()->title(), u"全部未完成"_qs);
    QStringList all;
    // The expected order is read from the model and not written out here, so the test checks that
    // the page keeps the model's order without fixing what that order is.
    for (const ReminderSummary& r : m.allReminders())
        all << r.id;
    EXPECT_EQ(rowIDs(view.openPanel()), all);
    EXPECT_EQ(all.size(), 3);
    EXPECT_TRUE(view.openPanel()->hasDividerAfter(all[0]));
    EXPECT_TRUE(view.openPanel()->hasDividerAfter(all[1]));
    EXPECT_FALSE(view.openPanel()->hasDividerAfter(all[2]));
    for (ReminderRow* row : view.openPanel()->rows())
        EXPECT_TRUE(row->isVisible()) << row->state().reminder.title.toStdString() << " shows, the last one too";

    view.setListMode(ReminderListMode::upcoming);
    EXPECT_EQ(view.openPanel()->title(), u"未来三天"_qs);
    EXPECT_EQ(rowIDs(view.openPanel()), QStringList{soon.localId});
    // The same row had its place among three before. Now that it is the only one, it is also the
    // last and must not have a divider.
    EXPECT_FALSE(view.openPanel()->hasDividerAfter(soon.localId));
    view.setListMode(ReminderListMode::all);
    EXPECT_EQ(rowIDs(view.openPanel()), all);
    Q_UNUSED(later);
    Q_UNUSED(undated);
}

TEST(RemindersPageLists, UpcomingModeKeepsCompletedRemindersDueInTheNextThreeCalendarDays)
{
    // Now is 10:00, yet a reminder due at 00:00 the same day belongs to the window: it is counted
    // in calendar days from the start of today, not from the present moment.
    const Date now = wallTime("2025-03-05", 10, 0);
    const Date startOfToday = wallTime("2025-03-05", 0, 0);
    const auto completed = [](const char* id, std::optional<Date> due) {
        ReminderSummary r;
        r.id = QString::fromLatin1(id);
        r.isCompleted = true;
        if (due)
            r.dueDate = *due;
        return r;
    };
    // The window runs from 5 March 00:00, included, to 8 March 00:00, excluded. "three-days-later"
    // falls exactly on the excluded end, "last-minute" is a minute before it, and "yesterday" is a
    // minute before the start. A reminder without a due date cannot be placed in it and is left
    // out.
    const QList<ReminderSummary> list{
        completed("start-of-today", startOfToday),
        completed("three-days-later", startOfToday + 3 * 86400),
        completed("no-due-date", std::nullopt),
        completed("last-minute", wallTime("2025-03-07", 23, 59)),
        completed("yesterday", wallTime("2025-03-04", 23, 59)),
    };
    const ZonedCalendar zone(kShanghai);
    QStringList upcoming;
    for (const ReminderSummary& r : RemindersView::completedList(ReminderListMode::upcoming, list, now, zone))
        upcoming << r.id;
    // The two that remain keep the order they had in the input.
    EXPECT_EQ(upcoming, (QStringList{u"start-of-today"_qs, u"last-minute"_qs}));
    // In "all" mode the published list stands as it is, due dates or not.
    EXPECT_EQ(RemindersView::completedList(ReminderListMode::all, list, now, zone), list);
}

TEST_F(RemindersPage, RowsKeepTheirIdentityAndHoverAcrossSubtaskTogglesAndRefreshes)
{
    AppModel& m = open();
    const ReminderItem report = addReminder(u"交报告"_qs, clock.now() + 3600);
    ReminderItem milk = addReminder(u"买牛奶"_qs);
    run(m.refreshReminders(true));
    const ReminderSummary reportSummary = summaryOf(*stored(report.localId));
    const ReminderSubtask draft{QUuid::createUuid(), u"写提纲"_qs, false};
    // Subtasks are filed under the reminder's syncID and not its localId, which is why the summary
    // is made first. They are in place before the page builds its rows.
    subtasks->setSubtasks({draft, ReminderSubtask{QUuid::createUuid(), u"检查"_qs, false}}, reportSummary.syncID);
    RemindersView& view = showPage();

    ReminderRow* row = view.row(report.localId);
    ASSERT_NE(row, nullptr);
    // The calendar button depends on the hover, so if the row were rebuilt, the new widget would
    // come without it. The checks below look for exactly that loss.
    hover(row);
    ASSERT_TRUE(row->isHovering());
    ASSERT_TRUE(row->calendarButton()->isVisible());
    ASSERT_TRUE(row->timerButton()->isVisible());
    ASSERT_EQ(row->subtaskButtons().size(), 2);

    row->subtaskButtons().first()->click();
    settle();
    // Comparing the pointers shows that the row was updated in place. A rebuilt row with the same
    // content would fail here.
    EXPECT_EQ(view.row(report.localId), row);
    EXPECT_TRUE(subtasks->subtasks(reportSummary.syncID).first().isCompleted);
    EXPECT_EQ(row->subtaskCounter()->text(), u"子任务 1/2"_qs);
    EXPECT_TRUE(row->isHovering());
    EXPECT_TRUE(row->calendarButton()->isVisible());
    EXPECT_TRUE(row->timerButton()->isVisible());

    // Another reminder changes; the hovered row stays the same widget.
    milk.title = u"买燕麦奶"_qs;
    // The save goes to the event store behind the model's back, so the page can only learn the new
    // title from the refresh that follows.
    ASSERT_TRUE(run(events->saveReminder(milk, true)).has_value());
    run(m.refreshReminders(true));
    settle();
    ASSERT_NE(view.row(milk.localId), nullptr);
    // The new title proves that the refresh did reach the page; without this check the unchanged
    // row below would prove nothing.
    EXPECT_EQ(view.row(milk.localId)->titleLabel()->text(), u"买燕麦奶"_qs);
    EXPECT_EQ(view.row(report.localId), row);
    EXPECT_TRUE(row->calendarButton()->isVisible());
    EXPECT_TRUE(row->timerButton()->isVisible());
}

TEST_F(RemindersPage, ShowingTwiceWithinThirtySecondsFetchesOnceTheRefreshButtonEveryTime)
{
    // The test runs no refresh of its own, because that would add to the fetch count it compares.
    open();
    addReminder(u"交报告"_qs);
    RemindersView& view = showPage();
    settle();
    // This one fetch comes from the page's first appearance.
    EXPECT_EQ(events->fetchCount(), 1);
    ASSERT_EQ(view.openPanel()->rows().size(), 1);
    view.hide();
    advance(10);
    view.show();
    settle();
    // Only 10 seconds have passed since the first fetch, so the second appearance makes do with
    // what is already loaded.
    EXPECT_EQ(events->fetchCount(), 1);

    ASSERT_NE(view.refreshButton(), nullptr);
    EXPECT_EQ(view.refreshButton()->accessibleName(), u"刷新提醒事项"_qs);
    view.refreshButton()->click();
    settle();
    // The clock does not move between the clicks. Each still fetches, which takes the count from 1
    // to 3, so the button is not held back by the interval.
    view.refreshButton()->click();
    settle();
    EXPECT_EQ(events->fetchCount(), 3);

    // Past the 30 s a new appearance fetches again.
    view.hide();
    // With 31 seconds gone since the last click's fetch, the appearance is past the limit and the
    // count goes from 3 to 4.
    advance(31);
    view.show();
    settle();
    EXPECT_EQ(events->fetchCount(), 4);
}

TEST_F(RemindersPage, TheTimingRowAsksBeforeStoppingAndOtherRowsWait)
{
    AppModel& m = open();
    const ReminderItem report = addReminder(u"交报告"_qs, clock.now() + 3600);
    const ReminderItem milk = addReminder(u"买牛奶"_qs);
    run(m.refreshReminders(true));
    run(m.startReminderTimer(summaryOf(*stored(report.localId))));
    ASSERT_TRUE(timers->activeSession().has_value());
    RemindersView& view = showPage();
    // The clock moves 200 seconds in steps of 50, and 200 = 3 * 60 + 20 gives the "3:20" expected
    // below.
    advance(200, 50);

    ReminderRow* timing = view.row(report.localId);
    ReminderRow* other = view.row(milk.localId);
    ASSERT_TRUE(timing && other);
    // Visible without hovering, with the running time.
    EXPECT_TRUE(timing->timerButton()->isVisible());
    EXPECT_TRUE(timing->timerButton()->isTiming());
    EXPECT_EQ(timing->timerButton()->elapsedText(), u"3:20"_qs);
    // Only one session can run, so the other row's button is disabled and its tooltip names the
    // reminder that has to be stopped first.
    EXPECT_FALSE(other->timerButton()->isEnabled());
    EXPECT_TRUE(other->timerButton()->toolTip().contains(u"请先结束“交报告”的计时"_qs));

    timing->timerButton()->click();
    // The click on a running timer stops nothing yet. It only records the pending stop and opens
    // the dialog, and the session goes on until a choice is made there.
    ASSERT_TRUE(view.timerPendingStop().has_value());
    auto* dialog = view.findChild<QMessageBox*>(u"stopTimerDialog"_qs);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->informativeText(), u"“交报告”的计时记录会加入今日足迹。"_qs);
    dialog->findChild<QPushButton*>(u"cancelButton"_qs)->click();
    settle();
    EXPECT_FALSE(view.timerPendingStop().has_value());
    // Cancelling drops the question and leaves the timer running, which the second half of the
    // test relies on.
    EXPECT_TRUE(timers->activeSession().has_value());

    // Stop and complete: the dialog is gone while the completion is still being written.
    events->holdCommits();
    timing->timerButton()->click();
    // The dialog is looked up again because the pointer from the first round belongs to the one
    // that was cancelled.
    dialog = view.findChild<QMessageBox*>(u"stopTimerDialog"_qs);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>(u"stopAndCompleteButton"_qs)->click();
    settle();
    EXPECT_FALSE(view.timerPendingStop().has_value());
    EXPECT_EQ(view.findChild<QMessageBox*>(u"stopTimerDialog"_qs), nullptr);
    EXPECT_FALSE(stored(report.localId)->isCompleted);
    // Once the write goes through, the reminder is completed and the session has ended.
    events->releaseCommits();
    settle();
    EXPECT_TRUE(stored(report.localId)->isCompleted);
    EXPECT_FALSE(timers->activeSession().has_value());
}

TEST_F(RemindersPage, StopOnlyEndsTheTimerWithoutCompleting)
{
    AppModel& m = open();
    const ReminderItem report = addReminder(u"交报告"_qs);
    run(m.refreshReminders(true));
    run(m.startReminderTimer(summaryOf(*stored(report.localId))));
    RemindersView& view = showPage();
    view.row(report.localId)->timerButton()->click();
    auto* dialog = view.findChild<QMessageBox*>(u"stopTimerDialog"_qs);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>(u"stopOnlyButton"_qs)->click();
    // Checked before settle(): the pending stop is cleared within the click itself, while the end
    // of the session may need the event loop.
    EXPECT_FALSE(view.timerPendingStop().has_value());
    settle();
    EXPECT_FALSE(timers->activeSession().has_value());
    // Read from the event store, so it shows that no completion was written, whatever the page
    // displays.
    EXPECT_FALSE(stored(report.localId)->isCompleted);
}

TEST_F(RemindersPage, TheEditButtonOpensTheEditorForThatReminder)
{
    AppModel& m = open();
    const ReminderItem report = addReminder(u"交报告"_qs);
    run(m.refreshReminders(true));
    RemindersView& view = showPage();
    view.row(report.localId)->editButton()->click();
    ASSERT_NE(view.editor(), nullptr);
    ASSERT_TRUE(view.editingReminder().has_value());
    // The editor must be filled from the reminder whose row was clicked.
    EXPECT_EQ(view.editor()->titleField()->text(), u"交报告"_qs);
    view.editor()->cancelButton()->click();
    // Closing is given a turn of the event loop before the page is asked whether it is still
    // editing.
    settle();
    EXPECT_FALSE(view.editingReminder().has_value());
}

// A tapped alert opens its reminder, also one the page's lists do not hold yet.
TEST_F(RemindersPage, OpeningAnItemFromOutsideOpensItsEditorAfterARefreshWhenNeeded)
{
    AppModel& m = open();
    const ReminderItem listed = addReminder(u"交报告"_qs);
    run(m.refreshReminders(true));
    RemindersView& view = showPage();
    // Added after the refresh, so neither the model nor the page knows this reminder when
    // openItem() is called with its id.
    const ReminderItem fresh = addReminder(u"给妈妈打电话"_qs);
    view.openItem(fresh.localId);
    // The page has to fetch before it can open this one, so the editor appears some time after the
    // call.
    ASSERT_TRUE(waitUntil([&] { return view.editor() != nullptr; }));
    EXPECT_EQ(view.editor()->titleField()->text(), u"给妈妈打电话"_qs);
    view.openItem(listed.localId);
    // An editor is already open at this point, so waiting for any editor would succeed at once.
    // The title tells when it has switched to the other reminder.
    ASSERT_TRUE(waitUntil([&] { return view.editor() && view.editor()->titleField()->text() == u"交报告"_qs; }));
    view.editor()->cancelButton()->click();
    settle();
    // The editor was cancelled just before, so finding none here means that an id the store does
    // not hold opened nothing.
    view.openItem(u"inbox/gone.ics"_qs);
    settle();
    EXPECT_EQ(view.editor(), nullptr);
}

} // namespace
} // namespace pinwharf::test
