/*
 * Tests the state behind the schedule page without any widget: which calendars are selected, which
 * period is shown, and when events and reminders are fetched. A test builds a state on the
 * fixture's model and manual clock, loads the calendars, which leads on to the events, and waits
 * until no load runs. It then changes mode, date or filter and reads the result from the state.
 * The fake store's record of queries and its count of reminder fetches show what really reached
 * the store, so the tests can also prove that nothing was fetched.
 */
#include "SchedulePageFixture.h"

#include "reminders/ReminderServiceError.h"

namespace pinwharf::test {
namespace {

using SchedulePageState = SchedulePageFixture;

// Takes a plain date where `makeReminder` takes an optional one.
ReminderSummary dueReminder(const QString& id, Date due)
{
    return makeReminder(id, due);
}

TEST_F(SchedulePageState, FirstShowSelectsEveryCalendarAndLoadsTheEventsOnce)
{
    addEvent(u"A"_qs, u"站会"_qs, day(2026, 1, 15, 9), day(2026, 1, 15, 10));
    addEvent(u"B"_qs, u"周会"_qs, day(2026, 1, 16, 14), day(2026, 1, 16, 15));
    ScheduleViewState state(stateEnvironment());
    QCoro::waitFor(state.loadCalendars());
    // Waits for an event load that may still be running when the calendar load returns.
    ASSERT_TRUE(settled(state));

    EXPECT_EQ(state.selectedCalendarIDs(), (QSet<QString>{u"A"_qs, u"B"_qs}));
    ASSERT_EQ(events->eventQueries().size(), 1);
    // Month mode: 42 days from the Monday of the week that holds 1 January 2026 (a Thursday).
    const FakeEventStore::EventQuery query = events->eventQueries().constFirst();
    // The grid's days add up to 3 in December, 31 in January and 8 in February, 42 in all, so the
    // interval ends at midnight of 9 February.
    EXPECT_EQ(query.start, day(2025, 12, 29));
    EXPECT_EQ(query.end, day(2026, 2, 9));
    EXPECT_EQ(idsOf(state.events()).size(), 2);
    EXPECT_FALSE(state.isLoading());

    // A second calendar load goes straight to the events and selects nothing new.
    events->addCalendar(EventCalendar{u"C"_qs, u"Gamma"_qs, {}, true, false, true});
    QCoro::waitFor(state.loadCalendars());
    ASSERT_TRUE(settled(state));
    EXPECT_EQ(state.calendars().size(), 3);
    // C is listed but not selected: the selection made at the first load, A and B, stays.
    EXPECT_EQ(state.selectedCalendarIDs().size(), 2);
    EXPECT_EQ(events->eventQueries().size(), 2);
}

TEST_F(SchedulePageState, WithoutCalendarsNothingIsFetchedButTheHeldRemindersShow)
{
    auto bare = std::make_unique<FakeEventStore>();
    FakeEventStore* store = bare.get();
    // Must come before anything asks the context for its store. The assignment destroys the
    // fixture's fake, so `events` must not be used in this test; `store` takes its place.
    pendingStore = std::move(bare);
    AppModel::ReminderLists lists;
    // The month grid ends on 9 February at 00:00. "edge" is due at that very moment and counts,
    // "after" is due a minute later and doesn't, and "undated" has no place in a period.
    lists.all = {dueReminder(u"in"_qs, day(2026, 1, 20, 9)), makeReminder(u"undated"_qs, std::nullopt),
                 dueReminder(u"edge"_qs, day(2026, 2, 9)), dueReminder(u"after"_qs, day(2026, 2, 9, 0, 1))};
    model->setReminderLists(lists);

    ScheduleViewState state(stateEnvironment());
    QCoro::waitFor(state.loadCalendars());
    ASSERT_TRUE(settled(state));
    EXPECT_TRUE(state.calendars().isEmpty());
    EXPECT_TRUE(state.selectedCalendarIDs().isEmpty());
    EXPECT_TRUE(store->eventQueries().isEmpty());
    EXPECT_EQ(store->fetchCount(), 0) << "no reminder refresh";
    // Both ends of the interval count.
    EXPECT_EQ(idsOf(state.visibleReminders()), (QStringList{u"in"_qs, u"edge"_qs}));
}

TEST_F(SchedulePageState, DeselectingTheLastCalendarEmptiesTheEventsWithoutAFetch)
{
    addEvent(u"A"_qs, u"站会"_qs, day(2026, 1, 15, 9), day(2026, 1, 15, 10));
    ScheduleViewState state(stateEnvironment());
    QCoro::waitFor(state.loadCalendars());
    ASSERT_TRUE(settled(state));
    ASSERT_EQ(state.events().size(), 1);

    // The first load selected both calendars, so this takes B out and leads to the second query,
    // for A alone.
    state.toggleCalendar(u"B"_qs);
    ASSERT_TRUE(settled(state));
    EXPECT_EQ(events->eventQueries().size(), 2);
    EXPECT_EQ(events->eventQueries().last().calendarIds, QStringList{u"A"_qs});
    const int fetches = events->fetchCount();

    state.toggleCalendar(u"A"_qs);
    // Checked before the event loop runs again, so the events must be cleared within the call
    // itself.
    EXPECT_TRUE(state.events().isEmpty()) << "at once";
    EXPECT_FALSE(state.isLoading());
    ASSERT_TRUE(settled(state));
    // Still 2 queries, and below the same number of fetches: an empty selection must not be sent
    // to the store.
    EXPECT_EQ(events->eventQueries().size(), 2);
    EXPECT_EQ(events->fetchCount(), fetches);

    // Selecting it again loads again; toggling is symmetric.
    state.toggleCalendar(u"A"_qs);
    ASSERT_TRUE(settled(state));
    EXPECT_EQ(state.events().size(), 1);
}

TEST_F(SchedulePageState, PeriodsTitlesAndIdentityFollowModeAndAnchor)
{
    ScheduleViewState state(stateEnvironment());
    state.selectDate(day(2025, 12, 31, 15, 30));
    EXPECT_EQ(state.headerTitle(), u"2025年12月"_qs);
    // The identity is made of the mode and the start of its period, not of the anchor, so days
    // within one month share it. 17 significant digits are enough to tell any two doubles apart.
    EXPECT_EQ(state.pageIdentity(), u"month-"_qs + QString::number(day(2025, 12, 1).referenceSeconds(), 'g', 17));

    state.setMode(CalendarDisplayMode::week);
    // 31 December 2025 is a Wednesday, so its Monday-first week runs from the 29th to midnight of
    // 5 January.
    EXPECT_EQ(state.visibleInterval(), (ScheduleInterval{day(2025, 12, 29), day(2026, 1, 5)}));
    // The end is the week's last second: no year on the second date.
    EXPECT_EQ(state.headerTitle(), u"2025年12月29日 - 1月4日"_qs);
    ASSERT_EQ(state.weekDays().size(), 7);
    EXPECT_EQ(state.weekDays().constFirst(), day(2025, 12, 29));
    EXPECT_EQ(state.weekDays().constLast(), day(2026, 1, 4));

    state.setMode(CalendarDisplayMode::day);
    EXPECT_EQ(state.anchorDate(), day(2025, 12, 31, 15, 30)) << "switching modes keeps the anchor";
    EXPECT_EQ(state.visibleInterval(), (ScheduleInterval{day(2025, 12, 31), day(2026, 1, 1)}));
    EXPECT_EQ(state.headerTitle(), u"2025年12月31日星期三"_qs);
    EXPECT_EQ(state.pageIdentity(), u"day-"_qs + QString::number(day(2025, 12, 31).referenceSeconds(), 'g', 17));
    state.setMode(CalendarDisplayMode::week);
    EXPECT_EQ(state.weekDays().constFirst(), day(2025, 12, 29));

    // A Sunday-first calendar moves the week and the month grid.
    zone = shanghai(ZonedCalendar::kSunday);
    // The state was not rebuilt: it asks for the calendar through the callback in its environment,
    // so the new first weekday counts at once.
    EXPECT_EQ(state.visibleInterval(), (ScheduleInterval{day(2025, 12, 28), day(2026, 1, 4)}));
    state.setMode(CalendarDisplayMode::month);
    // 1 December 2025 is a Monday, so a Sunday-first grid begins a day earlier: 1 day in November,
    // 31 in December and 10 in January make 42.
    EXPECT_EQ(state.visibleInterval(), (ScheduleInterval{day(2025, 11, 30), day(2026, 1, 11)}));
}

TEST_F(SchedulePageState, PagingMovesByTheModesUnitAndSetsTheDirection)
{
    ScheduleViewState state(stateEnvironment());
    state.selectDate(day(2026, 1, 31, 8));
    state.movePage(1);
    // February 2026 has 28 days, so the 31st is cut back to the 28th. The time of day, 08:00, is
    // kept.
    EXPECT_EQ(state.anchorDate(), day(2026, 2, 28, 8)) << "a month on from the 31st is the month's last day";
    EXPECT_EQ(state.selectedDate(), state.anchorDate());
    EXPECT_EQ(state.pageDirection(), PageEdge::trailing);
    state.goToToday();
    EXPECT_EQ(state.anchorDate(), clock.now());
    EXPECT_EQ(state.pageDirection(), PageEdge::leading) << "today lies before the month shown";

    state.setMode(CalendarDisplayMode::week);
    state.movePage(-1);
    // One week back from the clock's 15 January, again at the same time of day.
    EXPECT_EQ(state.anchorDate(), day(2026, 1, 8, 10));
    EXPECT_EQ(state.pageDirection(), PageEdge::leading);
    state.goToToday();
    // The week shown lies before today, so this time the page comes in from the other edge.
    EXPECT_EQ(state.pageDirection(), PageEdge::trailing);
    state.setMode(CalendarDisplayMode::day);
    state.movePage(1);
    EXPECT_EQ(state.anchorDate(), day(2026, 1, 16, 10));

    // A day picked in a view leaves the direction as the last navigation set it.
    state.selectDate(day(2025, 6, 1));
    EXPECT_EQ(state.pageDirection(), PageEdge::trailing);
}

TEST_F(SchedulePageState, OnlyTheNewestLoadsResultIsApplied)
{
    // Neither event falls into the other month's grid: February's runs from 26 January to 9 March
    // and March's begins on 23 February. The title shown therefore tells which load was applied.
    addEvent(u"A"_qs, u"二月"_qs, day(2026, 2, 18, 9), day(2026, 2, 18, 10));
    addEvent(u"A"_qs, u"三月"_qs, day(2026, 3, 18, 9), day(2026, 3, 18, 10));
    ScheduleViewState state(stateEnvironment());
    QCoro::waitFor(state.loadCalendars());
    ASSERT_TRUE(settled(state));

    // Kept so that this first load can be let go later, on its own.
    const std::shared_ptr<AsyncEvent> first = events->holdEventQueries();
    state.movePage(1);
    // The February query has to reach the store before the next hold is set up, or it would not be
    // waiting on `first`.
    ASSERT_TRUE(waitUntil([&] { return events->eventQueries().size() == 2; }));
    events->holdEventQueries();
    state.movePage(1);
    ASSERT_TRUE(waitUntil([&] { return events->eventQueries().size() == 3; }));
    EXPECT_TRUE(state.isLoading());

    // Lets the March query go, while the February one still waits on `first`.
    events->releaseEventQueries();
    ASSERT_TRUE(waitUntil([&] { return !state.isLoading(); }));
    EXPECT_EQ(idsOf(state.events()).size(), 1);
    ASSERT_FALSE(state.events().isEmpty());
    EXPECT_EQ(state.events().constFirst().title, u"三月"_qs);

    // The overtaken load ends last: dropped, whether it found something or failed.
    first->set();
    // A dropped result changes nothing that could be waited for, so the test gives the late load
    // some time and then checks that all is as before.
    waitUntil([] { return false; }, 100);
    ASSERT_FALSE(state.events().isEmpty());
    EXPECT_EQ(state.events().constFirst().title, u"三月"_qs);
    EXPECT_FALSE(state.isLoading());
    EXPECT_FALSE(state.errorMessage());
}

TEST_F(SchedulePageState, AFailedLoadKeepsTheEventsAndReportsTheServicesText)
{
    addEvent(u"A"_qs, u"站会"_qs, day(2026, 1, 15, 9), day(2026, 1, 15, 10));
    ScheduleViewState state(stateEnvironment());
    QCoro::waitFor(state.loadCalendars());
    ASSERT_TRUE(settled(state));
    ASSERT_EQ(state.events().size(), 1);

    // Access is withdrawn after a good first load, so there are events on hand that the failure
    // could wrongly clear.
    events->setAuthorizationStatus(EventEntityType::event, EventAuthorizationStatus::denied);
    state.movePage(1);
    ASSERT_TRUE(settled(state));
    EXPECT_EQ(state.errorMessage(), localizedDescription(ReminderAccessError::calendarDenied));
    // The page has moved on to February, yet January's event is still held: a failed load replaces
    // nothing.
    EXPECT_EQ(state.events().size(), 1);
    state.dismissError();
    EXPECT_FALSE(state.errorMessage());

    // A failed calendar load leaves everything else alone too.
    QCoro::waitFor(state.loadCalendars());
    // The message was dismissed above, so this one comes from the calendar load itself.
    EXPECT_EQ(state.errorMessage(), localizedDescription(ReminderAccessError::calendarDenied));
    EXPECT_EQ(state.calendars().size(), 2);
    EXPECT_FALSE(state.isLoading());
}

TEST_F(SchedulePageState, OnlyTheRefreshButtonForcesTheReminderRefresh)
{
    ScheduleViewState state(stateEnvironment());
    QCoro::waitFor(state.loadCalendars());
    ASSERT_TRUE(settled(state));
    const int afterFirst = events->fetchCount();
    EXPECT_EQ(afterFirst, 1);

    // Within 30 s of the last refresh, period, mode and filter changes do not refresh the reminders.
    clock.advance(5);
    // Three changes that would each call for events, 5 seconds after the last refresh on the
    // manual clock.
    state.movePage(1);
    state.setMode(CalendarDisplayMode::week);
    state.toggleCalendar(u"B"_qs);
    ASSERT_TRUE(settled(state));
    EXPECT_EQ(events->fetchCount(), afterFirst);

    // The argument forces the refresh although the 30 seconds have not passed, so the count goes
    // up by exactly one.
    QCoro::waitFor(state.loadEvents(true));
    EXPECT_EQ(events->fetchCount(), afterFirst + 1);
}

} // namespace
} // namespace pinwharf::test
