/*
 * Exercises listing, editing and deleting calendar events through the service against a fake
 * store. Besides the fixture's own calendars there is a read-only one and one without a colour,
 * which between them cover the rules for moving events and for reporting colours. Most edits
 * follow one path: an event is put straight into the store, read back as a summary through the
 * service, changed, saved, and then compared with the stored event. The other tests check sorting,
 * filtering and the exact queries that reach the store.
 */
#include "reminders/ReminderServiceTestSupport.h"

#include <gmock/gmock.h>

namespace pinwharf::test {
namespace {

using ::testing::ElementsAre;

class CalendarEventsTest : public ReminderServiceFixture {
protected:
    CalendarEventsTest()
    {
        // Two colour components, a grey level and an opacity. The service is expected to turn them
        // into three equal values, {0.5, 0.5, 0.5}.
        EventCalendar readOnly{QStringLiteral("holidays"), QStringLiteral("Holidays"), {0.5, 1.0}};
        readOnly.allowsContentModifications = false;
        readOnly.allowsReminders = false;
        store.addCalendar(readOnly);
        // The lower-case title matters for the sorting test: a comparison that respects case would
        // put it after "Work".
        EventCalendar home{QStringLiteral("home"), QStringLiteral("home"), {}};
        home.allowsReminders = false;
        store.addCalendar(home);
    }

    EventItem addEvent(const QString& calendar, std::optional<QString> title, Date start, double seconds)
    {
        // Only the id is filled in, and the calendar need not exist in the store. The listing test
        // uses this to add events with an empty or unknown calendar.
        EventItem item = EventStore::newEvent(EventCalendar{calendar});
        item.title = std::move(title);
        item.start = start;
        item.end = start + seconds;
        return store.addEvent(item);
    }

    // Reads past the service, so a test sees what was really saved. A missing event gives a
    // default item, which the callers' comparisons then show as a mismatch.
    [[nodiscard]] EventItem storedEvent(const QString& id) const
    {
        for (const EventItem& event : store.storedEvents())
            if (event.localId == id)
                return event;
        return {};
    }

    CalendarEventSummary summaryOf(const EventItem& event)
    {
        // Goes through the service so that an edit starts from the same summary that a user would
        // get. A failed fetch is treated as an empty list and ends in the reported failure below.
        const auto events = awaitTask(service.fetchCalendarEvents(event.start, event.end + 1, std::nullopt));
        for (const CalendarEventSummary& summary : events.value_or(QList<CalendarEventSummary>()))
            if (summary.id == event.localId)
                return summary;
        ADD_FAILURE() << "event not listed";
        return {};
    }

