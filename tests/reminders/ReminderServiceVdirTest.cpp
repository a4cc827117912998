/*
 * Runs the service end to end over a real folder store in a temporary directory, where the other
 * service tests use the fake. One test follows a single reminder from creation through completion
 * and editing to deletion. The other changes single occurrences of a recurring event that another
 * program wrote. Results are read back through the service, so writing and parsing the files are
 * both exercised.
 */
#include "reminders/ReminderServiceTestSupport.h"

#include "platform/VdirEventStore.h"

#include <QtCore/QDir>

#include <gmock/gmock.h>

namespace pinwharf::test {
namespace {

using ::testing::ElementsAre;

/// The service over calendar folders on disk, as the app runs it.
class ReminderServiceOnFoldersTest : public ::testing::Test {
protected:
    // Nothing is created under root here; it is just a path until a store is built on it. The
    // factory reads root when it is called, not when the context is constructed.
    ReminderServiceOnFoldersTest()
        : defaults(tmp.filePath(QStringLiteral("defaults.json")))
        , root(tmp.filePath(QStringLiteral("calendars")))
        , context(std::make_shared<ReminderServiceContext>(
              clock, defaults, [] { return ZonedCalendar(kShanghai); },
              [this] { return std::make_unique<VdirEventStore>(root, ZonedCalendar(kShanghai), clock); }))
        , service(context)
    {
    }

    // Fetches afresh on each call. A failure is recorded and replaced by empty lists, so the steps
    // after it still report.
    FetchedReminderLists lists()
    {
        const auto fetched = awaitTask(service.fetchReminderLists());
        EXPECT_TRUE(fetched.has_value());
        return fetched.value_or(FetchedReminderLists());
    }

