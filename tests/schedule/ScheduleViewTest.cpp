/*
 * Tests the schedule page as a widget: its header, filter, transitions, error alert, editor and
 * the views it hosts. `showPage` puts the page on screen over the fake store and returns once the
 * first load is done; the tests then click real buttons or emit the mode picker's signal and
 * compare the state with what the widgets show. Time in the page follows the manual clock, so a
 * test moves it on where a click needs time to take effect. Page changes by navigation run as
 * transitions, which the tests end with `finishTransition` before they start the next.
 */
#include "SchedulePageFixture.h"

#include "reminders/ReminderServiceError.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/WharfPillSegmentedControl.h"
#include "ui/schedule/CalendarEventEditor.h"
#include "ui/schedule/CalendarTimelineView.h"
#include "ui/schedule/MonthCalendarView.h"
#include "ui/schedule/ScheduleView.h"

#include <QtGui/QAction>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace pinwharf::test {
namespace {

class SchedulePage : public SchedulePageFixture {
protected:
    // The toolbar area gets its layout before any page is built on it.
    SchedulePage()
    {
        new QHBoxLayout(&toolbar);
    }
    // Reduced motion is a setting for the whole process. Without this reset a test that turns it
    // on would change the transitions in the tests that follow.
    ~SchedulePage() override { DesignEnvironment::setReduceMotion(false); }

    /// The page on screen with its first load done.
    ScheduleView& showPage()
    {
        page = std::make_unique<ScheduleView>(
            ScheduleView::Environment{.state = stateEnvironment(), .toolbarArea = &toolbar});
        page->resize(1000, 700);
        page->show();
        // An idle state alone could mean that the load hasn't begun, so a query must have been
        // seen too. EXPECT is used because ASSERT can't leave a function that returns a value.
        EXPECT_TRUE(waitUntil([&] { return !events->eventQueries().isEmpty() && !page->state().isLoading(); }));
        return *page;
    }

    // Finds a day's cell in the month grid by its civil date, or gives null when the grid doesn't
    // hold that day. Needs month mode, as there is no month view otherwise. Look the cell up again
    // after the page has moved.
    const MonthCalendarView::CellFrame* cellOf(QDate civil) const
    {
        for (const MonthCalendarView::CellFrame& cell : page->monthView()->frames().cells)
            if (zone.day(cell.day) == civil)
                return &cell;
        return nullptr;
    }

    // Declared before the page, so it is destroyed after it and outlives the page that was given
    // its address.
    QWidget toolbar;
    std::unique_ptr<ScheduleView> page;
};

TEST_F(SchedulePage, HeaderFilterAndRefreshFollowTheState)
{
    addEvent(u"A"_qs, u"站会"_qs, day(2026, 1, 15, 9), day(2026, 1, 15, 10));
    ScheduleView& view = showPage();
    EXPECT_EQ(view.titleLabel()->text(), u"2026年1月"_qs);
    ASSERT_NE(view.monthView(), nullptr);
    // The month view must have been handed the events the state loaded, not just the same title.
    EXPECT_EQ(view.monthView()->values().events.size(), 1);
    EXPECT_TRUE(view.refreshButton()->isEnabled());
    EXPECT_FALSE(view.refreshButton()->isTurning());
    ASSERT_NE(view.newEventButton(), nullptr);
    EXPECT_EQ(view.newEventButton()->text(), u"新建日程"_qs);

    const QList<QAction*> entries = view.filterMenu()->actions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), u"Alpha"_qs);
    // Takes Alpha out of the selection; its event is the only one, so the grid is then empty.
    entries[0]->trigger();
    ASSERT_TRUE(settled(view.state()));
    EXPECT_EQ(view.state().selectedCalendarIDs(), QSet<QString>{u"B"_qs});
    EXPECT_TRUE(view.monthView()->values().events.isEmpty());
    EXPECT_EQ(view.filterMenu()->actions().size(), 2) << "a deselected calendar stays listed";

    // A held load turns the symbol and disables the button until it ends.
    events->holdEventQueries();
    // With queries on hold the load can't finish, which gives the checks below a steady state to
    // look at. The click must start the load at once, as the event loop doesn't run in between.
    view.refreshButton()->click();
    EXPECT_TRUE(view.state().isLoading());
    EXPECT_FALSE(view.refreshButton()->isEnabled());
    EXPECT_TRUE(view.refreshButton()->isTurning());
    events->releaseEventQueries();
    ASSERT_TRUE(settled(view.state()));
    EXPECT_TRUE(view.refreshButton()->isEnabled());
    EXPECT_FALSE(view.refreshButton()->isTurning());

    // The mode picker swaps the grid for the timeline; day mode shows the anchor's day alone.
    view.finishTransition();
    // Emits the picker's signal as a choice by the user would, with the mode as its number. The
    // views are swapped within the call, so the checks need no wait.
    Q_EMIT view.modePicker()->selectionChanged(static_cast<int>(CalendarDisplayMode::day));
    ASSERT_NE(view.timelineView(), nullptr);
    EXPECT_EQ(view.monthView(), nullptr);
    // The anchor is still the clock's day, since nothing has navigated yet.
    EXPECT_EQ(view.timelineView()->values().days, QList<Date>{day(2026, 1, 15)});
    EXPECT_EQ(view.titleLabel()->text(), u"2026年1月15日星期四"_qs);
}