    const Date nine = wallTime("2025-03-05", 9, 0);
};

TEST_F(CalendarEventsTest, SavedEventsEndAtLeastAMinuteAfterTheirStart)
{
    struct Case {
        double endAfterStart;
        bool allDay;
        double savedEnd;
    };
    // An end earlier than one minute after the start is moved to that minute; later ones are kept.
    // With the start at 10:00, -600 puts the end at 9:50 and it is saved as 10:01, while 7200
    // stays at 12:00. All-day events follow the same rule, so 0 becomes 60.
    const Case cases[] = {
        {-600, false, 60}, {30, false, 60}, {60, false, 60}, {7200, false, 7200}, {0, true, 60}, {86399, true, 86399},
    };
    const EventItem event = addEvent(QStringLiteral("work"), QStringLiteral("开会"), nine, 3600);
    for (const Case& c : cases) {
        // Read again on each pass, because the save before it has changed the event's times.
        CalendarEventSummary edit = summaryOf(storedEvent(event.localId));
        edit.startDate = nine + 3600.0;
        edit.endDate = nine + 3600.0 + c.endAfterStart;
        edit.isAllDay = c.allDay;
        ASSERT_TRUE(awaitTask(service.saveCalendarEvent(edit)).has_value());
        const EventItem saved = storedEvent(event.localId);
        EXPECT_EQ(saved.start, nine + 3600.0);
        EXPECT_EQ(saved.end - saved.start, c.savedEnd) << c.endAfterStart;
        EXPECT_EQ(saved.isAllDay, c.allDay);
    }
    // Saving events leaves this date unset, unlike writing a reminder.
    EXPECT_EQ(context->lastEventStoreWriteDate(), std::nullopt);
}

TEST_F(CalendarEventsTest, TheCalendarChangesOnlyIntoOneThatAllowsChanges)
{
    struct Case {
        QString target;
        QString kept;
    };
    // A target that can't take the event is not an error. The save succeeds, the event stays in
    // "work", and the other edits are still applied. "inbox" fails as a target because it holds
    // reminders and isn't an event calendar; "home" is accepted although it allows no reminders.
    const Case cases[] = {
        {QStringLiteral("holidays"), QStringLiteral("work")},
        {QStringLiteral("no such calendar"), QStringLiteral("work")},
        {QStringLiteral("inbox"), QStringLiteral("work")},
        {QStringLiteral("home"), QStringLiteral("home")},
    };
    for (const Case& c : cases) {
        // Each case adds a new event, so a move in one case can't affect the next.
        const EventItem event = addEvent(QStringLiteral("work"), QStringLiteral("搬家"), nine, 3600);
        CalendarEventSummary edit = summaryOf(event);
        edit.calendarID = c.target;
        edit.title = QStringLiteral("改了");
        edit.notes = QString();
        ASSERT_TRUE(awaitTask(service.saveCalendarEvent(edit)).has_value()) << c.target.toStdString();
        const EventItem saved = storedEvent(event.localId);
        EXPECT_EQ(saved.calendarId, c.kept) << c.target.toStdString();
        EXPECT_EQ(saved.title, QStringLiteral("改了"));
        EXPECT_EQ(saved.notes, QString());
    }
}

TEST_F(CalendarEventsTest, EditsOfAnEventThatIsGoneOrWithoutReadAccessFail)
{
    const EventItem event = addEvent(QStringLiteral("work"), QStringLiteral("取消了"), nine, 3600);
    // The summary has to be taken while the event still exists, since a deleted event can no
    // longer be listed.
    CalendarEventSummary edit = summaryOf(event);
    ASSERT_TRUE(awaitTask(service.deleteCalendarEvent(event.localId)).has_value());
    EXPECT_TRUE(store.storedEvents().isEmpty());
    const ReminderServiceError gone = ReminderAccessError::calendarEventNotFound;
    EXPECT_EQ(awaitTask(service.saveCalendarEvent(edit)).error(), gone);
    EXPECT_EQ(awaitTask(service.deleteCalendarEvent(event.localId)).error(), gone);

    const EventItem other = addEvent(QStringLiteral("work"), QStringLiteral("只写"), nine, 3600);
    // Editing and deleting have to find the existing event first, so write-only access isn't
    // enough and the error names the missing read access. The old summary is reused with a new id
    // because listing is refused as well.
    store.setAuthorizationStatus(EventEntityType::event, EventAuthorizationStatus::writeOnly);
    const ReminderServiceError readRequired = ReminderAccessError::calendarReadAccessRequired;
    edit.id = other.localId;
    EXPECT_EQ(awaitTask(service.saveCalendarEvent(edit)).error(), readRequired);
    EXPECT_EQ(awaitTask(service.deleteCalendarEvent(other.localId)).error(), readRequired);

    store.setAuthorizationStatus(EventEntityType::event, EventAuthorizationStatus::fullAccess);
    // With access restored, a failure of the store itself must come back unchanged and not as an
    // access error.
    const EventStoreError refused{EventStoreError::Code::writeFailed, QStringLiteral("disk")};
    store.failOperation(FakeEventStore::Operation::removeEvent, refused);
    EXPECT_EQ(awaitTask(service.deleteCalendarEvent(other.localId)).error(), ReminderServiceError(refused));
    EXPECT_EQ(context->lastEventStoreWriteDate(), std::nullopt);
}

TEST_F(CalendarEventsTest, EventsAreListedByStartWithTheirCalendarsTitleAndColour)
{
    addEvent(QStringLiteral("home"), QStringLiteral("晚饭"), nine + 9 * 3600.0, 3600);
    // Runs from 8:00 to 8:00 the next day, past the end of the queried range, and is still listed.
    // It is added second but starts first, so the order in the result can't come from insertion.
    addEvent(QStringLiteral("holidays"), std::nullopt, nine + -3600.0, 86400);
    addEvent(QStringLiteral("work"), QString(), nine, 1800);
    // This event and the next lie inside the range but belong to no known calendar, so three of
    // the five events are listed.
    addEvent(QString(), QStringLiteral("no calendar"), nine, 60);
    addEvent(QStringLiteral("vanished"), QStringLiteral("unknown calendar"), nine, 60);
    const Date from = wallTime("2025-03-05", 0, 0);
    const Date to = wallTime("2025-03-06", 0, 0);

    const auto all = awaitTask(service.fetchCalendarEvents(from, to, std::nullopt));
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 3);
    // Only a missing title gets the placeholder. An empty one is kept as it is, which the second
    // event shows.
    EXPECT_EQ(all->at(0).title, QStringLiteral("未命名日程"));
    EXPECT_EQ(all->at(0).calendarTitle, QStringLiteral("Holidays"));
    EXPECT_EQ(all->at(0).colorComponents, (QList<FiniteDouble>{0.5, 0.5, 0.5}));
    EXPECT_EQ(all->at(1).title, QString());
    EXPECT_EQ(all->at(1).calendarID, QStringLiteral("work"));
    EXPECT_EQ(all->at(1).colorComponents, (QList<FiniteDouble>{1.0, 0.5, 0.0}));
    EXPECT_EQ(all->at(1).endDate, FiniteDate(nine + 1800.0));
    EXPECT_EQ(all->at(2).calendarTitle, QStringLiteral("home"));
    // A calendar without a colour gives an empty list and not a default colour.
    EXPECT_TRUE(all->at(2).colorComponents.isEmpty());