    QTemporaryDir tmp;
    ManualClock clock{wednesdayMorning()};
    UserDefaults defaults;
    QString root;
    std::shared_ptr<ReminderServiceContext> context;
    EventKitReminderService service;
};

// The steps build on one another and share one reminder, so their order cannot be changed freely.
TEST_F(ReminderServiceOnFoldersTest, AReminderFromCreationToDeletion)
{
    ReminderSubtask outline;
    outline.title = QStringLiteral("写提纲");
    // The 45 extra seconds, the priority of 12 and the untitled second subtask are there to be
    // normalised: they read back as 14:30 sharp, 9 and no checklist line.
    const Date due = wallTime("2025-03-06", 14, 30) + 45.0;
    const auto created = awaitTask(service.createReminder(QStringLiteral("写报告"), {outline, ReminderSubtask()}, due, 12,
                                                          ReminderEarlyOffset::fifteenMinutes));
    ASSERT_TRUE(created.has_value()) << created.error().localizedDescription().toStdString();
    EXPECT_FALSE(created->syncID.isEmpty());

    FetchedReminderLists fetched = lists();
    ASSERT_EQ(fetched.allReminders.size(), 1);
    ReminderSummary summary = fetched.allReminders.first();
    EXPECT_EQ(summary.id, created->id);
    EXPECT_EQ(summary.syncID, created->syncID);
    EXPECT_EQ(summary.title, QStringLiteral("写报告"));
    EXPECT_EQ(summary.notes, QStringLiteral("子任务：\n☐ 写提纲"));
    EXPECT_EQ(summary.dueDate, FiniteDate(wallTime("2025-03-06", 14, 30)));
    EXPECT_EQ(summary.priority, 9);
    EXPECT_EQ(summary.earlyReminder, ReminderEarlyOffset::fifteenMinutes);
    // The due date is tomorrow, which puts the reminder in the three-day list but not in today's.
    EXPECT_EQ(fetched.upcomingThreeDayReminders.size(), 1);
    EXPECT_TRUE(fetched.todayReminders.isEmpty());

    // The checklist is passed in whole again with the box ticked; the notes are rewritten from it.
    outline.isCompleted = true;
    ASSERT_TRUE(awaitTask(service.updateReminderNotes(summary.id, {outline})).has_value());
    ASSERT_TRUE(awaitTask(service.setReminderCompleted(true, summary.id)).has_value());
    fetched = lists();
    EXPECT_TRUE(fetched.allReminders.isEmpty());
    ASSERT_EQ(fetched.completedReminders.size(), 1);
    EXPECT_EQ(fetched.completedReminders.first().notes, QStringLiteral("子任务：\n☑ 写提纲"));
    EXPECT_EQ(fetched.completedReminders.first().completionDate, FiniteDate(clock.now()));

    // Reopens the reminder before the edit. The summary used next was read while it was still
    // completed, and the update below must nevertheless land in today's list.
    ASSERT_TRUE(awaitTask(service.setReminderCompleted(false, summary.id)).has_value());
    summary = fetched.completedReminders.first();
    summary.title = QStringLiteral("写周报");
    // Moves the reminder from tomorrow to 16:00 today, six hours after the clock's time.
    summary.dueDate = wallTime("2025-03-05", 16, 0);
    summary.earlyReminder = ReminderEarlyOffset::oneHour;
    summary.priority = 1;
    ASSERT_TRUE(awaitTask(service.updateReminder(summary)).has_value());
    fetched = lists();
    ASSERT_EQ(fetched.todayReminders.size(), 1);
    const ReminderSummary updated = fetched.todayReminders.first();
    EXPECT_EQ(updated.title, QStringLiteral("写周报"));
    EXPECT_EQ(updated.earlyReminder, ReminderEarlyOffset::oneHour);
    EXPECT_EQ(updated.priority, 1);
    // The checklist survives because the edited summary still carries it in its notes.
    EXPECT_EQ(updated.notes, QStringLiteral("子任务：\n☑ 写提纲"));

    // Steps without a title are written as well: two of them and the edited reminder make three.
    const auto batch = awaitTask(service.createReminders(QStringLiteral("下周出差"), {ReminderStep(), ReminderStep()}));
    ASSERT_TRUE(batch.has_value());
    EXPECT_EQ(lists().cumulativeReminderCount, 3);

    ASSERT_TRUE(awaitTask(service.deleteReminder(summary.id)).has_value());
    // Deleting twice is an error the caller can see, and it leaves the two batch reminders alone.
    EXPECT_EQ(awaitTask(service.deleteReminder(summary.id)).error(), ReminderServiceError(ReminderAccessError::reminderNotFound));
    EXPECT_EQ(lists().cumulativeReminderCount, 2);
}

// Saving or deleting one occurrence must leave the rest of the series as it was.
TEST_F(ReminderServiceOnFoldersTest, OneOccurrenceOfAWeeklySeriesIsSavedAndAnotherDeleted)
{
    // Creates root along with the calendar folder. This has to come before the first service call,
    // so that the store finds the file.
    QDir().mkpath(root + QStringLiteral("/work"));
    // The rule has no end, so the number of occurrences depends on the queried range.
    writeFile(root + QStringLiteral("/work/standup.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Another Tool//EN\r\nBEGIN:VEVENT\r\nUID:standup\r\n"
              "SUMMARY:Standup\r\nDTSTART;TZID=Asia/Shanghai:20250303T093000\r\n"
              "DTEND;TZID=Asia/Shanghai:20250303T094500\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const Date from = wallTime("2025-03-01", 0, 0);
    const Date to = wallTime("2025-04-01", 0, 0);
    const auto month = awaitTask(service.fetchCalendarEvents(from, to, std::nullopt));
    ASSERT_TRUE(month.has_value());
    // The Mondays of March 2025: 3, 10, 17, 24 and 31.
    ASSERT_EQ(month->size(), 5);

    // Index 1 is 10 March. An end 20 seconds after the start is less than a minute away; it reads
    // back as 09:31, so the event keeps a length of one minute.
    CalendarEventSummary edit = month->at(1);
    edit.title = QStringLiteral("Standup (long)");
    edit.endDate = edit.startDate + 20.0;
    ASSERT_TRUE(awaitTask(service.saveCalendarEvent(edit)).has_value());
    // This id, for 17 March, comes from the fetch before the edit and must still be good after it.
    ASSERT_TRUE(awaitTask(service.deleteCalendarEvent(month->at(2).id)).has_value());

    // Restricts the fetch to one calendar, whose id is the name of its folder.
    const auto after = awaitTask(service.fetchCalendarEvents(from, to, QSet<QString>{QStringLiteral("work")}));
    ASSERT_TRUE(after.has_value());
    QStringList titles;
    for (const CalendarEventSummary& event : *after)
        titles.append(event.title);
    // Four remain: 3 March, the renamed 10 March, 24 and 31 March.
    EXPECT_THAT(titles, ElementsAre(QStringLiteral("Standup"), QStringLiteral("Standup (long)"), QStringLiteral("Standup"),
                                    QStringLiteral("Standup")));
    EXPECT_EQ(after->at(1).startDate, FiniteDate(wallTime("2025-03-10", 9, 30)));
    EXPECT_EQ(after->at(1).endDate, FiniteDate(wallTime("2025-03-10", 9, 31)));
    // With 17 March gone, the third entry is now 24 March.
    EXPECT_EQ(after->at(2).startDate, FiniteDate(wallTime("2025-03-24", 9, 30)));
    // Event writes do not touch the marker, which tracks reminder commits.
    EXPECT_EQ(context->lastEventStoreWriteDate(), std::nullopt);
}

} // namespace
} // namespace pinwharf::test