TEST_F(SchedulePage, NavigationSlidesFromItsEdgeWhileChoicesInTheViewsChangeThePageAtOnce)
{
    ScheduleView& view = showPage();

    // Goes to February, so that today's month then lies before the one shown.
    view.nextButton()->click();
    ASSERT_TRUE(view.runningTransition());
    EXPECT_EQ(view.runningTransition()->enteringEdge, PageEdge::trailing);
    view.finishTransition();
    view.todayButton()->click();
    ASSERT_TRUE(view.runningTransition()) << "today from a later month";
    EXPECT_EQ(view.runningTransition()->enteringEdge, PageEdge::leading);
    view.finishTransition();

    // Now December is shown and today lies after it, so the page enters from the other edge.
    view.previousButton()->click();
    view.finishTransition();
    view.todayButton()->click();
    ASSERT_TRUE(view.runningTransition()) << "today from an earlier month";
    EXPECT_EQ(view.runningTransition()->enteringEdge, PageEdge::trailing);
    view.finishTransition();

    // A day of the neighbouring month moves the page without a transition.
    const MonthCalendarView::CellFrame* february = cellOf(QDate(2026, 2, 2));
    // January's grid runs on to 8 February, so it has a cell for this day.
    ASSERT_NE(february, nullptr);
    ASSERT_FALSE(february->inShownMonth);
    const QString before = view.state().pageIdentity();
    click(view.monthView(), february->dayNumber.center());
    clock.advance(1);
    EXPECT_NE(view.state().pageIdentity(), before);
    EXPECT_EQ(view.titleLabel()->text(), u"2026年2月"_qs);
    EXPECT_FALSE(view.runningTransition());
    // The last navigation was the return from December, which set the trailing edge. The pick
    // itself moved forward too, but it doesn't go through the navigation that sets the edge.
    EXPECT_EQ(view.state().pageDirection(), PageEdge::trailing) << "as the last navigation left it";
    ASSERT_TRUE(settled(view.state()));

    // A day inside the shown month loads events and keeps the page.
    const int queries = int(events->eventQueries().size());
    // Taken after the load has settled, so that the count below holds just the load the next click
    // brings.
    const QString shown = view.state().pageIdentity();
    // The cell is looked up afresh, because the grid now shows February.
    click(view.monthView(), cellOf(QDate(2026, 2, 20))->dayNumber.center());
    clock.advance(1);
    ASSERT_TRUE(settled(view.state()));
    EXPECT_EQ(view.state().anchorDate(), day(2026, 2, 20));
    EXPECT_EQ(view.state().pageIdentity(), shown);
    // The anchor changed within the same month: the page stays, yet the events are fetched once
    // more.
    EXPECT_EQ(events->eventQueries().size(), queries + 1);
    EXPECT_FALSE(view.runningTransition());

    // The mode picker slides too, from the edge the last navigation chose; reduced motion only fades.
    Q_EMIT view.modePicker()->selectionChanged(static_cast<int>(CalendarDisplayMode::week));
    ASSERT_TRUE(view.runningTransition());
    EXPECT_EQ(view.runningTransition()->enteringEdge, PageEdge::trailing);
    view.finishTransition();
    DesignEnvironment::setReduceMotion(true);
    // Going back would otherwise bring the page in from the leading edge.
    view.previousButton()->click();
    ASSERT_TRUE(view.runningTransition());
    // A transition runs but has no edge to slide from, which leaves the fade.
    EXPECT_FALSE(view.runningTransition()->enteringEdge);
    // The transition ends by itself.
    EXPECT_TRUE(waitUntil([&] { return !view.runningTransition(); }));
}