    // Named calendars are passed in the store's order; unknown names drop out; an empty set means none.
    const auto some = awaitTask(service.fetchCalendarEvents(from, to, QSet<QString>{QStringLiteral("home"), QStringLiteral("gone"),
                                                                                    QStringLiteral("work")}));
    ASSERT_TRUE(some.has_value());
    EXPECT_EQ(some->size(), 2);
    const auto none = awaitTask(service.fetchCalendarEvents(from, to, QSet<QString>()));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    // Each of the three fetches reached the store, even the one with the empty set. No filter
    // arrives as nullopt and an empty filter as an empty list; mixing them up would show all
    // events to a user who picked no calendar.
    const QList<FakeEventStore::EventQuery> queries = store.eventQueries();
    ASSERT_EQ(queries.size(), 3);
    EXPECT_EQ(queries[0].calendarIds, std::nullopt);
    EXPECT_EQ(queries[1].calendarIds, (QStringList{QStringLiteral("work"), QStringLiteral("home")}));
    EXPECT_EQ(queries[2].calendarIds, QStringList());
}

TEST_F(CalendarEventsTest, CalendarsAreEveryEventCalendarByTitle)
{
    // The fourth component is the opacity, which is expected to be missing from the summary.
    EventCalendar numbered{QStringLiteral("c10"), QStringLiteral("Project 10"), {0.2, 0.4, 0.6, 1.0}};
    numbered.allowsReminders = false;
    store.addCalendar(numbered);
    numbered.id = QStringLiteral("c2");
    numbered.title = QStringLiteral("Project 2");
    store.addCalendar(numbered);
    // A calendar without an id can't be addressed later, and the expected titles below don't
    // include it.
    numbered.id = QString();
    numbered.title = QStringLiteral("没有标识");
    store.addCalendar(numbered);
    const auto calendars = awaitTask(service.fetchEventCalendars());
    ASSERT_TRUE(calendars.has_value());
    // Plain string order would put "Project 10" before "Project 2", because 1 sorts before 2, and
    // "home" last, because lower-case letters follow upper-case ones. The expected order differs
    // from that in both places.
    QStringList titles;
    for (const CalendarSourceSummary& calendar : *calendars)
        titles.append(calendar.title);
    // Case is ignored and numbers compare by value; read-only calendars are in, reminder lists out.
    EXPECT_THAT(titles, ElementsAre(QStringLiteral("Holidays"), QStringLiteral("home"), QStringLiteral("Project 2"),
                                    QStringLiteral("Project 10"), QStringLiteral("Work")));
    // The final false tells that the calendar can't be changed: it is listed, but marked as
    // read-only.
    EXPECT_EQ(calendars->at(0), (CalendarSourceSummary{QStringLiteral("holidays"), QStringLiteral("Holidays"), {0.5, 0.5, 0.5}, false}));
    EXPECT_EQ(calendars->at(2).colorComponents, (QList<FiniteDouble>{0.2, 0.4, 0.6}));
}

} // namespace
} // namespace pinwharf::test