TEST_F(SchedulePage, TheWeekdayHeaderStaysInPlaceWhileTheMonthGridScrolls)
{
    ScheduleView& view = showPage();
    // Too low for the whole grid, so the month has to scroll.
    view.resize(1000, 420);
    QCoreApplication::processEvents();
    auto* scroller = view.findChild<QScrollArea*>(QStringLiteral("scheduleMonthScroller"));
    ASSERT_NE(scroller, nullptr);
    // A scroll bar cuts values off at its maximum, so both offsets used below, 60 and 150, must
    // lie within it. Otherwise the two pictures could be taken at the same position.
    ASSERT_GT(scroller->verticalScrollBar()->maximum(), 160) << "the grid must scroll at this height";
    const int headerHeight = int(view.monthView()->frames().headers.first().height());
    // Scrolls the grid to an offset, lets it repaint, and takes a picture of the strip at the top
    // of the viewport where the header belongs.
    const auto headerBand = [&](int scrolled) {
        scroller->verticalScrollBar()->setValue(scrolled);
        QCoreApplication::processEvents();
        return scroller->viewport()->grab(QRect(0, 0, scroller->viewport()->width(), headerHeight)).toImage();
    };
    const QImage a = headerBand(60);
    // Equal pictures at two offsets mean that the header didn't move and that no day cell shows
    // through it.
    EXPECT_EQ(headerBand(150), a);

    // A click on the header does not reach the day under it.
    const QDate before = zone.day(view.state().anchorDate());
    // The last picture left the grid scrolled by 150, so in the view's own coordinates the
    // header's middle lies at 150 plus half its height. In the unscrolled grid that point would
    // belong to a day.
    click(view.monthView(), QPointF(view.monthView()->width() / 2.0, 150 + headerHeight / 2.0));
    clock.advance(1);
    EXPECT_EQ(zone.day(view.state().anchorDate()), before);
}

TEST_F(SchedulePage, AFailedLoadShowsTheAlertAndKeepsTheEvents)
{
    addEvent(u"A"_qs, u"站会"_qs, day(2026, 1, 15, 9), day(2026, 1, 15, 10));
    ScheduleView& view = showPage();
    // Write-only access lets the app add events but not read them, so the reload fails with its
    // own error, different from the one for denied access.
    events->setAuthorizationStatus(EventEntityType::event, EventAuthorizationStatus::writeOnly);
    view.refreshButton()->click();
    ASSERT_TRUE(settled(view.state()));

    QMessageBox* alert = view.errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), u"无法载入日历"_qs);
    // The headline is the page's own; the detail is the text of the service's error.
    EXPECT_EQ(alert->informativeText(), localizedDescription(ReminderAccessError::calendarReadAccessRequired));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), u"好"_qs);
    EXPECT_EQ(view.monthView()->values().events.size(), 1);

    // Closing the alert must clear the error in the state too, or the state would go on reporting
    // a failure the user has dismissed.
    alert->buttons()[0]->click();
    EXPECT_FALSE(view.state().errorMessage());
}

TEST_F(SchedulePage, TheToolbarButtonAndAnEventOpenTheEditor)
{
    addEvent(u"A"_qs, u"站会"_qs, day(2026, 1, 15, 9), day(2026, 1, 15, 10));
    EventCalendar readOnly{u"R"_qs, u"Holidays"_qs, {}, false, false, true};
    // Added before the page is shown, so the first calendar load already finds it.
    events->addCalendar(readOnly);
    ScheduleView& view = showPage();
    EXPECT_EQ(view.filterMenu()->actions().size(), 3) << "read-only calendars are listed too";

    view.newEventButton()->click();
    ASSERT_NE(view.editor(), nullptr);
    EXPECT_EQ(view.editor()->windowTitle(), u"新建日程"_qs);
    // Alpha and Beta. The filter lists Holidays as a third, but an event can't be saved there.
    EXPECT_EQ(view.editor()->calendarPicker()->count(), 2) << "only writable calendars";
    view.editor()->titleField()->setText(u"午餐"_qs);
    // Counted before the save, so that the reload after it shows up as exactly one more query.
    const int queries = int(events->eventQueries().size());
    view.editor()->save();
    ASSERT_TRUE(waitUntil([&] { return !view.editor(); }));
    ASSERT_TRUE(settled(view.state()));
    EXPECT_EQ(events->eventQueries().size(), queries + 1) << "the page reloads after a save";
    EXPECT_EQ(view.monthView()->values().events.size(), 2);

    // An event opens the editor with its own values.
    view.openEditor(view.state().events().constFirst());
    // The editor of the new event was gone before, so this one belongs to the event just opened.
    ASSERT_NE(view.editor(), nullptr);
    EXPECT_EQ(view.editor()->windowTitle(), u"编辑日程"_qs);
    EXPECT_NE(view.editor()->deleteButton(), nullptr);
}

// A tapped alert opens its event: the page moves to its day and opens the editor with it.
TEST_F(SchedulePage, OpeningAnItemFromOutsideShowsItsDayAndOpensItsEditor)
{
    // January's grid ends on 9 February, so the first load doesn't hold this event and the page
    // can't take it from its own list.
    const EventItem later = addEvent(u"B"_qs, u"牙医"_qs, day(2026, 3, 2, 14), day(2026, 3, 2, 15));
    ScheduleView& view = showPage();
    view.openItem(later.localId);
    // Opening by id doesn't have to be finished when the call returns, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return view.editor() != nullptr; }));
    EXPECT_EQ(view.editor()->windowTitle(), u"编辑日程"_qs);
    EXPECT_EQ(view.editor()->titleField()->text(), u"牙医"_qs);
    EXPECT_EQ(zone.day(view.state().selectedDate()), QDate(2026, 3, 2));
    // The first editor has to be gone, or the check for no editor below would say nothing about
    // the unknown id.
    view.editor()->close();
    ASSERT_TRUE(waitUntil([&] { return !view.editor(); }));
    view.openItem(u"B/gone.ics"_qs);
    QCoreApplication::processEvents();
    // An id that belongs to no event opens no editor, not even an empty one.
    EXPECT_EQ(view.editor(), nullptr);
}

// The model refreshes its reminders on its own (a store change, another page's write): the page shows them.
TEST_F(SchedulePage, FollowsTheRemindersTheModelPublishes)
{
    ScheduleView& view = showPage();
    ASSERT_TRUE(view.monthView()->values().reminders.isEmpty());
    ReminderItem due;
    due.calendarId = u"A"_qs;
    due.title = u"交房租"_qs;
    due.due = DueComponents::at(day(2026, 1, 20, 9), zone);
    events->addReminder(due);
    const int queries = int(events->eventQueries().size());

    // The model refreshes itself here, without a call to the page, which has to notice the new
    // lists.
    QCoro::waitFor(model->refreshReminders(true));
    ASSERT_TRUE(waitUntil([&] { return !view.monthView()->values().reminders.isEmpty(); }));
    EXPECT_EQ(view.monthView()->values().reminders.constFirst().title, u"交房租"_qs);
    EXPECT_EQ(events->eventQueries().size(), queries) << "the reminders alone change, without an event load";

    view.finishTransition();
    Q_EMIT view.modePicker()->selectionChanged(static_cast<int>(CalendarDisplayMode::week));
    ASSERT_TRUE(settled(view.state()));
    // The clock's week runs from Monday 12 to Sunday 18 January, and the rent is due on the 20th.
    EXPECT_TRUE(view.timelineView()->values().reminders.isEmpty()) << "due next week";
    AppModel::ReminderLists lists;
    lists.all = {makeReminder(u"soon"_qs, day(2026, 1, 16, 8))};
    model->setReminderLists(lists);
    // Checked without a wait: setting the lists must reach the timeline within the call.
    ASSERT_EQ(view.timelineView()->values().reminders.size(), 1);
    EXPECT_EQ(view.timelineView()->values().reminders.constFirst().id, u"soon"_qs);
}

// Without any calendar the filter has nothing to offer: it cannot be opened as an empty popup.
TEST_F(SchedulePage, WithoutCalendarsTheFilterCannotBeOpened)
{
    auto bare = std::make_unique<FakeEventStore>();
    FakeEventStore* store = bare.get();
    // Swapped in before the page asks for a store. `showPage` can't be used here, because it waits
    // for a query on `events`, and that fake is gone after this assignment.
    pendingStore = std::move(bare);
    page = std::make_unique<ScheduleView>(
        ScheduleView::Environment{.state = stateEnvironment(), .toolbarArea = &toolbar});
    page->show();
    // Without calendars there is no event query to wait for, so the calendar load is awaited
    // itself.
    QCoro::waitFor(page->state().loadCalendars());
    ASSERT_TRUE(settled(page->state()));
    EXPECT_TRUE(page->state().calendars().isEmpty());
    EXPECT_FALSE(page->filterButton()->isEnabled());

    store->addCalendar(EventCalendar{u"C"_qs, u"Gamma"_qs, {}, true, false, true});
    store->simulateOutsideChange();
    // The page hears of the change from the store and loads the calendars again; the test doesn't
    // ask for it. The filter has to become usable on that same path.
    ASSERT_TRUE(waitUntil([&] { return !page->state().calendars().isEmpty(); }));
    EXPECT_TRUE(page->filterButton()->isEnabled());
}

} // namespace
} // namespace pinwharf::test
